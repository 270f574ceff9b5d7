// SPDX-License-Identifier: MIT
// The cell screen, screen images, buffered updates and presenting, the keyboard, the key wait,
// the speaker and the screen mode, all on the headless console.
#include "console/console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/menu.h"
#include "console/testing/headless.h"

namespace zt {
namespace {

using namespace std::chrono_literals;

// Each test gets a new fixture, so the screen starts blank and the fake clock and key script start
// fresh. Checks through con see the console's own cells at once, while checks through term see
// only what has been presented.
class ConsoleTest : public ::testing::Test {
 protected:
  // A termination request lives outside the rig, so one left set would make the next test's first
  // wait throw Interrupted.
  void TearDown() override { clear_termination(); }
  // Reads the console's cells and not the terminal's, so a test can check a write without
  // presenting it first.
  std::string row(int r) const { return row_text(con.screen(), r); }
  uint8_t attr(int r, int c) const { return con.screen().at(r, c).attr; }

  // The rig must stay declared above the two references: members are initialised in declaration
  // order, and the references bind to parts of it.
  HeadlessRig rig;
  Console& con = rig.console;
  HeadlessTerminal& term = rig.terminal;
};

// --- Output ---

TEST_F(ConsoleTest, StartsBlankInWhiteOnBlack) {
  // Text form drops trailing blanks, so 25 empty rows leave just the 24 newlines between them.
  // Colours are not part of it and need their own checks.
  EXPECT_EQ(screen_text(con.screen()), std::string(24, '\n'));
  EXPECT_EQ(con.current_attribute(), 0x07);
  EXPECT_EQ(con.color(), "W/N,N/W,N,N,N/W");
  EXPECT_TRUE(con.cursor_shown());
}

TEST_F(ConsoleTest, SetColorMakesTheStandardPairCurrent) {
  // The call returns the spec that was in force before it. Red background (4) with bright yellow
  // (6 + 8) gives 0x4E, and the second pair is copied into the fifth because no fifth is given.
  EXPECT_EQ(con.set_color("gr+/r,b/w"), "W/N,N/W,N,N,N/W");
  EXPECT_EQ(con.current_attribute(), 0x4E);
  EXPECT_EQ(con.color(), "gr+/r,b/w,N,N,b/w");
  con.say({3, 4}, "Hi");
  EXPECT_EQ(attr(3, 4), 0x4E);
  EXPECT_EQ(attr(3, 5), 0x4E);
  // Column 6 is the first cell after the two letters. It keeps 0x07 because a new colour applies
  // to later writes and not to cells already on the screen.
  EXPECT_EQ(attr(3, 6), 0x07);
  EXPECT_EQ(con.set_color(""), "gr+/r,b/w,N,N,b/w");
  EXPECT_EQ(con.current_attribute(), 0x07);
}

// Coordinates are real numbers so that fractions can be tried. The position afterwards may lie off
// the screen, since it counts the whole text and not the visible part.
struct SayCase {
  double row, col;
  const char* text;
  int row_after, col_after;
  int shown_row;         // -1: nothing shown
  std::string row_text;  // that row afterwards
};

TEST_F(ConsoleTest, SayPositionsAndClips) {
  // The column moves by the full length even when text is cut: six letters from column 77 show
  // "abc" in 77 to 79 and end at 83. From column -2 the first two letters are lost and the
  // position ends at 4. A row of -0.5 becomes 0 and shows, while -1 and 25 show nothing.
  const SayCase cases[] = {
      {5, 10, "hello", 5, 15, 5, std::string(10, ' ') + "hello" + std::string(65, ' ')},
      {5.9, 10.7, "hello", 5, 15, 5, std::string(10, ' ') + "hello" + std::string(65, ' ')},
      {0, 77, "abcdef", 0, 83, 0, std::string(77, ' ') + "abc"},
      {24, 0, "bottom", 24, 6, 24, "bottom" + std::string(74, ' ')},
      {3, -2, "abcdef", 3, 4, 3, "cdef" + std::string(76, ' ')},
      {-0.5, 0, "minus half", 0, 10, 0, "minus half" + std::string(70, ' ')},  // toward zero
      {-1, 0, "above", -1, 5, -1, ""},
      {25, 0, "below", 25, 5, -1, ""},
      {2, 80, "right", 2, 85, 2, std::string(80, ' ')},
      {2, 3, "", 2, 3, 2, std::string(80, ' ')},
  };
  for (const auto& c : cases) {
    // Wipes the previous case's text, since the checks below compare whole rows and, for hidden
    // text, the whole screen.
    con.clear_screen();
    // Real coordinates are truncated toward zero, as the console takes them.
    con.say({cell_coord(c.row), cell_coord(c.col)}, c.text);
    const std::string where =
        "say(" + std::to_string(c.row) + ", " + std::to_string(c.col) + ", \"" + c.text + "\")";
    EXPECT_EQ(con.row(), c.row_after) << where;
    EXPECT_EQ(con.col(), c.col_after) << where;
    if (c.shown_row >= 0) {
      EXPECT_EQ(row(c.shown_row), c.row_text) << where;
    } else {
      EXPECT_EQ(screen_text(con.screen()), std::string(24, '\n')) << where;
    }
    // Nothing wraps onto the next row.
    if (c.shown_row >= 0 && c.shown_row < 24) {
      EXPECT_EQ(row(c.shown_row + 1), std::string(80, ' ')) << where;
    }
  }
}

TEST_F(ConsoleTest, WriteGoesOnFromTheOutputPosition) {
  con.say({4, 2}, "ab");
  con.write("cd");
  // Moving the position writes nothing: 6.5 and 1.2 become row 6, column 1, the "x" lands there,
  // and the position is left at column 2.
  con.set_pos({cell_coord(6.5), cell_coord(1.2)});
  con.write("x");
  EXPECT_EQ(row(4).substr(0, 6), "  abcd");
  EXPECT_EQ(row(6).substr(0, 2), " x");
  EXPECT_EQ(con.row(), 6);
  EXPECT_EQ(con.col(), 2);
}

TEST_F(ConsoleTest, BytesAreGlyphsNeverControlCodes) {
  // The length is given because the text holds a zero byte, which would otherwise end it after
  // five characters. Each byte takes one cell, so carriage return and escape neither move the
  // position nor start a sequence.
  con.say({0, 0}, std::string("\x01\x0D\x1B\x7F\xDB\0z", 7));
  EXPECT_EQ(screen_text(con.screen()).substr(0, screen_text(con.screen()).find('\n')), "☺♪←⌂█ z");
  // The zero byte is shown as a blank but stays 0 in its cell, so a saved image gives back the
  // same byte.
  EXPECT_EQ(con.screen().at(0, 5).ch, 0);
}

TEST_F(ConsoleTest, ClearInTheCurrentColour) {
  for (int r = 0; r < kRows; ++r) con.say({r, 0}, std::string(80, 'x'));
  con.set_color("/b");
  // Both corners belong to the rectangle: after truncation it covers rows 2 to 4 and columns 3 to
  // 6, leaving 3 letters, 4 blanks and 73 letters in a row.
  con.clear({cell_coord(2.5), cell_coord(3.9), 4, 6});
  EXPECT_EQ(con.row(), 2);
  EXPECT_EQ(con.col(), 3);
  EXPECT_EQ(row(1), std::string(80, 'x'));
  for (int r = 2; r <= 4; ++r) EXPECT_EQ(row(r), "xxx    " + std::string(73, 'x')) << r;
  EXPECT_EQ(row(5), std::string(80, 'x'));
  EXPECT_EQ(attr(3, 3), 0x10);
  EXPECT_EQ(attr(3, 6), 0x10);
  // Column 7 is the first one outside the rectangle, so it keeps the old attribute.
  EXPECT_EQ(attr(3, 7), 0x07);

  // Swapped corners clear the same rectangle; the position goes to its top-left cell.
  con.set_color("");
  // The same cells are cleared again in another colour, because they are already blank and only
  // the change from 0x10 to 0x07 shows that this call reached them.
  con.clear({4, 6, 2, 3});
  EXPECT_EQ(con.row(), 2);
  EXPECT_EQ(con.col(), 3);
  EXPECT_EQ(attr(3, 3), 0x07);

  // Clipped at the edges.
  con.clear({23, 78, 30, 90});
  EXPECT_EQ(row(24), std::string(78, 'x') + "  ");
  EXPECT_EQ(con.row(), 23);
  EXPECT_EQ(con.col(), 78);

  con.set_color("n/n");
  con.clear_screen();
  EXPECT_EQ(con.row(), 0);
  EXPECT_EQ(con.col(), 0);
  EXPECT_EQ(screen_text(con.screen()), std::string(24, '\n'));
  // The text check above cannot tell black on black from any other blank screen, so the attribute
  // is checked separately.
  EXPECT_EQ(attr(12, 40), 0x00);
}

// --- Screen images ---

TEST_F(ConsoleTest, ImageIsTwoBytesPerCellRowsFromTheTop) {
  con.set_color("w+/b");
  con.say({2, 3}, "ab");
  con.set_color("r/g");
  con.say({3, 3}, "cd");
  // The corners are inclusive, so this is 2 rows of 2 cells at 2 bytes each: 8 bytes, with the
  // character before its attribute.
  const ScreenImage image = con.save({2, 3, 3, 4});
  // The literal is split after each attribute because a hex escape takes in every hex digit that
  // follows, and the letters a to d are hex digits.
  EXPECT_EQ(image, std::string("a\x1F"
                               "b\x1F"
                               "c\x24"
                               "d\x24"));
}

TEST_F(ConsoleTest, SaveRestoreRoundTrips) {
  struct Rect {
    double top, left, bottom, right;
  };
  // Covers the full screen, single cells at two corners, rectangles hanging over the edges,
  // swapped corners and fractions. The last one truncates to rows 7 to 9 and columns 8 to 12.
  const Rect rects[] = {{0, 0, 24, 79}, {5, 5, 10, 20},   {20, 70, 24, 79},
                        {0, 0, 0, 0},   {24, 79, 24, 79}, {22, 75, 30, 90},
                        {-3, -4, 2, 3}, {10, 20, 5, 10},  {7.9, 8.9, 9.1, 12.5}};
  for (const auto& rc : rects) {
    con.set_color("");
    for (int r = 0; r < kRows; ++r) {
      // The letter and the colour both change from row to row, so an image put back on the wrong
      // row would be noticed.
      con.set_color(r % 2 ? "gr+/r" : "w/b");
      con.say({r, 0}, std::string(80, static_cast<char>('A' + r)));
    }
    const Screen before = con.screen();
    const CellRect cells{cell_coord(rc.top), cell_coord(rc.left), cell_coord(rc.bottom),
                         cell_coord(rc.right)};
    const ScreenImage image = con.save(cells);
    // Black on black differs from both colours used above, so a cell outside the rectangle that
    // restore wrongly touched would stand out.
    con.set_color("n/n");
    con.clear_screen();
    con.restore(cells, image);
    // The rectangle is back and nothing else was touched.
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kCols; ++c) {
        // Works out the expected rectangle independently of the console: corners sorted, fractions
        // cut toward zero. Clipping needs no step of its own, because the loops visit screen cells
        // only.
        const int t = static_cast<int>(std::min(rc.top, rc.bottom)),
                  b = static_cast<int>(std::max(rc.top, rc.bottom));
        const int l = static_cast<int>(std::min(rc.left, rc.right)),
                  rt = static_cast<int>(std::max(rc.left, rc.right));
        const bool inside = r >= t && r <= b && c >= l && c <= rt;
        const Cell want = inside ? before.at(r, c) : Cell{' ', 0x00};
        ASSERT_EQ(con.screen().at(r, c), want)
            << "rect " << rc.top << "," << rc.left << "," << rc.bottom << "," << rc.right
            << " cell " << r << "," << c;
      }
    }
  }
}

