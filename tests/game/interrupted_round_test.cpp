// SPDX-License-Identifier: MIT
// A request to end (a signal, the terminal going away) that arrives while the game works on the
// question file between two waits: no question the player never saw is marked as asked.
#include <csignal>
#include <cstring>
#include <iostream>

#include "game/zunktriv.h"
#include "game_fixture.h"

namespace zt {
namespace {

using testing::GameRig;
using testing::Question;

constexpr std::string_view kQuestion = "Which fruit is red?";

// Raises a termination request as soon as a presented frame shows `trigger` (when given): a
// signal that arrives while the game goes on working after showing it. Like the real terminal,
// it shows nothing more once a request is pending. Keeps every frame that shows the question.
class SignalOnFrame final : public Terminal {
 public:
  SignalOnFrame(testing::ScriptTerminal& inner, std::optional<std::string> trigger, int signo)
      : inner_(inner), trigger_(std::move(trigger)), signo_(signo) {}

  void present(const Frame& frame) override {
    if (pending_termination() != 0) return;
    inner_.present(frame);
    count_frame_shown();
    if (inner_.frames().back().find(kQuestion) != std::string::npos) {
      question_frames.push_back(Shown{frame.screen, frame.cursor_visible});
    }
    if (trigger_ && !fired_ && inner_.frames().back().find(*trigger_) != std::string::npos) {
      fired_ = true;
      request_termination(signo_);
    }
  }
  // A frame as it was presented (a Frame refers to the console's live screen).
  struct Shown {
    Screen screen;
    bool cursor_visible;
  };
  std::vector<Shown> question_frames;
  std::optional<int> read_key(std::optional<Millis> timeout) override {
    return inner_.read_key(timeout);
  }
  void discard_input() override { inner_.discard_input(); }
  bool is_terminal() const override { return inner_.is_terminal(); }
  void write_raw(std::string_view bytes) override { inner_.write_raw(bytes); }
  bool input_within(Millis timeout) override { return inner_.input_within(timeout); }
  bool glyphs_loadable() const override { return inner_.glyphs_loadable(); }
  void reset_mode() override { inner_.reset_mode(); }
  bool fired() const { return fired_; }

