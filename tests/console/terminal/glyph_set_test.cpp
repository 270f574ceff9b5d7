// SPDX-License-Identifier: MIT
// Glyph sets: which glyphs each terminal gets as themselves, through the line-drawing set, as
// blocks of colour or as stand-ins, and which set a terminal and locale get.
#include "console/terminal/glyph_set.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/cp437.h"

namespace zt {
namespace {

using Kind = GlyphOutput::Kind;

std::string describe(char32_t g, const GlyphOutput& out) {
  std::string s = "U+" + std::to_string(static_cast<uint32_t>(g)) + " -> kind " +
                  std::to_string(static_cast<int>(out.kind)) + " code " +
                  std::to_string(static_cast<uint32_t>(out.code));
  return s;
}

TEST(GlyphSet, EveryCodePage437GlyphHasAnAsciiFormWithoutTheLocalesHelp) {
  // Plain ASCII is the least an 8-bit set offers; every glyph still gets a form of its own.
  const GlyphSet set = GlyphSet::eight_bit("ANSI_X3.4-1968");
  for (int b = 0; b < 256; ++b) {
    const char32_t g = cp437_to_unicode(static_cast<uint8_t>(b));
    const GlyphOutput out = set.map(g);
    SCOPED_TRACE(describe(g, out));
    switch (out.kind) {
      case Kind::Text:
        EXPECT_TRUE(out.code >= 0x20 && out.code < 0x7F);
        EXPECT_TRUE(out.code != U'?' || g == U'?' || g == U'¿') << "no stand-in for code " << b;
        break;
      case Kind::LineDrawing:
        EXPECT_TRUE(out.code >= 0x5F && out.code <= 0x7E) << "not a letter of the DEC set";
        break;
      case Kind::Block:
        EXPECT_EQ(out.code, 0u);
        break;
    }
  }
}

TEST(GlyphSet, EightBitSetsUseTheirOwnLettersButNeverAC1Byte) {
  struct Case {
    const char* codeset;
    char32_t glyph;
    GlyphOutput want;
  };
  const Case cases[] = {
      // Latin-1 has the accented letters, © and the signs; the frames go through DEC.
      {"ISO-8859-1", U'é', {Kind::Text, 0xE9}},
      {"ISO-8859-1", U'©', {Kind::Text, 0xA9}},
      {"ISO-8859-1", U'±', {Kind::Text, 0xB1}},
      {"ISO-8859-1", U'─', {Kind::LineDrawing, 'q'}},
      {"ISO-8859-1", U'╔', {Kind::LineDrawing, 'l'}},
      {"ISO-8859-1", U'┘', {Kind::LineDrawing, 'j'}},
      {"ISO-8859-1", U'▒', {Kind::LineDrawing, 'a'}},
      {"ISO-8859-1", U'π', {Kind::LineDrawing, '{'}},
      {"ISO-8859-1", U'▀', {Kind::Block, 0}},
      {"ISO-8859-1", U'█', {Kind::Block, 0}},
      // The smiley of the feedback panel, the arrows and the Enter sign of the key help.
      {"ISO-8859-1", U'☻', {Kind::Text, 0xF6}},
      {"ISO-8859-1", U'↑', {Kind::Text, '^'}},
      {"ISO-8859-1", U'↓', {Kind::Text, 'v'}},
      {"ISO-8859-1", U'◄', {Kind::Text, '<'}},
      // Latin-2 lacks some of Latin-1's letters: their base letter.
      {"ISO-8859-2", U'è', {Kind::Text, 'e'}},
      {"ISO-8859-2", U'é', {Kind::Text, 0xE9}},
      {"ISO-8859-15", U'©', {Kind::Text, 0xA9}},
      // KOI8-R keeps its single-line box glyphs in 0x80-0x9F: those go through DEC, the double
      // lines it keeps higher up are its own.
      {"KOI8-R", U'─', {Kind::LineDrawing, 'q'}},
      {"KOI8-R", U'═', {Kind::Text, 0xA0}},
      {"KOI8-R", U'é', {Kind::Text, 'e'}},
      {"KOI8-R", U'☻', {Kind::Text, 'o'}},
      // Windows-1252 puts ƒ at 0x83: a C1 control to the terminal, so a stand-in.
      {"CP1252", U'ƒ', {Kind::Text, 'f'}},
      {"CP1252", U'ü', {Kind::Text, 0xFC}},
      // A set iconv does not know is taken as ASCII.
      {"NO-SUCH-CODESET", U'é', {Kind::Text, 'e'}},
      {"NO-SUCH-CODESET", U'│', {Kind::LineDrawing, 'x'}},
  };
  for (const Case& c : cases) {
    const GlyphOutput got = GlyphSet::eight_bit(c.codeset).map(c.glyph);
    EXPECT_EQ(got, c.want) << c.codeset << ": " << describe(c.glyph, got);
  }
  // No glyph of any of them becomes a byte a terminal takes as a control.
  for (const char* codeset : {"ISO-8859-1", "ISO-8859-5", "KOI8-R", "KOI8-U", "CP1251", "CP1252"}) {
    const GlyphSet set = GlyphSet::eight_bit(codeset);
    for (int b = 0; b < 256; ++b) {
      const char32_t g = cp437_to_unicode(static_cast<uint8_t>(b));
      const GlyphOutput out = set.map(g);
      if (out.kind != Kind::Text) continue;
      EXPECT_TRUE((out.code >= 0x20 && out.code < 0x7F) || (out.code >= 0xA0 && out.code <= 0xFF))
          << codeset << ": " << describe(g, out);
    }
  }
}

TEST(GlyphSet, TheLinuxConsoleGetsOnlyGlyphsItsFontsHave) {
  const GlyphSet set = GlyphSet::linux_console();
  for (int b = 0; b < 256; ++b) {
    const char32_t g = cp437_to_unicode(static_cast<uint8_t>(b));
    const GlyphOutput out = set.map(g);
    SCOPED_TRACE(describe(g, out));
    ASSERT_NE(out.kind, Kind::LineDrawing);
    EXPECT_TRUE(GlyphSet::linux_fonts_have(out.code));
    EXPECT_TRUE(out.code != U'?' || g == U'?');
  }
  // The shadows keep their colour as whole cells; the key help's Enter sign and the feedback
  // panel's smiley get the nearest glyphs the fonts have.
  EXPECT_EQ(set.map(U'▀'), (GlyphOutput{Kind::Block, U'█'}));
  EXPECT_EQ(set.map(U'▄'), (GlyphOutput{Kind::Block, U'█'}));
  EXPECT_EQ(set.map(U'█'), (GlyphOutput{Kind::Block, U'█'}));
  EXPECT_EQ(set.map(U'◄'), (GlyphOutput{Kind::Text, U'◀'}));
  EXPECT_EQ(set.map(U'☻'), (GlyphOutput{Kind::Text, U'ö'}));
  EXPECT_EQ(set.map(U'─'), (GlyphOutput{Kind::Text, U'─'}));
  EXPECT_EQ(set.map(U'↑'), (GlyphOutput{Kind::Text, U'↑'}));
  EXPECT_EQ(set.map(U'©'), (GlyphOutput{Kind::Text, U'©'}));
}

TEST(GlyphSet, UnicodeKeepsEveryGlyphAndMakesTheFullBlockSolidWhenAsked) {
  for (int b = 0; b < 256; ++b) {
    const char32_t g = cp437_to_unicode(static_cast<uint8_t>(b));
    EXPECT_EQ(GlyphSet().map(g), (GlyphOutput{Kind::Text, g})) << b;
    const GlyphOutput solid = GlyphSet(true).map(g);
    EXPECT_EQ(solid, (GlyphOutput{g == U'█' ? Kind::Block : Kind::Text, g})) << b;
  }
}

TEST(GlyphSet, ChosenByTermAndTheLocalesCharacterSet) {
  struct Case {
    const char* term;
    const char* codeset;
    GlyphSet::Base base;
  };
  const Case cases[] = {
      {"xterm-256color", "UTF-8", GlyphSet::Base::Unicode},
      {"xterm", "utf8", GlyphSet::Base::Unicode},
      // The C locale is most often a UTF-8 terminal reached over ssh: UTF-8, as before.
      {"xterm", "ANSI_X3.4-1968", GlyphSet::Base::Unicode},
      {nullptr, "", GlyphSet::Base::Unicode},
      {"linux", "UTF-8", GlyphSet::Base::LinuxConsole},
      {"linux-16color", "UTF-8", GlyphSet::Base::LinuxConsole},
      {"linux", "ANSI_X3.4-1968", GlyphSet::Base::LinuxConsole},
      {"xterm", "ISO-8859-1", GlyphSet::Base::EightBit},
      {"linux", "ISO-8859-15", GlyphSet::Base::EightBit},
      {"rxvt", "KOI8-R", GlyphSet::Base::EightBit},
      {"xterm", "CP1251", GlyphSet::Base::EightBit},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyph_set_for(c.term, c.codeset).base(), c.base)
        << (c.term ? c.term : "(unset)") << " in " << c.codeset;
  }
  EXPECT_EQ(glyph_set_for("xterm", "UTF-8").map(U'█').kind, Kind::Block);
}

// The locale comes from the environment as a program started there would see it. The variables
// are put back afterwards.
class LocaleCodeset : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      const char* value = std::getenv(v);
      saved_.emplace_back(v, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  static constexpr const char* kVars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LocaleCodeset, FromTheInstalledLocaleOrTheNameOfOneThatIsNot) {
  EXPECT_TRUE(codeset_is_ascii(locale_codeset())) << locale_codeset();
  ::setenv("LANG", "C.UTF-8", 1);
  EXPECT_TRUE(codeset_is_utf8(locale_codeset())) << locale_codeset();
  // Not installed anywhere: the name still says what the terminal decodes.
  ::setenv("LANG", "zz_QQ.utf8@euro", 1);
  EXPECT_TRUE(codeset_is_utf8(locale_codeset())) << locale_codeset();
  ::setenv("LANG", "zz_QQ.KOI8-R@euro", 1);
  EXPECT_EQ(locale_codeset(), "KOI8-R");
  ::setenv("LC_CTYPE", "zz_QQ.ISO-8859-2", 1);
  EXPECT_EQ(locale_codeset(), "ISO-8859-2");
  ::setenv("LC_ALL", "C", 1);
  EXPECT_TRUE(codeset_is_ascii(locale_codeset())) << locale_codeset();
  ::setenv("LC_ALL", "zz_QQ", 1);  // no codeset in the name
  EXPECT_TRUE(codeset_is_ascii(locale_codeset())) << locale_codeset();
}

}  // namespace
}  // namespace zt
