// SPDX-License-Identifier: MIT
// The box toolkit against a console whose terminal records every screen it is shown. The
// console shows the screen before every pause, so the recorded screens are the animation.
#include "screen/box_func.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console/testing/headless.h"
#include "text/cp437.h"

namespace zt {
namespace {

// A terminal that keeps every frame it is shown, with the cursor state and the time.
class FilmTerminal final : public Terminal {
 public:
  struct Shot {
    Screen screen;
    bool cursor_visible;
    TimePoint when;
  };
  explicit FilmTerminal(FakeClock& clock) : clock_(clock) {}

  void present(const Frame& frame) override {
    shots.push_back(Shot{frame.screen, frame.cursor_visible, clock_.now()});
  }
  std::optional<int> read_key(std::optional<Millis>) override { return std::nullopt; }
  void discard_input() override {}
  bool is_terminal() const override { return false; }
  void write_raw(std::string_view) override {}
  bool input_within(Millis) override { return false; }
  bool glyphs_loadable() const override { return false; }
  void reset_mode() override {}

  std::vector<Shot> shots;

 private:
  FakeClock& clock_;
};

struct Rig {
  FakeClock clock;
  RecordingSpeaker speaker{clock};
  FilmTerminal terminal{clock};
  Console console{terminal, speaker, clock};
};

struct Box {
  int top, left, bottom, right;
};

// The expected text of a screen: blanks with single-line frames drawn by the console's rules
// (one row: a line of the top edge; one column: a line of the right edge), later ones on top.
class Canvas {
 public:
  Canvas() : rows_(kRows, std::u32string(kCols, U' ')) {}

  Canvas& frame(Box b, bool fill = true) {
    const int h = b.bottom - b.top;
    const int w = b.right - b.left;
    for (int r = b.top; r <= b.bottom; ++r) {
      for (int c = b.left; c <= b.right; ++c) {
        char32_t g = 0;
        if (h == 0)
          g = U'─';
        else if (w == 0)
          g = U'│';  // NOLINT(bugprone-branch-clone): a line of one column, as a box's sides
        else if (r == b.top)
          g = c == b.left ? U'┌' : (c == b.right ? U'┐' : U'─');
        else if (r == b.bottom)
          g = c == b.left ? U'└' : (c == b.right ? U'┘' : U'─');
        else if (c == b.left || c == b.right)
          g = U'│';
        else if (fill)
          g = U' ';
        if (g != 0) rows_[r][c] = g;
      }
    }
    return *this;
  }
  Canvas& text(int row, int col, std::u32string_view t) {
    for (std::size_t i = 0; i < t.size(); ++i) rows_[row][col + i] = t[i];
    return *this;
  }

  std::string str() const {
    std::string out;
    for (int r = 0; r < kRows; ++r) {
      std::string line;
      for (char32_t g : rows_[r]) append_utf8(line, g);
      line.erase(line.find_last_not_of(' ') + 1);
      if (r > 0) out += '\n';
      out += line;
    }
    return out;
  }

 private:
  std::vector<std::u32string> rows_;
};

std::string boxes(std::initializer_list<Box> list, bool fill = true) {
  Canvas c;
  for (const Box& b : list) c.frame(b, fill);
  return c.str();
}

constexpr uint8_t kYellowOnRed = 0x4E;  // "GR+/R"
constexpr uint8_t kDim = 0x08;

// --- GETBOX ---

TEST(Getbox, TenFramesByteForByte) {
  const std::vector<std::string> expected = {
      "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3\x20", "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA\x20",
      "\xD6\xC4\xB7\xBA\xBD\xC4\xD3\xBA\x20", "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3\x20",
      "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\x20", "\xDA\xC4\xB7\xBA\xBC\xCD\xD4\xB3\x20",
      "\xC9\xCD\xB8\xB3\xD9\xC4\xD3\xBA\x20", "\x0E\x0E\x0E\x0E\x0E\x0E\x0E\x0E\x20",
      "\x03\x03\x03\x03\x03\x03\x03\x03\x20", "\x04\x04\x04\x04\x04\x04\x04\x04\x20",
  };
  for (int code = 1; code <= 10; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    const auto got = GETBOX(code);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, expected[static_cast<std::size_t>(code - 1)]);
  }
  EXPECT_EQ(cp437_to_utf8(GETBOX(B_DOUBLE_BR)->substr(0, 8)), "┌─╖║╝═╘│");
  EXPECT_EQ(cp437_to_utf8(GETBOX(B_SINGLE_D)->substr(0, 8)), "╓─╖║╜─╙║");
  EXPECT_EQ(B_SINGLE, 1);
  EXPECT_EQ(B_DIAMOND, 10);
}

TEST(Getbox, CodesOutsideTheTableGiveNothing) {
  for (double code : {0.0, 11.0, 1.5, -1.0, 10.000001, std::nan("")}) {
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_FALSE(GETBOX(code).has_value());
  }
}

// --- BOXSCR ---

// A screen where every cell differs, so a saved image shows exactly which cells it holds.
void fill_pattern(Console& console) {
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      console.set_color(std::to_string((r + c) % 16) + "/" + std::to_string(r % 8));
      const char ch = static_cast<char>('A' + (r * kCols + c) % 26);
      console.say({r, c}, std::string_view(&ch, 1));
    }
  }
}

