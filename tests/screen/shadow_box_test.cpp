// SPDX-License-Identifier: MIT
// The panel primitive with its half-block drop shadow.
#include "screen/shadow_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/testing/headless.h"
#include "text/cp437.h"

namespace zt {
namespace {

// Checks what SHADOW_BOX leaves on a headless screen: the panel, its optional border, the
// half-block shadow, the colours and the cursor. Each case paints on a fresh HeadlessRig, so no
// text, colour or cursor position carries over from another. Expected pictures are built with
// repeat, because a block glyph takes several bytes in UTF-8 and the fill constructor of
// std::string repeats only a single char. They are compared as text, while attributes are read
// cell by cell.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The screen as text, from the top, as many rows as given (the rest must be blank).
std::string top_rows(std::initializer_list<std::string> rows) {
  std::string out;
  int n = 0;
  for (const std::string& r : rows) {
    if (n++ > 0) out += '\n';
    out += r;
  }
  // n now holds the number of rows given, so four rows with their three separators end up with
  // kRows - 1 newlines, none of them trailing. The list needs at least one row: an empty one would
  // give a newline too many.
  for (; n < kRows; ++n) out += '\n';
  return out;
}

TEST(ShadowBox, TitlePanelAsInTheWorkedExample) {
  HeadlessRig rig;
  rig.console.say({1, 30}, "old text");  // the panel wipes what it covers
  // The corners are inclusive, top, left, bottom, right: columns 20 to 58 make 39 cells. The
  // shadow is as wide but lies one column right and one row down, at 21 to 59.
  SHADOW_BOX(rig.console, {0, 20, 2, 58}, {"r", "n+"});
  const Screen& s = rig.console.screen();
  EXPECT_EQ(screen_text(s), top_rows({
                                std::string(59, ' ') + "▄",
                                std::string(59, ' ') + "█",
                                std::string(59, ' ') + "█",
                                std::string(21, ' ') + repeat("▀", 39),
                            }));
  for (int r = 0; r <= 3; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const bool panel = r <= 2 && c >= 20 && c <= 58;
      const bool shadow = (c == 59 && r <= 3) || (r == 3 && c >= 21 && c <= 59);
      ASSERT_EQ(s.at(r, c).attr, panel ? 0x40 : (shadow ? 0x08 : 0x07)) << r << "," << c;
    }
  }
  // The cursor rests just after the last shadow cell, which is row 3, column 59.
  EXPECT_EQ(rig.console.row(), 3);
  EXPECT_EQ(rig.console.col(), 60);
  // The shadow colour stays current: text written next comes out dark grey on black.
  EXPECT_EQ(rig.console.current_attribute(), 0x08);
  rig.console.say({10, 0}, "x");
  EXPECT_EQ(s.at(10, 0).attr, 0x08);
}

TEST(ShadowBox, OneRowPanelGetsASingleLowerHalfBlock) {
  HeadlessRig rig;
  SHADOW_BOX(rig.console, {22, 16, 22, 63}, {"r", "n/gr"});
  const Screen& s = rig.console.screen();
  // Unlike screen_text, row_text keeps trailing blanks, so the pieces must fill the row: 16 + 48 +
  // 1 + 15 = 80.
  EXPECT_EQ(row_text(s, 22),
            std::string(16, ' ') + std::string(48, ' ') + "▄" + std::string(15, ' '));
  EXPECT_EQ(row_text(s, 23), std::string(17, ' ') + repeat("▀", 48) + std::string(15, ' '));
  EXPECT_EQ(screen_text(s).find("█"), std::string::npos);
  EXPECT_EQ(s.at(22, 64).attr, 0x60);
  EXPECT_EQ(s.at(23, 17).attr, 0x60);
  EXPECT_EQ(s.at(23, 64).attr, 0x60);
  EXPECT_EQ(s.at(23, 16).attr, 0x07);
  EXPECT_EQ(rig.console.row(), 23);
  EXPECT_EQ(rig.console.col(), 65);
}

TEST(ShadowBox, OneColumnPanelGetsASingleUpperHalfBlock) {
  HeadlessRig rig;
  SHADOW_BOX(rig.console, {5, 10, 8, 10}, {"g", "n+"});
  EXPECT_EQ(screen_text(rig.console.screen()),
            top_rows({"", "", "", "", "", std::string(11, ' ') + "▄", std::string(11, ' ') + "█",
                      std::string(11, ' ') + "█", std::string(11, ' ') + "█",
                      std::string(11, ' ') + "▀"}));
  EXPECT_EQ(rig.console.screen().at(6, 10).attr, 0x20);
  EXPECT_EQ(rig.console.row(), 9);
  EXPECT_EQ(rig.console.col(), 12);
}

TEST(ShadowBox, BorderStyleInAnyCase) {
  struct Case {
    std::optional<std::string_view> style;
    const char* top_row;  // row 5, columns 10-20
  };
  // A style counts only as a whole word: a longer word or a leading space gives no border, just as
  // an empty or absent style does.
  const std::vector<Case> cases = {
      {"single", "┌─────────┐"},  {"SINGLE", "┌─────────┐"},     {"Single", "┌─────────┐"},
      {"double", "╔═════════╗"},  {"dOuBlE", "╔═════════╗"},     {"DOUBLE", "╔═════════╗"},
      {"none", "           "},    {"", "           "},           {"singles", "           "},
      {" double", "           "}, {std::nullopt, "           "},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.style ? "style \"" + std::string(*tc.style) + "\"" : std::string("no style"));
    HeadlessRig rig;
    SHADOW_BOX(rig.console, {5, 10, 8, 20}, {"b", "n+", tc.style});
    const Screen& s = rig.console.screen();
    // Offsets here are bytes. Ten blanks precede the panel, so byte 10 is also column 10, and the
    // length is that of the UTF-8 text, 33 bytes for eleven box glyphs.
    EXPECT_EQ(row_text(s, 5).substr(10, std::string(tc.top_row).size()), tc.top_row);
    const bool bordered = std::string(tc.top_row)[0] != ' ';
    const char32_t side = cp437_to_unicode(s.at(6, 10).ch);
    const char32_t corner = cp437_to_unicode(s.at(8, 20).ch);
    if (bordered) {
      EXPECT_TRUE(side == U'│' || side == U'║');
      EXPECT_TRUE(corner == U'┘' || corner == U'╝');
    } else {
      EXPECT_EQ(side, U' ');
      EXPECT_EQ(corner, U' ');
    }
    // The border is drawn in the panel colour, the inside stays blank.
    EXPECT_EQ(s.at(5, 10).attr, 0x10);
    EXPECT_EQ(s.at(6, 15).ch, ' ');
    // The shadow is the same with or without a border.
    EXPECT_EQ(cp437_to_unicode(s.at(5, 21).ch), U'▄');
    EXPECT_EQ(row_text(s, 9).substr(11), repeat("▀", 11) + std::string(58, ' '));
  }
}

TEST(ShadowBox, SlashInTheBackgroundChangesNothing) {
  HeadlessRig plain, slashed;
  SHADOW_BOX(plain.console, {6, 14, 20, 64}, {"b", "n/gr"});
  SHADOW_BOX(slashed.console, {6, 14, 20, 64}, {"/b", "n/gr"});
  EXPECT_EQ(plain.console.screen(), slashed.console.screen());
  // Equal screens could both be wrong, so one cell is also held to the expected colour.
  EXPECT_EQ(slashed.console.screen().at(10, 30).attr, 0x10);  // black on blue
}

}  // namespace
}  // namespace zt