TEST_F(ConsoleTest, ImageOfTheRectangleOnTheScreenOnly) {
  // Only rows 23 to 24 and columns 78 to 79 are on the screen, so the image holds 4 cells or 8
  // bytes. A rectangle wholly outside gives an empty image.
  EXPECT_EQ(con.save({23, 78, 30, 90}).size(), 2u * 2u * 2u);
  EXPECT_TRUE(con.save({30, 0, 40, 10}).empty());
}

TEST_F(ConsoleTest, ShortImageRestoresWhatItHas) {
  // The rectangle has 6 cells but the image has 9 bytes, which is four whole cells and a character
  // without its attribute. Cells a, b and c fill row 1, d starts row 2, and the lone e is dropped,
  // so cell (2, 2) keeps its blank and its 0x07.
  con.restore({1, 1, 2, 3}, std::string("a\x1F"
                                        "b\x1F"
                                        "c\x1F"
                                        "d\x1F"
                                        "e"));
  EXPECT_EQ(row(1).substr(0, 5), " abc ");
  EXPECT_EQ(row(2).substr(0, 5), " d   ");
  EXPECT_EQ(attr(2, 1), 0x1F);
  EXPECT_EQ(attr(2, 2), 0x07);
  // An empty image leaves every cell of the rectangle as it was, rather than blanking it.
  con.restore({1, 1, 2, 3}, "");
  EXPECT_EQ(row(1).substr(0, 5), " abc ");
}