TEST(Boxscr, SavesTheShadowRowAndColumnWhereTheyExist) {
  struct Case {
    Box box;
    std::optional<Box> saved;
  };
  const std::vector<Case> cases = {
      {{5, 5, 21, 73}, Box{5, 5, 22, 74}},
      {{20, 10, 24, 70}, Box{20, 10, 24, 71}},  // bottom row of the screen
      {{3, 40, 8, 79}, Box{3, 40, 9, 79}},      // right-hand column of the screen
      {{10, 10, 24, 79}, Box{10, 10, 24, 79}},  // both: the box alone
      {{0, 0, 0, 0}, Box{0, 0, 1, 1}},
      {{10, 10, 25, 20}, std::nullopt},
      {{10, 10, 20, 80}, std::nullopt},
      {{-1, 10, 20, 20}, std::nullopt},
      {{10, -1, 20, 20}, std::nullopt},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE("box " + std::to_string(tc.box.top) + "," + std::to_string(tc.box.left) + "," +
                 std::to_string(tc.box.bottom) + "," + std::to_string(tc.box.right));
    Rig rig;
    fill_pattern(rig.console);
    const Screen before = rig.console.screen();
    const auto image = BOXSCR(rig.console, {tc.box.top, tc.box.left, tc.box.bottom, tc.box.right});
    const auto rect = box_save_rect({tc.box.top, tc.box.left, tc.box.bottom, tc.box.right});
    ASSERT_EQ(image.has_value(), tc.saved.has_value());
    ASSERT_EQ(rect.has_value(), tc.saved.has_value());
    EXPECT_EQ(rig.console.screen(), before);  // saving draws nothing
    if (!tc.saved) continue;
    const Box s = *tc.saved;
    EXPECT_EQ(*rect, (CellRect{s.top, s.left, s.bottom, s.right}));
    // Two bytes a cell, row by row.
    std::string expected;
    for (int r = s.top; r <= s.bottom; ++r) {
      for (int c = s.left; c <= s.right; ++c) {
        expected += static_cast<char>(before.at(r, c).ch);
        expected += static_cast<char>(before.at(r, c).attr);
      }
    }
    EXPECT_EQ(*image, expected);
  }
}

// --- BOXSHADOW ---

