// SPDX-License-Identifier: MIT
// The default error handler: its box, its choices, Quit with the chain of calling routines, and
// Retry and Default leaving the caller's screen and state as they were.
#include <gtest/gtest.h>

#include <string>

#include "console/alert.h"
#include "console/menu.h"
#include "console/testing/headless.h"

namespace zt {
namespace {

// The column where `text` starts on a row of the screen, -1 when it is not there.
int column_of(const Screen& s, int row, std::string_view text) {
  for (int c = 0; c + static_cast<int>(text.size()) <= kCols; ++c) {
    bool match = true;
    for (std::size_t i = 0; i < text.size() && match; ++i)
      match = s.at(row, c + static_cast<int>(i)).ch == static_cast<unsigned char>(text[i]);
    if (match) return c;
  }
  return -1;
}

class AlertTest : public ::testing::Test {
 protected:
  // A busy screen with colours, a position, a hidden cursor and a menu's registered prompt.
  void SetUp() override {
    for (int r = 0; r < kRows; ++r) {
      con.set_color(r % 2 ? "gr+/r" : "w/b");
      con.say({r, 0}, std::string(80, static_cast<char>('a' + r)));
    }
    con.set_color("w+/b,b/w,r,g,gr");
    menu.prompt({3, 4}, "Waiting prompt");
    con.set_pos({7, 9});
    con.set_cursor(false);
    before_ = con.screen();
  }

  void expect_caller_state_intact() {
    EXPECT_EQ(con.screen(), before_);
    EXPECT_EQ(con.color(), "w+/b,b/w,r,g,gr");
    EXPECT_EQ(con.current_attribute(), 0x1F);
    EXPECT_EQ(con.row(), 7);
    EXPECT_EQ(con.col(), 9);
    EXPECT_FALSE(con.cursor_shown());
    // The caller's prompt is still registered, and the bar still stops at the ends.
    term.push_key(key::kUp);
    term.push_key(key::kEnter);
    int selection = 1;
    EXPECT_EQ(menu.menu_to(selection), 1);
  }

  HeadlessRig rig;
  Console& con = rig.console;
  HeadlessTerminal& term = rig.terminal;
  LightBarMenu menu{con};
  Screen before_;
};

TEST_F(AlertTest, ShowsTheDescriptionAndTheChoicesThatApply) {
  term.push_key(key::kEsc);
  try {
    alert_box(con, {"Cannot open ZUNKTRIV.dat: no such file", true, true});
    FAIL() << "no QuitProgram";
  } catch (const QuitProgram&) {
  }
  ASSERT_EQ(term.waits().size(), 1u);
  const std::string shown = term.waits_text(0);
  EXPECT_NE(shown.find("Cannot open ZUNKTRIV.dat: no such file"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" Quit    Retry    Default "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" Error "), std::string::npos) << shown;
  // The cursor is hidden while the box waits.
  EXPECT_FALSE(term.cursor_visible());
  // Bright white on red, the highlighted choice (Quit, the first) black on white.
  const Screen& s = term.waits()[0];
  const std::size_t text_row = 11;
  EXPECT_EQ(s.at(text_row, 21).ch, 'C');
  EXPECT_EQ(s.at(text_row, 21).attr, 0x4F);
  const int quit = column_of(s, 13, "Quit");
  const int retry = column_of(s, 13, "Retry");
  ASSERT_GE(quit, 0);
  ASSERT_GE(retry, 0);
  EXPECT_EQ(s.at(13, quit).attr, 0x70);
  EXPECT_EQ(s.at(13, retry).attr, 0x4F);
}

TEST_F(AlertTest, OffersOnlyWhatTheErrorAllows) {
  struct Case {
    bool retry, def;
    const char* row;
  };
  const Case cases[] = {{false, false, "║   Quit    ║"},
                        {true, false, "║  Quit    Retry  ║"},
                        {false, true, "║  Quit    Default  ║"}};
  for (const auto& c : cases) {
    HeadlessRig r;
    r.terminal.push_key(key::kEsc);
    EXPECT_THROW(alert_box(r.console, {"disk full", c.retry, c.def}), QuitProgram);
    const std::string shown = r.terminal.waits_text(0);
    EXPECT_NE(shown.find(c.row), std::string::npos) << c.row << "\n" << shown;
  }
}

TEST_F(AlertTest, QuitThrowsWithTheMessageAndTheRoutineChain) {
  Console::Routine outer(con, "ZUNKTRIV");
  Console::Routine inner(con, "OPEN_LIBRARY");
  EXPECT_EQ(con.routines(), (std::vector<std::string>{"ZUNKTRIV", "OPEN_LIBRARY"}));
  term.push_key(key::kEnter);  // the highlight starts on Quit
  try {
    alert_box(con, {"Cannot open ZUNKTRIV.dat", true, false});
    FAIL() << "no QuitProgram";
  } catch (const QuitProgram& q) {
    EXPECT_EQ(q.status, 1);
    EXPECT_EQ(q.message, "Cannot open ZUNKTRIV.dat\ncalled from OPEN_LIBRARY, ZUNKTRIV");
  }
  expect_caller_state_intact();
}

TEST_F(AlertTest, QuitByLetterAndWithoutRoutines) {
  term.push_keys({key::kDown, 'q'});
  try {
    alert_box(con, {"bad", true, true});
    FAIL() << "no QuitProgram";
  } catch (const QuitProgram& q) {
    EXPECT_EQ(q.message, "bad");
  }
}

TEST_F(AlertTest, RoutineScopesEndWithTheirBlock) {
  {
    Console::Routine r(con, "PLAY_ROUND");
    EXPECT_EQ(con.routines().size(), 1u);
  }
  EXPECT_TRUE(con.routines().empty());
}

TEST_F(AlertTest, RetryRestoresTheScreenAndState) {
  term.push_keys({key::kRight, key::kEnter});
  EXPECT_EQ(alert_box(con, {"Write error on ZUNKTRIV.dat", true, true}), ErrorChoice::Retry);
  // The box was on the screen while it waited, over the caller's text.
  EXPECT_NE(term.waits_text(0).find("Write error"), std::string::npos);
  expect_caller_state_intact();
}

TEST_F(AlertTest, DefaultByLetter) {
  term.push_key('d');
  EXPECT_EQ(alert_box(con, {"Write error", true, true}), ErrorChoice::Default);
  expect_caller_state_intact();
}

TEST_F(AlertTest, LongDescriptionsAreWrappedInsideTheScreen) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
  text += std::string(120, 'L');  // a word longer than a line is cut
  term.push_key('r');
  EXPECT_EQ(alert_box(con, {text, true, false}), ErrorChoice::Retry);
  const std::string shown = term.waits_text(0);
  EXPECT_NE(shown.find("word0 word1"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" Quit    Retry "), std::string::npos) << shown;
  expect_caller_state_intact();
}

TEST_F(AlertTest, ShownEvenInsideABufferedUpdate) {
  con.begin_update();
  con.say({0, 0}, "half drawn");
  term.push_key('r');
  EXPECT_EQ(alert_box(con, {"Read error", true, false}), ErrorChoice::Retry);
  EXPECT_NE(term.waits_text(0).find("Read error"), std::string::npos);
  EXPECT_TRUE(con.in_update());
  // After the box closes the terminal no longer shows it.
  EXPECT_EQ(term.text().find("Read error"), std::string::npos);
  con.end_update();
  EXPECT_EQ(row_text(term.shown(), 0).substr(0, 10), "half drawn");
}

}  // namespace
}  // namespace zt