TEST_F(ConsoleTest, ImageCanBeEditedAndPutBack) {
  // The shadow of the box toolkit works this way: keep the characters, change the attributes.
  con.set_color("w+/b");
  con.say({4, 4}, "shadow");
  ScreenImage image = con.save({4, 4, 4, 9});
  // Attributes stand at the odd offsets, so starting at 1 and stepping by 2 leaves the characters
  // alone.
  for (std::size_t i = 1; i < image.size(); i += 2) image[i] = '\x08';
  con.restore({4, 4, 4, 9}, image);
  EXPECT_EQ(row(4).substr(4, 6), "shadow");
  for (int c = 4; c <= 9; ++c) EXPECT_EQ(attr(4, c), 0x08);
}

// --- Presenting ---

TEST_F(ConsoleTest, WritesShowAtTheNextWait) {
  con.say({0, 0}, "first");
  // Writing changes the console's cells only; nothing reaches the terminal until a wait presents
  // them.
  EXPECT_EQ(term.presents(), 0);
  EXPECT_EQ(term.text(), std::string(24, '\n'));
  term.push_key('x');
  EXPECT_EQ(con.wait_key(), 'x');
  EXPECT_EQ(term.presents(), 1);
  EXPECT_EQ(term.waits_text(0), "first" + std::string(24, '\n'));
  // Presenting also sends the output position, here just after the five letters, as the terminal's
  // cursor.
  EXPECT_EQ(term.cursor_row(), 0);
  EXPECT_EQ(term.cursor_col(), 5);
}

