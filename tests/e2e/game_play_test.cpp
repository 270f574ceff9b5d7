// SPDX-License-Identifier: MIT
// The game program in the emulated terminal: a whole game from the category panel to the quit,
// and the notice for a terminal that does not answer the cursor position request.
#include <gtest/gtest.h>

#include "tests/e2e/game_e2e.h"

namespace zt::e2e {
namespace {

int count(std::string_view text, std::string_view what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

TEST(GameE2e, WholeGameRightWrongReportsAndQuit) {
  GameDir dir;
  write_questions(dir.file(), 5);
  Session s(game_in(dir));

  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  EXPECT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  EXPECT_EQ(s.cell(7, 31).text, "T");
  EXPECT_EQ(s.cell(7, 31).bg, Colour::indexed(248));  // "The First Seasons" on white
  EXPECT_EQ(s.cell(9, 32).fg, Colour::indexed(227));  // yellow on red
  EXPECT_EQ(s.cell(9, 32).bg, Colour::indexed(124));
  s.type("x");

  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  EXPECT_TRUE(s.wait_for_text("Z * U * N * K")) << s.describe();
  EXPECT_NE(s.row_text(2).find("v1.00 © 1990 Dale Pemberton"), std::string::npos) << s.describe();
  // The playing screen comes first, in one piece; the question follows when the round has drawn it.
  ASSERT_TRUE(s.wait_for_text("Question number")) << s.describe();
  EXPECT_NE(s.row_text(9).find("Question number"), std::string::npos) << s.describe();
  EXPECT_FALSE(s.cursor_visible());  // hidden while the answer menu runs
  // Answer A is highlighted: blue on white.
  EXPECT_EQ(s.cell(13, 36).bg, Colour::indexed(248)) << s.describe();
  EXPECT_EQ(s.cell(13, 36).fg, Colour::indexed(19));

  // A right answer ("c" picks Cherry by its first letter).
  s.type("c");
  ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
  EXPECT_EQ(s.cell(22, 22).text, "C");
  EXPECT_TRUE(s.cell(22, 22).blink);
  EXPECT_EQ(s.cell(22, 22).fg, Colour::indexed(227));
  EXPECT_EQ(s.cell(22, 17).text, "☻");
  // Only Space goes on.
  s.press(VTERM_KEY_ENTER);
  s.type("q");
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();

  // A wrong answer.
  s.type("a");
  ASSERT_TRUE(s.wait_for_text("WRONG")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();

  // Esc: the question goes back, and the report shows the totals.
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("You answered 1 out of 2 correctly")) << s.describe();
  EXPECT_TRUE(s.wait_for_text("Less than 20 questions doesn't rate a rank.")) << s.describe();
  EXPECT_NE(s.row_text(22).find("Space to continue     Q to quit game"), std::string::npos);
  EXPECT_EQ(s.cell(13, 35).text, "C");  // "Civilian" in bright white on red
  EXPECT_EQ(s.cell(13, 35).bg, Colour::indexed(124));
  const std::string first_report = s.screen_text();

  // Space, then Esc at once: the same report again.
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("You answered 1 out of 2 correctly")) << s.describe();
  EXPECT_TRUE(s.wait_until([&] { return s.screen_text() == first_report; })) << s.describe();
  ASSERT_TRUE(s.running());

  s.type("Q");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0) << status->str();
  EXPECT_TRUE(s.stderr_text().empty()) << s.stderr_text();

  // The terminal is given back as it was.
  EXPECT_TRUE(s.modes_as_initial());
  EXPECT_TRUE(s.cursor_visible());
  EXPECT_FALSE(s.alt_screen());
  EXPECT_TRUE(s.pen_is_default());

  // The file is locked again; the two answered questions are marked, the withdrawn ones not.
  const std::string bytes = bytes_of(dir.file());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFD);
  const std::string marks = marks_of(dir.file());
  EXPECT_EQ(marks.size(), 5u) << marks;
  EXPECT_EQ(count(marks, "Y"), 2) << marks;
}

TEST(GameE2e, SilentTerminalGetsTheNoticeAndTheFileIsUntouched) {
  GameDir dir;
  write_questions(dir.file(), 3);
  const std::string before = bytes_of(dir.file());
  Options o = game_in(dir);
  o.answer_queries = false;
  Session s(o);

  ASSERT_TRUE(s.wait_for_text("ANSI.SYS must be loaded by CONFIG.SYS in")) << s.describe();
  EXPECT_TRUE(s.wait_for_text(" order for Zunk Trivia to work properly.")) << s.describe();
  EXPECT_TRUE(s.wait_for_text("    Press any key to return to DOS.")) << s.describe();
  EXPECT_NE(s.row_text(12).find("ANSI.SYS"), std::string::npos);
  EXPECT_EQ(s.cell(12, 20).text, "A");
  s.type("x");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_NE(status->code, 0) << status->str();
  EXPECT_TRUE(s.modes_as_initial());
  EXPECT_EQ(bytes_of(dir.file()), before);
}

TEST(GameE2e, TheFileNamedOnTheCommandLineIsPlayedAndZunktrivDatIsLeftAlone) {
  GameDir dir;
  write_questions(dir.file(), 2);
  const std::string other = dir.TempDir::file("my quiz.tab");
  write_questions(other, 2);
  const std::string before = bytes_of(dir.file());
  Options o = game_in(dir);
  o.argv.push_back(other);
  Session s(o);
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.type("c");
  ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text(" out of 1 correctly")) << s.describe();
  s.type("q");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(s.stderr_text(), "");
  EXPECT_EQ(static_cast<uint8_t>(bytes_of(other)[0]), 0xFD);
  EXPECT_EQ(count(marks_of(other), "Y"), 1) << marks_of(other);
  EXPECT_EQ(bytes_of(dir.file()), before);
}

TEST(GameE2e, QuitInTheAlertBoxEndsWithTheMessageAndLeavesTheFileAsItWas) {
  GameDir dir;
  // Locked like a question file between sessions, but no table behind the lock byte.
  const std::string junk =
      "\xFD"
      "not a question file";
  std::ofstream(dir.file(), std::ios::binary) << junk;
  Session s(game_in(dir));
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(" Quit ")) << s.describe();
  s.press(VTERM_KEY_ENTER);  // Quit is the first choice
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 1) << status->str();
  EXPECT_NE(s.stderr_text().find("ZUNKTRIV.dat"), std::string::npos) << s.stderr_text();
  EXPECT_TRUE(s.modes_as_initial());
  EXPECT_EQ(bytes_of(dir.file()), junk);
}

}  // namespace
}  // namespace zt::e2e
