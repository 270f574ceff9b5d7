// SPDX-License-Identifier: MIT
// Ending the game from outside: termination signals and a terminal that goes away during play
// run the normal shut-down, so the question file ends locked with its marks, and the terminal
// is given back.
#include <csignal>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/game_e2e.h"

namespace zt::e2e {
namespace {

// Starts a game and brings it to the first question.
void to_first_question(Session& s) {
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  // The whole question, answer D included: the round keeps a question that reached the screen,
  // and gives back one whose frame a request came before.
  ASSERT_TRUE(s.wait_until([&] {
    return s.screen_text().find("Question number") != std::string::npos &&
           s.row_text(19).find("Date") != std::string::npos;
  })) << s.describe();
}

void expect_locked_with_one_mark(const GameDir& dir) {
  const std::string bytes = bytes_of(dir.file());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFD);
  const std::string marks = marks_of(dir.file());
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 'Y'), 1) << marks;
}

// A request to end: a signal sent to the game, or a key of the terminal that sends one.
struct Request {
  int signo;
  const char* key = nullptr;  // typed instead of sending the signal
};

TEST(GameSignalE2e, TerminationSignalsDuringAQuestionShutDownNormally) {
  const Request requests[] = {
      {SIGHUP},  {SIGTERM}, {SIGINT},  {SIGQUIT},   {SIGQUIT, "\x1c"},  // Ctrl-\ on the keyboard
      {SIGUSR1}, {SIGUSR2}, {SIGALRM}, {SIGVTALRM}, {SIGPROF},
  };
  for (const Request& r : requests) {
    const int signo = r.signo;
    SCOPED_TRACE(std::string(strsignal(signo)) + (r.key ? " from the keyboard" : ""));
    GameDir dir;
    write_questions(dir.file(), 4);
    Session s(game_in(dir));
    to_first_question(s);
    if (r.key) {
      s.send(r.key);
    } else {
      s.signal(signo);
    }
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s.describe();
    EXPECT_EQ(status->code, 128 + signo) << status->str();
    EXPECT_TRUE(s.modes_as_initial());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_FALSE(s.alt_screen());
    // The question on the screen was drawn, so it stays marked as asked.
    expect_locked_with_one_mark(dir);
  }
}

// A write to a pipe nobody reads or past the file size limit fails and is reported where it
// happens; the signal that comes with it, sent on its own, changes nothing.
TEST(GameSignalE2e, SigpipeAndSigxfszDuringAQuestionAreIgnored) {
  for (int signo : {SIGPIPE, SIGXFSZ}) {
    SCOPED_TRACE(strsignal(signo));
    GameDir dir;
    write_questions(dir.file(), 4);
    Session s(game_in(dir));
    to_first_question(s);
    s.signal(signo);
    s.type("c");  // taken after the signal
    ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
    s.type(" ");
    ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
    s.press(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.wait_for_text("You answered 1 out of 1 correctly")) << s.describe();
    s.type("q");
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s.describe();
    EXPECT_EQ(status->signal, 0) << status->str();
    EXPECT_EQ(status->code, 0) << status->str();
    EXPECT_TRUE(s.modes_as_initial());
    expect_locked_with_one_mark(dir);
  }
}

TEST(GameSignalE2e, SignalAtTheReportKeepsTheAnsweredQuestion) {
  GameDir dir;
  write_questions(dir.file(), 4);
  Session s(game_in(dir));
  to_first_question(s);
  s.type("c");
  ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("You answered 1 out of 1 correctly")) << s.describe();
  s.signal(SIGTERM);
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 128 + SIGTERM);
  expect_locked_with_one_mark(dir);
}

TEST(GameSignalE2e, TerminalClosedDuringAQuestion) {
  GameDir dir;
  write_questions(dir.file(), 4);
  Session s(game_in(dir));
  to_first_question(s);
  s.hang_up();
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 128 + SIGHUP) << status->str();
  expect_locked_with_one_mark(dir);
}

TEST(GameSignalE2e, SignalAtTheCategoryPanelLeavesTheFileAlone) {
  GameDir dir;
  write_questions(dir.file(), 2);
  const std::string before = bytes_of(dir.file());
  Session s(game_in(dir));
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.signal(SIGINT);
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 128 + SIGINT);
  EXPECT_TRUE(s.modes_as_initial());
  EXPECT_EQ(bytes_of(dir.file()), before);
}

TEST(GameSignalE2e, SigkillLosesNoMarkOfAnEarlierRound) {
  GameDir dir;
  write_questions(dir.file(), 4);
  Session s(game_in(dir));
  to_first_question(s);
  s.type("a");
  ASSERT_TRUE(s.wait_for_text("WRONG")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.signal(SIGKILL);
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->signal, SIGKILL);
  // Both drawn questions are marked in the file; it is left unlocked (nothing ran after the kill).
  const std::string marks = marks_of(dir.file());
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 'Y'), 2) << marks;
}

}  // namespace
}  // namespace zt::e2e
