// A request to end (a signal, the terminal going away) that arrives while the game works on the
// question file between two waits: no question the player never saw is marked as asked.
#include <csignal>

#include "game/zunktriv.h"
#include "game_fixture.h"

namespace zt {
namespace {

using testing::GameRig;
using testing::Question;

// Raises a termination request as soon as a presented frame shows `trigger`: a signal that
// arrives while the game goes on working after showing it. Like the real terminal, it shows
// nothing more once a request is pending.
class SignalOnFrame final : public Terminal {
 public:
  SignalOnFrame(testing::ScriptTerminal& inner, std::string trigger, int signo)
      : inner_(inner), trigger_(std::move(trigger)), signo_(signo) {}

  void present(const Frame& frame) override {
    if (pending_termination() != 0) return;
    inner_.present(frame);
    if (!fired_ && inner_.frames().back().find(trigger_) != std::string::npos) {
      fired_ = true;
      request_termination(signo_);
    }
  }
  std::optional<int> read_key(std::optional<Millis> timeout) override { return inner_.read_key(timeout); }
  void discard_input() override { inner_.discard_input(); }
  bool is_terminal() const override { return inner_.is_terminal(); }
  void write_raw(std::string_view bytes) override { inner_.write_raw(bytes); }
  bool input_within(Millis timeout) override { return inner_.input_within(timeout); }
  bool glyphs_loadable() const override { return inner_.glyphs_loadable(); }
  void reset_mode() override { inner_.reset_mode(); }
  bool fired() const { return fired_; }

 private:
  testing::ScriptTerminal& inner_;
  std::string trigger_;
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

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InterruptedRound : public ::testing::TestWithParam<Case> {};

TEST_P(InterruptedRound, NoQuestionIsMarkedThatWasNeverShown) {
  const Case& c = GetParam();
  GameRig rig;
  std::vector<Question> qs;
  for (const char v : std::string(c.viewed)) {
    Question q{"Which fruit is red?", "Apple", "Banana", "Cherry", "Date", "C", "1", std::string(1, v)};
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
    EXPECT_EQ(frame.find("Which fruit is red?"), std::string::npos) << "a question was shown:\n" << frame;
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

}  // namespace
}  // namespace zt
