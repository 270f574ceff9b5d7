// SPDX-License-Identifier: MIT
// Frames by the console's frame rules, shown as screen text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/testing/headless.h"

namespace zt {
namespace {

// The first `n` rows of the console's screen, trailing blanks removed.
std::string top_rows(const Console& console, int n) {
  // screen_text() gives one line per screen row, so each find lands on the next row's end and
  // `end` moves one past it. For "ab\ncd\n" and n = 2, `end` goes 3, then 6, and substr(0, 5)
  // returns "ab\ncd". With n equal to the row count the last find fails, npos + 1 becomes 0, and
  // `end - 1` wraps back to npos, which returns the whole text. A larger n would start over from
  // the top.
  const std::string all = screen_text(console.screen());
  std::size_t end = 0;
  for (int i = 0; i < n; ++i) end = all.find('\n', end) + 1;
  return all.substr(0, end - 1);
}

// One row of the rules table. The corners are doubles so that a case can hold fractions such as
// 2.9, which go through cell_coord() before the console sees them.
struct FrameCase {
  const char* name;
  double top, left, bottom, right;
  FrameStyle how;
  std::string rows;  // the first rows of the screen afterwards
  // One row down and one column right of the rectangle's upper-left corner, whichever way round
  // the corners were given: a frame from (2, 4) to (0, 0) leaves the position at (1, 1).
  int row, col;      // the output position afterwards
};

// Google Test builds a new fixture for each test, so a test starts with its own console and
// screen.
class FrameTest : public ::testing::Test {
 protected:
  HeadlessRig rig;
  // Bound to a member of `rig`, so it has to be declared after it: members are initialised in
  // declaration order.
  Console& con = rig.console;
};

TEST_F(FrameTest, Rules) {
  // The digit strings make the glyph order visible: clockwise from the top-left corner (1), top
  // edge 2, right edge 4, bottom edge 6, left edge 8, and 9 for the inside. A rectangle one row
  // high uses only glyph 2 and one a single column wide only glyph 4; a single cell counts as a
  // top edge. "123" stretches its 3 over places 4 to 8 but not to the ninth, so the inside keeps
  // its X.
  const FrameCase cases[] = {
      {"no frame given: single line", 0, 0, 2, 4, FrameStyle{}, "┌───┐X\n│XXX│X\n└───┘X", 1, 1},
      {"number 2: double line", 0, 0, 2, 4, FrameStyle::numbered(2.0), "╔═══╗X\n║XXX║X\n╚═══╝X", 1,
       1},
      {"number 1: single line", 0, 0, 2, 4, FrameStyle::numbered(1.0), "┌───┐X\n│XXX│X\n└───┘X", 1,
       1},
      {"number 7: single line", 0, 0, 2, 4, FrameStyle::numbered(7.0), "┌───┐X\n│XXX│X\n└───┘X", 1,
       1},
      {"number 2.9: double line", 0, 0, 2, 4, FrameStyle::numbered(2.9), "╔═══╗X\n║XXX║X\n╚═══╝X",
       1, 1},
      {"eight characters: border only", 0, 0, 2, 4, FrameStyle::of(std::string("12345678")),
       "12223X\n8XXX4X\n76665X", 1, 1},
      {"nine characters: filled", 0, 0, 3, 4, FrameStyle::of(std::string("123456789")),
       "12223X\n89994X\n89994X\n76665X", 1, 1},
      {"ninth character NUL: no fill", 0, 0, 2, 4, FrameStyle::of(std::string("12345678\0", 9)),
       "12223X\n8XXX4X\n76665X", 1, 1},
      {"longer than nine: the rest unused", 0, 0, 2, 3, FrameStyle::of(std::string("123456789AB")),
       "1223XX\n8994XX\n7665XX", 1, 1},
      {"short string repeats its last character", 0, 0, 2, 4, FrameStyle::of(std::string("123")),
       "12223X\n3XXX3X\n33333X", 1, 1},
      {"one character", 0, 0, 2, 3, FrameStyle::of(std::string("#")), "####XX\n#XX#XX\n####XX", 1,
       1},
      {"empty string: blanks everywhere", 0, 0, 2, 4, FrameStyle::of(std::string("")),
       "     X\n     X\n     X\nXXXXXX", 1, 1},
      {"swapped corners", 2, 4, 0, 0, FrameStyle::numbered(2.0), "╔═══╗X\n║XXX║X\n╚═══╝X", 1, 1},
      {"fractions dropped", 0.9, 0.9, 2.9, 4.9, FrameStyle::numbered(2.0), "╔═══╗X\n║XXX║X\n╚═══╝X",
       1, 1},
      {"h = 0: top edge only", 1, 1, 1, 4, FrameStyle::of(std::string("123456789")),
       "XXXXXX\nX2222X\nXXXXXX", 2, 2},
      {"single cell: one top-edge glyph", 1, 1, 1, 1, FrameStyle::numbered(2.0),
       "XXXXXX\nX═XXXX\nXXXXXX", 2, 2},
      {"w = 0: right edge only", 0, 1, 2, 1, FrameStyle::of(std::string("123456789")),
       "X4XXXX\nX4XXXX\nX4XXXX", 1, 2},
      {"h = 1: no rows between corners", 0, 0, 1, 3, FrameStyle::of(std::string("123456789")),
       "1223XX\n7665XX\nXXXXXX", 1, 1},
  };
  // The cases share one console, so the screen is cleared and the X field redrawn for each one.
  // The field covers rows 0-3 and columns 0-5, and the expected text relies on rectangles staying
  // inside it.
  for (const auto& c : cases) {
    con.set_color("");
    con.clear_screen();
    // A field of X shows which cells a frame leaves alone.
    for (int r = 0; r < 4; ++r) con.say({r, 0}, "XXXXXX");
    // Real coordinates are truncated toward zero, as the console takes them.
    con.frame({cell_coord(c.top), cell_coord(c.left), cell_coord(c.bottom), cell_coord(c.right)},
              c.how);
    // Two line breaks mean three rows, so the length of the expected text decides how much of the
    // screen is compared.
    const int want_rows = static_cast<int>(std::count(c.rows.begin(), c.rows.end(), '\n')) + 1;
    EXPECT_EQ(top_rows(con, want_rows), c.rows) << c.name;
    EXPECT_EQ(con.row(), c.row) << c.name;
    EXPECT_EQ(con.col(), c.col) << c.name;
  }
}

// Column 5 and row 3 lie just outside the rectangle and keep their X, while the inside cells (1,
// 1) to (1, 3) are blanked along with the border.
TEST_F(FrameTest, EmptyStringBlanksTheWholeRectangle) {
  for (int r = 0; r < 4; ++r) con.say({r, 0}, "XXXXXX");
  con.frame({0, 0, 2, 4}, FrameStyle::of(std::string("")));
  EXPECT_EQ(top_rows(con, 4), "     X\n     X\n     X\nXXXXXX");
}

TEST_F(FrameTest, DrawsInTheCurrentColour) {
  // The foreground goes into the low four bits and the background into the high four: gr+ is 0xE
  // and r is 4, hence 0x4E below.
  con.set_color("gr+/r");
  // Nine characters, so the inside is filled as well and all 24 cells of the rectangle must carry
  // the colour.
  con.frame({5, 5, 8, 10}, FrameStyle::of(std::string("123456789")));
  for (int r = 5; r <= 8; ++r)
    for (int c = 5; c <= 10; ++c) EXPECT_EQ(con.screen().at(r, c).attr, 0x4E) << r << "," << c;
  EXPECT_EQ(con.screen().at(4, 5).attr, 0x07);
  EXPECT_EQ(con.screen().at(5, 11).attr, 0x07);
}

TEST_F(FrameTest, ClippedAtTheScreenEdges) {
  // Only rows 23-24 and columns 77-79 of this rectangle are on the screen, so its right and bottom
  // edges must not show up at the border.
  con.frame({23, 77, 26, 82}, FrameStyle::numbered(2));
  EXPECT_EQ(row_text(con.screen(), 23).substr(0, 77), std::string(77, ' '));
  const std::string text = screen_text(con.screen());
  // The last line holds the left edge at column 77 and then two untouched inside cells, which are
  // trimmed as trailing blanks.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 1) + 1), std::string(77, ' ') + "║");
  // Code page 437 bytes: 0xC9 is ╔, 0xCD is ═ and 0xBA is ║.
  EXPECT_EQ(con.screen().at(23, 77).ch, 0xC9);
  EXPECT_EQ(con.screen().at(23, 79).ch, 0xCD);
  EXPECT_EQ(con.screen().at(24, 77).ch, 0xBA);
  EXPECT_EQ(con.screen().at(24, 78).ch, ' ');
  EXPECT_EQ(con.row(), 24);
  EXPECT_EQ(con.col(), 78);

  // Negative corners clip too; the position still follows the rectangle.
  con.clear_screen();
  // Of this rectangle, row 0 shows two fill cells and the right edge (994), and row 1 two bottom
  // cells and the corner (665). Row 2 is empty, which is why the expected text ends in a line
  // break.
  con.frame({-2, -3, 1, 2}, FrameStyle::of(std::string("123456789")));
  EXPECT_EQ(top_rows(con, 3), "994\n665\n");
  EXPECT_EQ(con.row(), -1);
  EXPECT_EQ(con.col(), -2);

  // Far away: nothing on the screen changes.
  con.clear_screen();
  // A copy taken before the call, so that the comparison covers each cell's character and
  // attribute.
  const Screen before = con.screen();
  con.frame({100, 100, cell_coord(1e12), cell_coord(1e12)}, FrameStyle::numbered(2));
  EXPECT_EQ(con.screen(), before);
}

TEST_F(FrameTest, FullScreenDesktopFrame) {
  con.set_color("w+/gr");
  // Clearing comes first because a numbered frame leaves the inside alone; the 0x6F checked at
  // (10, 40) comes from this call.
  con.clear({4, 0, 24, 79});
  con.frame({4, 0, 24, 79}, FrameStyle::numbered(1));
  EXPECT_EQ(
      row_text(con.screen(), 4), "┌" + [] {
        // ─ takes three bytes in UTF-8, so the run is appended string by string rather than built
        // with the (count, char) constructor. With both corners it fills the 80 columns.
        std::string s;
        for (int i = 0; i < 78; ++i) s += "─";
        return s;
      }() + "┐");
  EXPECT_EQ(row_text(con.screen(), 10), "│" + std::string(78, ' ') + "│");
  EXPECT_EQ(con.screen().at(24, 0).ch, 0xC0);
  EXPECT_EQ(con.screen().at(24, 79).ch, 0xD9);
  EXPECT_EQ(con.screen().at(10, 40).attr, 0x6F);
}

}  // namespace
}  // namespace zt