TEST_F(ConsoleTest, EveryWaitPresents) {
  struct Wait {
    const char* name;
    void (*run)(Console&, HeadlessTerminal&);
  };
  const Wait waits[] = {
      {"inkey", [](Console& c, HeadlessTerminal&) { c.inkey(); }},
      {"wait_key",
       [](Console& c, HeadlessTerminal& t) {
         t.push_key(1);
         c.wait_key();
       }},
      {"key_wait",
       [](Console& c, HeadlessTerminal& t) {
         t.push_key(1);
         c.key_wait();
       }},
      {"tone", [](Console& c, HeadlessTerminal&) { c.tone(440, Ticks{1}); }},
      {"pause_steps", [](Console& c, HeadlessTerminal&) { c.pause_steps(3); }},
      {"menu_to",
       [](Console& c, HeadlessTerminal& t) {
         LightBarMenu menu(c);
         menu.prompt({1, 1}, "a");
         t.push_key(key::kEnter);
         int s = 1;
         menu.menu_to(s);
       }},
  };
  for (const auto& w : waits) {
    // A new rig per case starts the count of presents at zero, so one wait's present cannot pass
    // for another's.
    HeadlessRig r;
    r.console.say({10, 10}, w.name);
    w.run(r.console, r.terminal);
    EXPECT_GE(r.terminal.presents(), 1) << w.name;
    // Each case writes its own name on row 10. Four characters are compared because the shortest
    // name, "tone", has four.
    EXPECT_EQ(row_text(r.terminal.shown(), 10).substr(10, 4), std::string(w.name).substr(0, 4))
        << w.name;
  }
}

TEST_F(ConsoleTest, NothingPresentedInsideABufferedUpdate) {
  con.begin_update();
  con.say({1, 0}, "outer");
  {
    // Updates nest. This scope closes the inner one at its brace, and the outer one still holds
    // the output back.
    BufferedUpdate inner(con);
    con.say({2, 0}, "inner");
    term.push_keys({'a', 'b'});
    EXPECT_EQ(con.inkey(), 'a');
    EXPECT_EQ(con.wait_key(), 'b');
    con.tone(300, Ticks{1});
    con.pause_steps(5);
  }
  EXPECT_TRUE(con.in_update());
  EXPECT_EQ(term.presents(), 0);
  // The first blocking wait is that of wait_key, as inkey found its key ready. The terminal was
  // still blank then, although both texts had been written.
  EXPECT_EQ(term.waits_text(0), std::string(24, '\n'));
  // Closing the outermost update presents once, with everything written inside both levels.
  con.end_update();
  EXPECT_FALSE(con.in_update());
  EXPECT_EQ(term.presents(), 1);
  EXPECT_EQ(row_text(term.shown(), 1).substr(0, 5), "outer");
  EXPECT_EQ(row_text(term.shown(), 2).substr(0, 5), "inner");
  // An unmatched end changes nothing.
  con.end_update();
  EXPECT_EQ(term.presents(), 1);
  EXPECT_FALSE(con.in_update());
}