TEST(Boxshadow, DimsTheStripsAndKeepsTheCharacters) {
  struct Case {
    Box box;
    std::vector<Box> strips;  // cells that must end up dimmed
  };
  const std::vector<Case> cases = {
      {{5, 5, 21, 73}, {{22, 6, 22, 74}, {6, 74, 22, 74}}},  // the category panel
      {{20, 10, 24, 70}, {{21, 71, 24, 71}}},                // on the bottom row: right strip only
      {{3, 40, 8, 79}, {{9, 41, 9, 79}}},  // on the last column: bottom strip only
      {{10, 10, 24, 79}, {}},              // both edges: nothing
      {{2, 2, 2, 2}, {{3, 3, 3, 3}}},      // one cell: the two strips coincide
      {{10, 10, 25, 20}, {}},              // off the screen: nothing
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE("box " + std::to_string(tc.box.top) + "," + std::to_string(tc.box.left) + "," +
                 std::to_string(tc.box.bottom) + "," + std::to_string(tc.box.right));
    Rig rig;
    fill_pattern(rig.console);
    const Screen before = rig.console.screen();
    const std::string colour = rig.console.color();
    EXPECT_TRUE(BOXSHADOW(rig.console, {tc.box.top, tc.box.left, tc.box.bottom, tc.box.right}));
    const Screen& after = rig.console.screen();
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        bool dimmed = false;
        for (const Box& s : tc.strips)
          dimmed |= r >= s.top && r <= s.bottom && c >= s.left && c <= s.right;
        SCOPED_TRACE("cell " + std::to_string(r) + "," + std::to_string(c));
        ASSERT_EQ(after.at(r, c).ch, before.at(r, c).ch);
        ASSERT_EQ(after.at(r, c).attr, dimmed ? kDim : before.at(r, c).attr);
      }
    }
    EXPECT_EQ(rig.console.color(), colour);
  }
}

TEST(Boxshadow, ShadowOverTextTurnsItDarkGreyOnBlack) {
  Rig rig;
  rig.console.set_color("gr+/b*");
  rig.console.say({11, 20}, "Hello");
  BOXSHADOW(rig.console, {5, 5, 10, 30});  // bottom strip is row 11, columns 6-31
  EXPECT_EQ(row_text(rig.console.screen(), 11).substr(20, 5), "Hello");
  for (int c = 6; c <= 31; ++c)
    EXPECT_EQ(rig.console.screen().at(11, c).attr, kDim) << "column " << c;
  EXPECT_EQ(GREY_ON_BL.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(GREY_ON_BL[1]), kDim);
}

// --- EBOX ---

// The category panel of the game: rows 5-21 x columns 5-73.
std::optional<ScreenImage> category_panel(Console& console, int speed = 30) {
  return EBOX(console, {5, 5, 21, 73}, {"GR+/R", speed, B_SINGLE, true, "", "w+/b"});
}

const std::vector<Box> kPanelFrames = {
    {13, 39, 13, 39}, {12, 34, 14, 43}, {11, 30, 15, 47}, {10, 26, 16, 51},
    {9, 22, 17, 56},  {8, 17, 18, 60},  {7, 13, 19, 64},  {6, 9, 20, 68},
};

TEST(Ebox, TheGamesCallDrawsTheNineFramesOfTheTable) {
  Rig rig;
  rig.console.clear_screen();
  const TimePoint start = rig.clock.now();
  category_panel(rig.console);

  // Each of the eight animation frames is followed by a pause of 30 idle steps, and the screen
  // is shown at each pause.
  const auto& shots = rig.terminal.shots;
  ASSERT_EQ(shots.size(), kPanelFrames.size());
  for (std::size_t k = 0; k < shots.size(); ++k) {
    SCOPED_TRACE("frame " + std::to_string(k));
    EXPECT_EQ(screen_text(shots[k].screen), boxes({kPanelFrames[k]}));
    EXPECT_FALSE(shots[k].cursor_visible);
    const Box& b = kPanelFrames[k];
    EXPECT_EQ(shots[k].screen.at(b.top, b.left).attr, kYellowOnRed);
    EXPECT_EQ(shots[k].screen.at(b.bottom, b.right).attr, kYellowOnRed);
    // The screen is shown as each pause begins.
    EXPECT_EQ(shots[k].when - start, static_cast<int>(k) * 30 * kIdleStep);
  }
  EXPECT_EQ(rig.clock.now() - start, 8 * 30 * kIdleStep);
  EXPECT_EQ(row_text(shots[0].screen, 13).substr(0, 42), std::string(39, ' ') + "─");

  // The closing frame is the full box, and the shadow dims row 22 and column 74.
  EXPECT_EQ(screen_text(rig.console.screen()), boxes({{5, 5, 21, 73}}));
  const Screen& s = rig.console.screen();
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const bool in_box = r >= 5 && r <= 21 && c >= 5 && c <= 73;
      const bool shadow = (r == 22 && c >= 6 && c <= 74) || (c == 74 && r >= 6 && r <= 22);
      ASSERT_EQ(s.at(r, c).attr, in_box ? kYellowOnRed : (shadow ? kDim : 0x07)) << r << "," << c;
    }
  }
}