 private:
  testing::ScriptTerminal& inner_;
  std::optional<std::string> trigger_;
  int signo_;
  bool fired_ = false;
};

struct Case {
  const char* name;
  const char* trigger;  // the signal comes once a frame shows this
  const char* viewed;   // VIEWED of every question before the game
  const char* marks;    // and after it
  bool untouched;       // the file must be exactly as before
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class InterruptedRound : public ::testing::TestWithParam<Case> {};

TEST_P(InterruptedRound, NoQuestionIsMarkedThatWasNeverShown) {
  const Case& c = GetParam();
  GameRig rig;
  std::vector<Question> qs;
  for (const char v : std::string(c.viewed)) {
    Question q{std::string(kQuestion), "Apple", "Banana", "Cherry", "Date", "C", "1",
               std::string(1, v)};
    qs.push_back(q);
  }
  testing::write_question_file(rig.file, qs);
  const std::string before = testing::file_bytes(rig.file);
  SignalOnFrame terminal(rig.terminal, c.trigger, SIGTERM);
  Console console(terminal, rig.speaker, rig.clock);
  Session session(console);
  session.file_name = rig.file;
  // The key that leaves the category panel; a key for any later wait would be read only if the
  // request were not honoured.
  rig.terminal.keys({' ', key::kEnter, ' ', key::kEsc});
  CopyrightState copyright;
  EXPECT_EQ(ZUNKTRIV(session, copyright), 128 + SIGTERM);
  EXPECT_TRUE(terminal.fired()) << "no frame showed " << c.trigger;
  for (const std::string& frame : rig.terminal.frames()) {
    EXPECT_EQ(frame.find(kQuestion), std::string::npos) << "a question was shown:\n" << frame;
  }
  EXPECT_EQ(testing::first_byte(rig.file), 0xFD);
  EXPECT_EQ(testing::viewed_marks(rig.file), c.marks);
  if (c.untouched) {
    EXPECT_TRUE(testing::file_bytes(rig.file) == before) << "the file changed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, InterruptedRound,
    ::testing::Values(
        // Honoured before the first draw: nothing is written to the file at all.
        Case{"while_the_file_is_read", "Selecting Questions.....", "NYN", "NYN", true},
        // The reset runs to its end; the question drawn after it is given back.
        Case{"while_the_marks_are_reset", "Resetting Data Library.....", "YYY", "NNN", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A request that arrives just after the question reached the terminal (the player may have it on
// screen) leaves the question asked; the game ends at the menu's wait.
TEST(InterruptedRound, AQuestionOnScreenBeforeTheRequestStaysAsked) {
  GameRig rig;
  const Question q{std::string(kQuestion), "Apple", "Banana", "Cherry", "Date", "C", "1", "N"};
  testing::write_question_file(rig.file, {q});
  SignalOnFrame terminal(rig.terminal, std::string(kQuestion), SIGTERM);
  Console console(terminal, rig.speaker, rig.clock);
  Session session(console);
  session.file_name = rig.file;
  rig.terminal.keys({' ', key::kEnter, ' ', key::kEsc});
  CopyrightState copyright;
  EXPECT_EQ(ZUNKTRIV(session, copyright), 128 + SIGTERM);
  ASSERT_TRUE(terminal.fired());
  EXPECT_EQ(testing::first_byte(rig.file), 0xFD);
  EXPECT_EQ(testing::viewed_marks(rig.file), "Y");
}

// A reset of a large file stops within a few thousand records of a request to end, rather than
// marking every record of the file first: the first records are unmarked, the others keep
// their marks, and the file is locked again as on any other request.
TEST(InterruptedRound, ALongResetStopsWithinAFewThousandRecords) {
  GameRig rig;
  constexpr std::size_t kRecords = 20000;
  std::vector<Question> qs(kRecords, Question{std::string(kQuestion), "Apple", "Banana", "Cherry",
                                              "Date", "C", "1", "Y"});
  testing::write_question_file(rig.file, qs);
  SignalOnFrame terminal(rig.terminal, std::string("Resetting Data Library....."), SIGTERM);
  Console console(terminal, rig.speaker, rig.clock);
  Session session(console);
  session.file_name = rig.file;
  rig.terminal.keys({' ', key::kEnter});
  CopyrightState copyright;
  EXPECT_EQ(ZUNKTRIV(session, copyright), 128 + SIGTERM);
  ASSERT_TRUE(terminal.fired());
  EXPECT_EQ(testing::first_byte(rig.file), 0xFD);
  const std::string marks = testing::viewed_marks(rig.file);
  ASSERT_EQ(marks.size(), kRecords) << marks.substr(0, 80);
  const std::size_t reset = marks.find_first_not_of('N');
  ASSERT_NE(reset, std::string::npos) << "the reset ran to its end";
  EXPECT_EQ(marks.find_first_not_of('Y', reset), std::string::npos)
      << "marks " << marks.substr(0, 80) << "...";
  EXPECT_LE(reset, 4096u);
  std::cout << "the reset stopped after " << reset << " of " << kRecords << " records" << std::endl;
}

// The round shows its question before the menu runs, so that a request to end can still give
// it back; that frame is the menu's own first frame, with no other one before it: no frame shows
// the question with the cursor on or without the highlight on answer A.
TEST(InterruptedRound, TheQuestionIsShownOnlyAsTheMenuShowsIt) {
  GameRig rig;
  testing::write_question_file(rig.file, {Question{std::string(kQuestion), "Apple", "Banana",
                                                   "Cherry", "Date", "C", "1", "N"}});
  SignalOnFrame terminal(rig.terminal, std::nullopt, 0);
  Console console(terminal, rig.speaker, rig.clock);
  Session session(console);
  session.file_name = rig.file;
  rig.terminal.keys({' ', key::kEsc});
  CopyrightState copyright;
  EXPECT_EQ(ZUNKTRIV(session, copyright), kExitPlayed);
  ASSERT_FALSE(terminal.question_frames.empty());
  const uint8_t highlight = testing::attr("b/w");
  for (const SignalOnFrame::Shown& f : terminal.question_frames) {
    EXPECT_FALSE(f.cursor_visible);
    EXPECT_EQ(f.screen.at(13, 34).attr, highlight) << "answer A";
    EXPECT_EQ(f.screen.at(15, 34).attr, testing::attr("w+/b")) << "answer B";
    EXPECT_EQ(std::memcmp(&f.screen, &terminal.question_frames.front().screen, sizeof f.screen), 0)
        << "the question was shown in more than one form";
  }
  EXPECT_EQ(testing::viewed_marks(rig.file), "N");
}

}  // namespace
}  // namespace zt