TEST_F(ConsoleTest, CursorStateReachesTheTerminal) {
  con.set_cursor(false);
  EXPECT_FALSE(con.cursor_shown());
  con.say({7, 9}, "abc");
  // Used here only to present: it returns at once without a key, and carries the cursor's place
  // and visibility to the terminal.
  con.inkey();
  EXPECT_FALSE(term.cursor_visible());
  EXPECT_EQ(term.cursor_row(), 7);
  EXPECT_EQ(term.cursor_col(), 12);
  con.set_cursor(true);
  // Nine letters from column 78 put the output position at 87, but the terminal's cursor is held
  // at column 79.
  con.say({3, 78}, "long text");  // the cursor stays on the screen
  con.inkey();
  EXPECT_TRUE(term.cursor_visible());
  EXPECT_EQ(term.cursor_row(), 3);
  EXPECT_EQ(term.cursor_col(), 79);
}

// --- Keyboard ---

TEST_F(ConsoleTest, InkeyDoesNotWait) {
  const TimePoint start = rig.clock.now();
  // Zero means that no key was ready. The unmoved clock shows that the call did not wait for one.
  EXPECT_EQ(con.inkey(), 0);
  EXPECT_EQ(rig.clock.now(), start);
  term.push_keys({key::kF1, 'q'});
  EXPECT_EQ(con.inkey(), key::kF1);
  EXPECT_EQ(con.inkey(), 'q');
  EXPECT_EQ(con.inkey(), 0);
  EXPECT_TRUE(term.waits().empty());  // no blocking wait happened
}

TEST_F(ConsoleTest, PollingLoopWaitsInTheKernel) {
  const TimePoint start = rig.clock.now();
  // The first kFreePolls empty polls in a row cost no time. After them each empty poll waits
  // kPollWait, so a program that loops on inkey does not keep the processor busy.
  for (int i = 0; i < Console::kFreePolls; ++i) EXPECT_EQ(con.inkey(), 0);
  EXPECT_EQ(rig.clock.now(), start);
  // Further empty polls each wait a little instead of spinning.
  EXPECT_EQ(con.inkey(), 0);
  EXPECT_EQ(con.inkey(), 0);
  EXPECT_EQ(rig.clock.now(), start + 2 * Console::kPollWait);
  // A waiting key comes at once and the next poll is free again.
  term.push_key('k');
  EXPECT_EQ(con.inkey(), 'k');
  EXPECT_EQ(con.inkey(), 0);
  EXPECT_EQ(rig.clock.now(), start + 2 * Console::kPollWait);
}

TEST_F(ConsoleTest, PollingWithNoKeysLeftEndsTheScript) {
  // After this many empty polls the scripted terminal throws, which turns a loop that would never
  // end into a failure the test can catch.
  term.max_empty_polls_ = 50;
  EXPECT_THROW(
      for (;;) {
        if (con.inkey() == ' ') break;
      },
      ScriptExhausted);
}

TEST_F(ConsoleTest, WaitKeyWithNoKeysLeftEndsTheScript) {
  // With nothing in the script a blocking read could never return, so the terminal throws instead
  // of hanging the test run.
  EXPECT_THROW(con.wait_key(), ScriptExhausted);
}

TEST_F(ConsoleTest, ClearTypeaheadDiscardsInput) {
  con.clear_typeahead();
  EXPECT_EQ(term.discards(), 1);
}

struct EchoCase {
  int key;
  bool echoed;
};