TEST(Ebox, GameCallRestoresColourShowsCursorAndEndsAfterTheEmptyTitle) {
  Rig rig;
  rig.console.set_color("w/n,n/w");
  rig.console.clear_screen();
  const std::string before = rig.console.color();
  rig.console.set_cursor(false);
  const auto image = category_panel(rig.console);
  EXPECT_EQ(rig.console.color(), before);
  EXPECT_EQ(rig.console.current_attribute(), 0x07);
  EXPECT_TRUE(rig.console.cursor_shown());
  EXPECT_EQ(rig.console.row(), 5);
  EXPECT_EQ(rig.console.col(), 39);
  // The empty title overwrites nothing on the top border.
  EXPECT_EQ(screen_text(rig.console.screen()), boxes({{5, 5, 21, 73}}));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->size(), 18u * 70u * 2u);
}

TEST(Ebox, ReturnsTheScreenAsItWasBeforeDrawing) {
  Rig rig;
  fill_pattern(rig.console);
  const Screen before = rig.console.screen();
  const auto image = category_panel(rig.console, 0);
  ASSERT_TRUE(image.has_value());
  EXPECT_NE(rig.console.screen(), before);
  const auto rect = box_save_rect({5, 5, 21, 73});
  rig.console.restore({rect->top, rect->left, rect->bottom, rect->right}, *image);
  EXPECT_EQ(rig.console.screen(), before);
}

TEST(Ebox, NoAnimationForFlatBoxesOrSpeedBelowOne) {
  struct Case {
    const char* what;
    Box box;
    int speed;
  };
  const std::vector<Case> cases = {
      {"two rows", {5, 5, 6, 73}, 30},    {"two columns", {5, 5, 21, 6}, 30},
      {"one cell", {10, 10, 10, 10}, 30}, {"one row", {10, 10, 10, 40}, 30},
      {"speed 0", {5, 5, 21, 73}, 0},     {"speed -5", {5, 5, 21, 73}, -5},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    Rig rig;
    rig.console.clear_screen();
    const TimePoint start = rig.clock.now();
    EBOX(rig.console, {tc.box.top, tc.box.left, tc.box.bottom, tc.box.right},
         {"GR+/R", tc.speed, B_SINGLE, false});
    EXPECT_TRUE(rig.terminal.shots.empty());
    EXPECT_EQ(rig.clock.now(), start);
    // Only the closing frame is on the screen; output position where the frame left it.
    EXPECT_EQ(screen_text(rig.console.screen()), boxes({tc.box}));
    EXPECT_EQ(rig.console.row(), tc.box.top + 1);
    EXPECT_EQ(rig.console.col(), tc.box.left + 1);
  }
}

TEST(Ebox, SpeedZeroEndsOnTheSameScreenAsTheGamesSpeed) {
  Rig slow, fast;
  category_panel(slow.console, 30);
  category_panel(fast.console, 0);
  EXPECT_EQ(slow.console.screen(), fast.console.screen());
}

TEST(Ebox, ColumnsAccumulateTheirFractions) {
  // SEED1 = 3, SEED2 = 10: the quotient 3.333... makes real columns 20, 16.67, 13.33 (drawn
  // 20, 16, 13) on the left and 20, 23.33, 26.67 (drawn 20, 23, 26) on the right.
  Rig rig;
  rig.console.clear_screen();
  EBOX(rig.console, {2, 10, 8, 30}, {"w/n", 1, B_SINGLE, false});
  const auto& shots = rig.terminal.shots;
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(screen_text(shots[0].screen), boxes({{5, 20, 5, 20}}));
  EXPECT_EQ(screen_text(shots[1].screen), boxes({{4, 16, 6, 23}}));
  EXPECT_EQ(screen_text(shots[2].screen), boxes({{3, 13, 7, 26}}));
}

