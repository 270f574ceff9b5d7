// SPDX-License-Identifier: MIT
// The code page 437 table in the code, checked against the table kept beside the tests.
#include "text/cp437.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace zt {
namespace {

TEST(Cp437, TableMatchesTheReferenceList) {
  std::ifstream in(std::string(ZT_SOURCE_DIR) + "/tests/text/cp437.tsv");
  ASSERT_TRUE(in) << "tests/text/cp437.tsv is missing";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("byte", 0) == 0) continue;
    std::istringstream fields(line);
    std::string byte_text, unicode_text;
    ASSERT_TRUE(std::getline(fields, byte_text, '\t')) << line;
    ASSERT_TRUE(std::getline(fields, unicode_text, '\t')) << line;
    ASSERT_EQ(unicode_text.rfind("U+", 0), 0u) << line;
    const int byte = std::stoi(byte_text, nullptr, 16);
    const auto cp = static_cast<char32_t>(std::stoul(unicode_text.substr(2), nullptr, 16));
    ASSERT_GE(byte, 0);
    ASSERT_LE(byte, 255);
    EXPECT_EQ(static_cast<uint32_t>(cp437_to_unicode(static_cast<uint8_t>(byte))),
              static_cast<uint32_t>(cp))
        << "byte " << byte_text;
    // The glyph column is the code point in UTF-8.
    std::string want;
    append_utf8(want, cp);
    const std::string glyph = line.substr(line.rfind('\t') + 1);
    EXPECT_EQ(glyph, want) << "byte " << byte_text;
    ++rows;
  }
  EXPECT_EQ(rows, 256);
}

TEST(Cp437, EveryGlyphMapsBackToItsByte) {
  for (int b = 1; b < 256; ++b) {
    const auto back = unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(b)));
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b) << b;
  }
  EXPECT_EQ(unicode_to_cp437(U' '), uint8_t{0x20});
  EXPECT_EQ(unicode_to_cp437(0), uint8_t{0});
  EXPECT_FALSE(unicode_to_cp437(U'€').has_value());
}

TEST(Cp437, ACodePointNoByteShowsHasNoByte) {
  // Below U+0100 the bytes are found in a table of their own, above it by a search: both must
  // answer as the glyphs say, for the code points they have and for those they have not.
  std::array<int, 0x2600> byte_of{};
  byte_of.fill(-1);
  for (int b = 255; b >= 1; --b) {
    const char32_t g = cp437_to_unicode(static_cast<uint8_t>(b));
    if (g < byte_of.size()) byte_of[g] = b;
  }
  byte_of[0] = 0;
  for (char32_t cp = 0; cp < byte_of.size(); ++cp) {
    const std::optional<uint8_t> got = unicode_to_cp437(cp);
    if (byte_of[cp] < 0) {
      EXPECT_FALSE(got.has_value()) << "U+" << std::hex << static_cast<uint32_t>(cp);
    } else {
      EXPECT_EQ(got, static_cast<uint8_t>(byte_of[cp]))
          << "U+" << std::hex << static_cast<uint32_t>(cp);
    }
  }
  EXPECT_FALSE(unicode_to_cp437(0x10FFFF).has_value());
}

TEST(Cp437, ControlBytesAreGlyphs) {
  for (int b = 1; b < 32; ++b)
    EXPECT_GE(static_cast<uint32_t>(cp437_to_unicode(static_cast<uint8_t>(b))), 0x80u) << b;
  EXPECT_EQ(cp437_to_unicode(0x7F), U'⌂');
  EXPECT_EQ(cp437_to_unicode(0x00), U' ');
  EXPECT_EQ(cp437_to_utf8(std::string("\xC9\xCD\xBB", 3)), "╔═╗");
}

}  // namespace
}  // namespace zt