TEST_F(ConsoleTest, KeyWaitEchoesPrintableKeys) {
  // Codes 32 to 126 are echoed, and the cases sit on both sides of each end: space and 31, tilde
  // and 127. Function and arrow keys and code 200 leave the row blank.
  const EchoCase cases[] = {{'a', true},        {' ', true},          {'~', true},
                            {'Q', true},        {31, false},          {127, false},
                            {key::kEsc, false}, {key::kEnter, false}, {key::kF1, false},
                            {key::kUp, false},  {200, false},         {key::kBackspace, false}};
  for (const auto& c : cases) {
    con.set_color("gr+/r");
    con.clear_screen();
    // The prompt on row 15 puts the wait at column 0 of row 16. An echoed key then moves the
    // position on to column 1, and any other key leaves it at 0.
    con.say({15, 20}, "Press any key");
    term.push_key(c.key);
    EXPECT_EQ(con.key_wait(), c.key);
    const std::string where = "key " + std::to_string(c.key);
    EXPECT_EQ(con.row(), 16) << where;
    if (c.echoed) {
      EXPECT_EQ(con.screen().at(16, 0).ch, c.key) << where;
      EXPECT_EQ(attr(16, 0), 0x4E) << where;
      EXPECT_EQ(con.col(), 1) << where;
    } else {
      EXPECT_EQ(row(16), std::string(80, ' ')) << where;
      EXPECT_EQ(con.col(), 0) << where;
    }
  }
  // While it waits, the cursor stands at column 0 of the next row.
  EXPECT_EQ(term.cursor_row(), 16);
  EXPECT_EQ(term.cursor_col(), 0);
}

// There is no row below 24, so the position goes back to column 0 of the same row. The echo
// replaces that row's first cell and leaves the text at column 10.
TEST_F(ConsoleTest, KeyWaitOnTheLastRowStaysOnTheScreen) {
  con.say({24, 10}, "last");
  term.push_key('z');
  con.key_wait();
  EXPECT_EQ(con.row(), 24);
  EXPECT_EQ(row(24).substr(0, 14), "z         last");
}

TEST_F(ConsoleTest, TerminationRequestInterruptsWaits) {
  struct Wait {
    const char* name;
    void (*run)(Console&);
  };
  const Wait waits[] = {
      {"inkey", [](Console& c) { c.inkey(); }},
      {"wait_key", [](Console& c) { c.wait_key(); }},
      {"key_wait", [](Console& c) { c.key_wait(); }},
      {"tone", [](Console& c) { c.tone(440, Ticks{2}); }},
      {"pause_steps", [](Console& c) { c.pause_steps(2); }},
  };
  for (const auto& w : waits) {
    HeadlessRig r;
    // A key is ready, so a read that looked for keys before the termination request would return
    // normally and fail the case.
    r.terminal.push_key('k');
    // The request is made before the wait starts, so each wait must look for it and not rely on
    // being interrupted while blocked.
    request_termination(SIGTERM);
    try {
      w.run(r.console);
      ADD_FAILURE() << w.name << " did not throw";
    } catch (const Interrupted& e) {
      EXPECT_EQ(e.signal, SIGTERM) << w.name;
    }
    clear_termination();
  }
}

// --- Speaker and time ---

TEST_F(ConsoleTest, TonesStartOnClockTicks) {
  // The console counts ticks from its start; a tone waits for the next one.
  rig.clock.advance(kTick / 3);
  // From a third of a tick the first tone starts at tick 1 and ends at 2. The second waits until 3
  // and lasts 4 ticks, to 7; the third starts at 8 and ends at 9. Fractions of a hertz are cut
  // off, so 523.9 becomes 523.
  con.tone(523.9, Ticks{1});
  con.tone(164.8, Ticks{4});
  con.tone(130, Ticks{1});
  ASSERT_EQ(rig.speaker.tones.size(), 3u);
  const auto& t = rig.speaker.tones;
  EXPECT_EQ(t[0].hz, 523);
  EXPECT_EQ(t[1].hz, 164);
  EXPECT_EQ(t[2].hz, 130);
  EXPECT_EQ(t[0].duration, kTick);
  EXPECT_EQ(t[1].duration, 4 * kTick);
  EXPECT_EQ(t[2].duration, kTick);
  const TimePoint start{};  // the fake clock starts at its epoch, where the console started
  EXPECT_EQ(t[0].start, start + kTick);
  // Each tone ends on a tick boundary, so the next one waits one more whole tick.
  EXPECT_EQ(t[1].start, start + 3 * kTick);
  EXPECT_EQ(t[2].start, start + 8 * kTick);
  EXPECT_EQ(rig.clock.now(), start + 9 * kTick);
}

TEST_F(ConsoleTest, ToneJustBeforeATickWaitsOnlyForIt) {
  // One nanosecond before tick 5 the tone starts at tick 5 itself. Standing exactly on a tick
  // would cost one more whole tick.
  rig.clock.advance(5 * kTick - 1ns);
  con.tone(320, Ticks{2});
  EXPECT_EQ(rig.speaker.tones.at(0).start, TimePoint{} + 5 * kTick);
}

