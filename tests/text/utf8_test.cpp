// SPDX-License-Identifier: MIT
// The UTF-8 codec that the terminal's keys, the window's keys and the tool's texts all decode
// with.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "text/cp437.h"

namespace zt {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

TEST(Utf8, DecodesEachFormAndNamesWhatIsWrong) {
  using S = Utf8Status;
  struct Case {
    std::string_view bytes;
    Utf8Status status;
    char32_t cp;  // the code point when valid
    std::size_t size;
  };
  const Case cases[] = {
      // Valid, one to four bytes, at the edges of each length.
      {"A", S::Valid, U'A', 1},
      {std::string_view("\0", 1), S::Valid, 0, 1},
      {"\x7F", S::Valid, 0x7F, 1},
      {"\xC2\x80", S::Valid, 0x80, 2},
      {"é", S::Valid, U'é', 2},
      {"\xDF\xBF", S::Valid, 0x7FF, 2},
      {"\xE0\xA0\x80", S::Valid, 0x800, 3},
      {"←", S::Valid, U'←', 3},
      {"♪", S::Valid, U'♪', 3},
      {"\xED\x9F\xBF", S::Valid, 0xD7FF, 3},
      {"\xEE\x80\x80", S::Valid, 0xE000, 3},
      {"\xEF\xBF\xBF", S::Valid, 0xFFFF, 3},
      {"\xF0\x90\x80\x80", S::Valid, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", S::Valid, 0x10FFFF, 4},
      {"éa", S::Valid, U'é', 2},  // only the first character is read
      // Overlong: a shorter form exists.
      {"\xC0\x80", S::Overlong, 0, 1},
      {"\xC1\xBF", S::Overlong, 0, 1},
      {"\xE0\x80\xAF", S::Overlong, 0, 1},
      {"\xE0\x9F\xBF", S::Overlong, 0, 1},
      {"\xF0\x8F\xBF\xBF", S::Overlong, 0, 1},
      // Surrogates, which UTF-8 never encodes.
      {"\xED\xA0\x80", S::Surrogate, 0, 1},
      {"\xED\xBF\xBF", S::Surrogate, 0, 1},
      // Beyond U+10FFFF.
      {"\xF4\x90\x80\x80", S::OutOfRange, 0, 1},
      {"\xF7\xBF\xBF\xBF", S::OutOfRange, 0, 1},
      // Truncated: at the end of the text, or broken by a byte that continues nothing.
      {"\xC3", S::Truncated, 0, 1},
      {"\xE2\x86", S::Truncated, 0, 1},
      {"\xF0\x9F\x98", S::Truncated, 0, 1},
      {"\xE2\x86z", S::Truncated, 0, 1},
      {"\xC3\xC3\xA9", S::Truncated, 0, 1},
      // Stray: a continuation byte alone, or a byte that begins nothing.
      {"\x80", S::Stray, 0, 1},
      {"\xBF", S::Stray, 0, 1},
      {"\xF8\x88\x80\x80\x80", S::Stray, 0, 1},
      {"\xFF", S::Stray, 0, 1},
  };
  for (const Case& c : cases) {
    const Utf8Char u = decode_utf8(c.bytes, 0);
    EXPECT_EQ(u.status, c.status) << hex(c.bytes);
    EXPECT_EQ(u.size, c.size) << hex(c.bytes);
    // A bad sequence reads as its first byte, marked bad, so decoding goes on after it.
    const char32_t want =
        c.status == S::Valid ? c.cp : kBadByte + static_cast<unsigned char>(c.bytes.front());
    EXPECT_EQ(static_cast<std::uint32_t>(u.cp), static_cast<std::uint32_t>(want)) << hex(c.bytes);
  }
}

TEST(Utf8, EncodesWhatItDecodes) {
  for (const char32_t cp : {U'\0', U'A', U'\x7F', U'\x80', U'é', U'\x7FF', U'\x800', U'←',
                            U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    std::string bytes;
    append_utf8(bytes, cp);
    const Utf8Char u = decode_utf8(bytes, 0);
    EXPECT_TRUE(u.valid()) << hex(bytes);
    EXPECT_EQ(u.size, bytes.size()) << hex(bytes);
    EXPECT_EQ(static_cast<std::uint32_t>(u.cp), static_cast<std::uint32_t>(cp)) << hex(bytes);
  }
  // Every glyph of code page 437 comes back as itself.
  for (int b = 1; b < 256; ++b) {
    std::string bytes;
    append_utf8(bytes, cp437_to_unicode(static_cast<uint8_t>(b)));
    EXPECT_EQ(unicode_to_cp437(decode_utf8(bytes, 0).cp), b) << b;
  }
}

TEST(Utf8, SequenceLengthsFromTheLeadByte) {
  EXPECT_EQ(utf8_sequence_length(0x00), 1U);
  EXPECT_EQ(utf8_sequence_length(0x7F), 1U);
  EXPECT_EQ(utf8_sequence_length(0x80), 0U);
  EXPECT_EQ(utf8_sequence_length(0xBF), 0U);
  EXPECT_EQ(utf8_sequence_length(0xC0), 2U);
  EXPECT_EQ(utf8_sequence_length(0xDF), 2U);
  EXPECT_EQ(utf8_sequence_length(0xE0), 3U);
  EXPECT_EQ(utf8_sequence_length(0xF4), 4U);
  EXPECT_EQ(utf8_sequence_length(0xF7), 4U);
  EXPECT_EQ(utf8_sequence_length(0xF8), 0U);
  EXPECT_EQ(utf8_sequence_length(0xFF), 0U);
}

}  // namespace
}  // namespace zt
