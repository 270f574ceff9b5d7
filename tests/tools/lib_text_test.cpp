// SPDX-License-Identifier: MIT
// The text conversions of the question-library tool: HTML character references, UTF-8 to
// code page 437 and texts made safe for messages.
#include "tools/lib_text.h"

#include <gtest/gtest.h>

#include "text/cp437.h"

namespace zt::tools {
namespace {

TEST(LibText, HtmlReferences) {
  struct Case {
    std::string in, out;
  };
  // The last case shows that the text is read once, from left to right: the first ampersand stays,
  // "&amp;" becomes another, and the semicolon after it is copied. The result is not searched
  // again for references.
  const std::vector<Case> cases = {
      {"&quot;F&uuml;r Elise&quot; &amp; more", "\"F\xC3\xBCr Elise\" & more"},
      {"It&#039;s &#x263A; &#X263a;", "It's \xE2\x98\xBA \xE2\x98\xBA"},
      {"&frac12; &szlig; &Omega; &hellip;", "\xC2\xBD \xC3\x9F \xCE\xA9 \xE2\x80\xA6"},
      // Left as they are: no name, an unknown name, no semicolon, a reference to nothing.
      {"AT&T; a & b; &bogus; &amp &#; &#0; &#x110000; &#xD800;",
       "AT&T; a & b; &bogus; &amp &#; &#0; &#x110000; &#xD800;"},
      {"&&amp;;", "&&;"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
}

TEST(LibText, SingleByteCharsets) {
  struct Case {
    Charset charset;
    std::string in, out;  // `out` empty: refused at the last byte
  };
  // The same byte means different things: 0xA4 is the currency sign in Latin-1 and the euro sign
  // in Latin-9. In code page 437 the bytes 0x01 and the line feed pass through as control
  // characters.
  const std::vector<Case> cases = {
      {Charset::Windows1252, "\x80\x93\x96\xE9\xFF",
       "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x93\xC3\xA9\xC3\xBF"},
      {Charset::Windows1252, "ok\x8D", ""},
      {Charset::Latin1, "\xA4\xBD\xE9", "\xC2\xA4\xC2\xBD\xC3\xA9"},
      {Charset::Latin1, "\x93", ""},
      {Charset::Latin9, "\xA4\xBD\xBE\xE9", "\xE2\x82\xAC\xC5\x93\xC5\xB8\xC3\xA9"},
      {Charset::Cp437, "\x82\xAB\xB0\x01\n", "\xC3\xA9\xC2\xBD\xE2\x96\x91\x01\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const CharsetResult r = decode_charset(c.in, c.charset);
    if (c.out.empty()) {
      // Each refused input has its bad byte at the end, so the offset is the length less one: 2
      // for "ok" followed by 0x8D.
      EXPECT_EQ(r.bad_offset, c.in.size() - 1);
    } else {
      EXPECT_FALSE(r.bad_offset.has_value()) << r.what;
      EXPECT_EQ(r.utf8, c.out);
    }
  }
  EXPECT_EQ(charset_named("CP-1252"), Charset::Windows1252);
  EXPECT_EQ(charset_named("iso_8859_15"), Charset::Latin9);
  EXPECT_EQ(charset_named("ebcdic"), std::nullopt);
}

TEST(LibText, CodePage437) {
  struct Case {
    std::string in;
    std::string out;     // when it converts
    std::size_t column;  // where the fault is, otherwise
    std::string fault;
  };
  // The column counts characters from 1, not bytes: the euro sign comes after two letters of two
  // bytes each, at byte 4, and is reported in column 3.
  const std::vector<Case> cases = {
      {"Caf\xC3\xA9 \xC2\xBD \xE2\x96\x91 \xE2\x98\xBA", "Caf\x82 \xAB \xB0 \x01", 0, ""},
      {"ab\tc", "", 3, "the control character U+0009 cannot be shown"},
      {"\xC3\xA9\xC3\xA9\xE2\x82\xAC", "", 3,
       "the character U+20AC (\xE2\x82\xAC) is not in code page 437"},
      {"ok\xFF", "", 3, "the byte 0xFF is not UTF-8"},
      {"\xE2\x80\xAE", "", 1,
       "the character U+202E is not in code page 437"},  // not shown: it reorders text
  };
  for (const Case& c : cases) {
    const Cp437Result r = utf8_to_cp437(c.in);
    if (c.fault.empty()) {
      EXPECT_FALSE(r.fault) << c.in;
      EXPECT_EQ(r.text, c.out);
    } else {
      ASSERT_TRUE(r.fault) << c.in;
      EXPECT_EQ(r.fault->column, c.column) << c.in;
      EXPECT_EQ(r.fault->what.rfind(c.fault, 0), 0u) << r.fault->what;
    }
  }
}

TEST(LibText, SafeTextKeepsTerminalsOutOfMessages) {
  EXPECT_EQ(safe_text("plain \xC3\xA9"), "plain \xC3\xA9");
  // Code points that could steer a terminal or hide in the text are written as escapes, and a byte
  // that is not UTF-8 as \x with its value.
  EXPECT_EQ(safe_text("\x1B[2J\x7F\xC2\x9B\xE2\x80\xAE\xEF\xBB\xBF\xFF"),
            "\\e[2J\\x7f\\u009b\\u202e\\ufeff\\xff");
}

TEST(LibText, LongTextsAreCutInMessages) {
  struct Case {
    std::string in, out;
  };
  // The limit of 60 applies to the characters of the input before escaping: the escape sequence
  // has 4, so 56 letters follow it, although the escaped text is one character longer.
  const std::vector<Case> cases = {
      {std::string(60, 'a'), std::string(60, 'a')},
      {std::string(61, 'a'), std::string(60, 'a') + "\xE2\x80\xA6"},
      // Characters are counted, not bytes, and a cut never splits one.
      {[] {
         std::string s;
         for (int i = 0; i < 70; ++i) s += "\xC3\xA9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 60; ++i) s += "\xC3\xA9";
         return s + "\xE2\x80\xA6";
       }()},
      // What is shown stays safe.
      {"\x1B[2J" + std::string(100, 'b'), "\\e[2J" + std::string(56, 'b') + "\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_excerpt(c.in), c.out) << c.in;

  // Only the quoted part is cut. Its opening quotation mark counts towards the 60, which leaves 59
  // letters, and the closing apostrophe is kept.
  EXPECT_EQ(safe_parser_message("syntax error; last read: '\"" + std::string(5000, 'x') + "'"),
            "syntax error; last read: '\"" + std::string(59, 'x') + "\xE2\x80\xA6'");
  EXPECT_EQ(safe_parser_message("unexpected end of input; last read: '\"abc'"),
            "unexpected end of input; last read: '\"abc'");
}

}  // namespace
}  // namespace zt::tools