TEST_F(ConsoleTest, LowAndOddTonesReachTheSpeakerWhole) {
  // The console cuts fractions but sets no lower limit, so what to do with inaudible or negative
  // pitches is left to the speaker. Only the tone of zero ticks is held back, which leaves two.
  con.tone(19.99, Ticks{1});
  con.tone(-5, Ticks{1});
  con.tone(440, Ticks{0});  // no ticks: no sound
  ASSERT_EQ(rig.speaker.tones.size(), 2u);
  EXPECT_EQ(rig.speaker.tones[0].hz, 19);
  EXPECT_EQ(rig.speaker.tones[1].hz, -5);
}

TEST_F(ConsoleTest, PauseStepsSleepsIdleSteps) {
  const TimePoint start = rig.clock.now();
  con.pause_steps(30);
  EXPECT_EQ(rig.clock.now() - start, 30 * kIdleStep);
  // Zero and negative counts return without moving the clock.
  con.pause_steps(0);
  con.pause_steps(-4);
  EXPECT_EQ(rig.clock.now() - start, 30 * kIdleStep);
}

// The speaker is told once, at the program's first wait of any kind, and never by drawing or
// presenting: a speaker that starts a helper thread then keeps that cost off the first frame.
TEST(ConsoleFirstWait, TellsTheSpeakerOnceAtTheFirstWait) {
  struct CountingSpeaker final : Speaker {
    void play(int, std::chrono::nanoseconds) override { ++tones; }
    void prepare() override {
      ++prepares;
      tones_before_prepare = tones;
    }
    int prepares = 0;
    int tones = 0;
    // Starts at -1 so that a speaker never prepared cannot be mistaken for one prepared before any
    // tone.
    int tones_before_prepare = -1;
  };
  const std::vector<std::pair<std::string, std::function<void(Console&)>>> waits = {
      {"pause_steps", [](Console& c) { c.pause_steps(3); }},
      {"tone", [](Console& c) { c.tone(440, Ticks{1}); }},
      {"wait_key", [](Console& c) { (void)c.wait_key(); }},
      {"inkey", [](Console& c) { (void)c.inkey(); }},
  };
  for (const auto& [name, wait] : waits) {
    SCOPED_TRACE(name);
    FakeClock clock;
    HeadlessTerminal terminal(clock);
    CountingSpeaker speaker;
    Console con(terminal, speaker, clock);
    con.say({1, 1}, "drawn");
    con.present();
    con.pause_steps(0);  // no pause: no wait
    EXPECT_EQ(speaker.prepares, 0);
    // Two keys cover the reading cases: one for the wait under test and one for the wait_key that
    // follows.
    terminal.push_keys({'a', 'b'});
    wait(con);
    EXPECT_EQ(speaker.prepares, 1);
    // In the tone case this proves the order: the speaker is prepared before it is asked to play.
    EXPECT_EQ(speaker.tones_before_prepare, 0);
    con.tone(440, Ticks{1});
    (void)con.wait_key();
    con.pause_steps(3);
    EXPECT_EQ(speaker.prepares, 1);
  }
}