TEST(Ebox, WithoutAFrameStringEarlierFramesStayVisible) {
  // Code 0 has no frame string: every frame is the console's single-line frame without fill,
  // so the inside is never cleared.
  Rig rig;
  rig.console.clear_screen();
  rig.console.say({4, 12}, "keep");
  EBOX(rig.console, {2, 10, 8, 30}, {"w/n", 0, 0, false});
  EXPECT_EQ(screen_text(rig.console.screen()), Canvas()
                                                   .text(4, 12, U"keep")
                                                   .frame({5, 20, 5, 20}, false)
                                                   .frame({4, 16, 6, 23}, false)
                                                   .frame({3, 13, 7, 26}, false)
                                                   .frame({2, 10, 8, 30}, false)
                                                   .str());
}

TEST(Ebox, TitleIsCentredOnTheTopBorder) {
  struct Case {
    const char* what;
    std::optional<std::string_view> title;
    std::optional<std::string_view> colour;
    int title_col;       // first column of the title, -1: no title written
    uint8_t title_attr;  // its colour
    int end_row, end_col;
  };
  const std::vector<Case> cases = {
      {"three characters in w+/b", "ABC", "w+/b", 37, 0x1F, 5, 40},
      {"three characters without a colour", "ABC", std::nullopt, 37, kYellowOnRed, 5, 40},
      {"four characters", "ABCD", "w+/b", 37, 0x1F, 5, 41},
      {"empty title", "", "w+/b", -1, 0, 5, 39},
      {"colour alone", std::nullopt, "w+/b", -1, 0, 5, 39},
      {"no title argument", std::nullopt, std::nullopt, -1, 0, 6, 6},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    Rig rig;
    rig.console.clear_screen();
    EBOX(rig.console, {5, 5, 21, 73}, {"GR+/R", 0, B_SINGLE, false, tc.title, tc.colour});
    Canvas expected;
    expected.frame({5, 5, 21, 73});
    if (tc.title_col >= 0) {
      std::u32string t;
      for (char ch : *tc.title) t += static_cast<char32_t>(ch);
      expected.text(5, tc.title_col, t);
    }
    EXPECT_EQ(screen_text(rig.console.screen()), expected.str());
    if (tc.title_col >= 0) {
      for (std::size_t i = 0; i < tc.title->size(); ++i) {
        EXPECT_EQ(rig.console.screen().at(5, tc.title_col + static_cast<int>(i)).attr,
                  tc.title_attr);
      }
    }
    EXPECT_EQ(rig.console.row(), tc.end_row);
    EXPECT_EQ(rig.console.col(), tc.end_col);
    EXPECT_EQ(rig.console.current_attribute(), 0x07);
  }
}

TEST(Ebox, BoxPastTheScreenEdgeIsDrawnButNotSaved) {
  Rig rig;
  rig.console.clear_screen();
  const auto image = EBOX(rig.console, {20, 70, 26, 82}, {"w/n", 0, B_SINGLE, true});
  EXPECT_FALSE(image.has_value());
  EXPECT_EQ(cp437_to_unicode(rig.console.screen().at(20, 70).ch), U'┌');
  // No shadow: the cell left of the box on the bottom row keeps its attribute.
  EXPECT_EQ(rig.console.screen().at(24, 71).attr, 0x07);
}

// --- MBOX, PBOX, DBOX ---

using Opener = std::optional<ScreenImage> (*)(Console&, const CellRect&, const BoxStyle&);

// Runs an opener with a pause and returns the screens shown at its pauses; each of these
// openers pauses before drawing a frame, so shot k shows the screen before frame k.
std::vector<std::string> film(Opener open, Box b, Screen* final_screen = nullptr,
                              double code = B_SINGLE) {
  Rig rig;
  rig.console.clear_screen();
  open(rig.console, {b.top, b.left, b.bottom, b.right},
       {"w/n", 5, code, false, std::nullopt, std::nullopt});
  std::vector<std::string> out;
  for (const auto& shot : rig.terminal.shots) out.push_back(screen_text(shot.screen));
  if (final_screen != nullptr) *final_screen = rig.console.screen();
  return out;
}

TEST(Mbox, OpensFromTheMiddleRowThenDrawsTheClosingFrame) {
  Screen last;
  const auto shots = film(&MBOX, {8, 10, 17, 30}, &last);
  ASSERT_EQ(shots.size(), 4u);
  EXPECT_EQ(shots[0], boxes({}));
  EXPECT_EQ(shots[1], boxes({{12, 10, 12, 30}}));
  EXPECT_EQ(shots[2], boxes({{11, 10, 13, 30}}));
  EXPECT_EQ(shots[3], boxes({{10, 10, 14, 30}}));
  EXPECT_EQ(screen_text(last), boxes({{8, 10, 17, 30}}));

  // Without fill every frame stays visible: the fourth frame (rows 9-15) is there too, and no
  // frame touched row 16.
  film(&MBOX, {8, 10, 17, 30}, &last, 0);
  EXPECT_EQ(
      screen_text(last),
      boxes(
          {{12, 10, 12, 30}, {11, 10, 13, 30}, {10, 10, 14, 30}, {9, 10, 15, 30}, {8, 10, 17, 30}},
          false));
}

TEST(Pbox, RaisesTheBoxFromItsBottomRow) {
  Screen last;
  const auto shots = film(&PBOX, {10, 10, 12, 30}, &last);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0], boxes({}));
  EXPECT_EQ(shots[1], boxes({{12, 10, 12, 30}}));
  EXPECT_EQ(shots[2], boxes({{11, 10, 12, 30}}));
  EXPECT_EQ(screen_text(last), boxes({{10, 10, 12, 30}}));
}

TEST(Dbox, DropsTheBoxFromItsTopRow) {
  Screen last;
  const auto shots = film(&DBOX, {10, 10, 12, 30}, &last);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0], boxes({}));
  EXPECT_EQ(shots[1], boxes({{10, 10, 10, 30}}));
  EXPECT_EQ(shots[2], boxes({{10, 10, 11, 30}}));
  EXPECT_EQ(screen_text(last), boxes({{10, 10, 12, 30}}));
}

TEST(Openers, ShareTheCourseOfAnOpener) {
  // Every opener saves before drawing, gives the colour back, shows the cursor, writes the title
  // and applies the shadow the same way. The box ends on the last column: the shadow is the
  // bottom strip alone.
  const std::vector<std::pair<const char*, Opener>> openers = {
      {"EBOX", &EBOX}, {"MBOX", &MBOX}, {"PBOX", &PBOX}, {"DBOX", &DBOX}};
  for (const auto& [name, open] : openers) {
    SCOPED_TRACE(name);
    Rig rig;
    fill_pattern(rig.console);
    rig.console.set_color("bg/n");
    const std::string colour = rig.console.color();
    const Screen before = rig.console.screen();
    const ScreenImage saved_before = rig.console.save({3, 40, 9, 79});
    rig.console.set_cursor(false);

    const auto image =
        open(rig.console, {3, 40, 8, 79}, {"GR+/R", 0, B_DOUBLE, true, "Hi", std::nullopt});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(*image, saved_before);
    EXPECT_EQ(rig.console.color(), colour);
    EXPECT_TRUE(rig.console.cursor_shown());

    const Screen& s = rig.console.screen();
    // Title: middle column 59.5, minus half of two characters: column 58, in COLOR.
    EXPECT_EQ(
        row_text(s, 3).substr(40), "╔" + std::string("") + [] {
          std::string line;
          for (int c = 41; c < 58; ++c) line += "═";
          line += "Hi";
          for (int c = 60; c < 79; ++c) line += "═";
          return line + "╗";
        }());
    EXPECT_EQ(s.at(3, 58).attr, kYellowOnRed);
    EXPECT_EQ(rig.console.row(), 3);
    EXPECT_EQ(rig.console.col(), 60);
    EXPECT_EQ(cp437_to_unicode(s.at(8, 79).ch), U'╝');
    EXPECT_EQ(s.at(5, 50).ch, ' ');
    for (int c = 40; c <= 79; ++c) {
      EXPECT_EQ(s.at(9, c).ch, before.at(9, c).ch) << c;
      EXPECT_EQ(s.at(9, c).attr, c == 40 ? before.at(9, c).attr : kDim) << c;
    }

    rig.console.restore({3, 40, 9, 79}, *image);
    EXPECT_EQ(rig.console.screen(), before);
  }
}

}  // namespace
}  // namespace zt