// Pauses in a row keep to one schedule: the time spent drawing between two pauses is taken out
// of the second, so an animation's frames stay on the screen for their pause's steps each.
// Another wait in between, or drawing that took longer than the pause, starts afresh.
TEST_F(ConsoleTest, PausesInARowKeepToOneSchedule) {
  using namespace std::chrono_literals;
  const auto pause = 30 * kIdleStep;
  struct Case {
    std::string name;
    std::function<void()> between;         // what happens between the first pause and the second
    // A value of -1 marks the case whose gap depends on where the ticks fall; its second pause is
    // measured from its own start instead.
    std::chrono::nanoseconds second_ends;  // from the first pause's end
  };
  // Drawing for 3 ms fits in the schedule, so the second pause ends exactly one pause after the
  // first. Drawing for a whole pause uses the schedule up, so a full pause follows and the total
  // is two. A key read restarts the schedule even when it returns at once, which gives 3 ms plus a
  // full pause.
  const std::vector<Case> cases = {
      {"nothing", [] {}, pause},
      {"drawing that took 3 ms", [&] { rig.clock.advance(3ms); }, pause},
      {"drawing as long as the pause", [&] { rig.clock.advance(pause); }, 2 * pause},
      {"a key read without waiting",
       [&] {
         rig.clock.advance(3ms);
         (void)con.inkey();
       },
       3ms + pause},
      {"a key wait",
       [&] {
         term.push_key('x');
         rig.clock.advance(3ms);
         (void)con.wait_key();
       },
       3ms + pause},
      {"a tone", [&] { con.tone(440, Ticks{1}); }, std::chrono::nanoseconds{-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    con.tone(440, Ticks{1});  // a wait of another kind: the first pause below starts afresh
    con.pause_steps(30);
    const TimePoint first_end = rig.clock.now();
    c.between();
    const TimePoint second_from = rig.clock.now();
    con.pause_steps(30);
    if (c.second_ends.count() >= 0) {
      EXPECT_EQ(rig.clock.now() - first_end, c.second_ends);
    } else {
      EXPECT_EQ(rig.clock.now() - second_from, pause);
    }
  }
}

TEST_F(ConsoleTest, SecondsComeFromTheClock) {
  // This is 12:34:56.78 as seconds since midnight. Advancing the fake clock moves the time of day
  // with it, so 1.25 s later it reads 45298.03.
  rig.clock.set_time_of_day(45296.78);
  EXPECT_DOUBLE_EQ(con.seconds(), 45296.78);
  rig.clock.advance(1250ms);
  EXPECT_DOUBLE_EQ(con.seconds(), 45298.03);
}

// --- Screen mode and glyphs ---

TEST_F(ConsoleTest, SetModeBlanksTheScreenAndBringsBackStandardGlyphs) {
  con.set_color("w+/b");
  // The two bytes are codes 11 and 12, whose glyphs are replaced below. The cells keep the bytes,
  // and only the way they are shown changes.
  con.say({5, 5}, std::string("\x0B\x0C"));
  con.set_glyph(11, U'©');
  con.set_glyph(12, U' ');
  EXPECT_EQ(con.glyphs()[11], U'©');
  term.push_key(' ');
  con.wait_key();
  EXPECT_EQ(term.text(), std::string(5, '\n') + "     ©" + std::string(19, '\n'));

  con.set_mode();
  EXPECT_EQ(term.mode_resets(), 1);
  // Zero in the glyph table means that the code has no replacement and shows its standard glyph.
  EXPECT_EQ(con.glyphs()[11], 0U);
  // The blank cells are white on black although bright white on blue was set above, so the mode
  // change does not clear in the current colour.
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) ASSERT_EQ(con.screen().at(r, c), (Cell{' ', 0x07}));
  // The terminal is already blank with no wait in between, so set_mode itself brings the shown
  // screen up to date.
  EXPECT_EQ(term.text(), std::string(24, '\n'));
  EXPECT_EQ(term.shown().at(5, 5), (Cell{' ', 0x07}));
}

TEST_F(ConsoleTest, GlyphsLoadableAsksTheTerminal) {
  // The answer follows the terminal in both directions, so the console must ask each time and not
  // keep the first reply.
  term.glyphs_loadable_ = false;
  EXPECT_FALSE(con.glyphs_loadable());
  term.glyphs_loadable_ = true;
  EXPECT_TRUE(con.glyphs_loadable());
}

TEST_F(ConsoleTest, SnowSettingIsKept) {
  EXPECT_EQ(con.snow_setting(), 0);
  // The setting is handed out by reference, so callers assign through the call and the console
  // keeps the value.
  con.snow_setting() = 1;
  EXPECT_EQ(con.snow_setting(), 1);
}

}  // namespace
}  // namespace zt

namespace zt {
namespace {

TEST(SystemClock, SleepsUntilTheGivenTime) {
  SystemClock clock;
  const TimePoint start = clock.now();
  clock.sleep_until(start - std::chrono::seconds(1));  // in the past: returns at once
  const TimePoint until = clock.now() + std::chrono::milliseconds(5);
  clock.sleep_until(until);
  // Runs on real time, so only the lower bound is checked: the system may wake the program later
  // than asked, but not earlier.
  EXPECT_GE(clock.now(), until);
}

TEST(SystemClock, TimeOfDayInHundredths) {
  SystemClock clock;
  const double s = clock.seconds_since_midnight();
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 86401.0);  // a leap second may show as second 60
  // Times a hundred, the value must be a whole number. The small tolerance is for hundredths that
  // a double cannot hold exactly.
  EXPECT_NEAR(s * 100.0, std::round(s * 100.0), 1e-6);
}

}  // namespace
}  // namespace zt
