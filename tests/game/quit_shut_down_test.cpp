// SPDX-License-Identifier: MIT
// Quit in an alert box raised in the middle of a game (a write to the question file that
// failed): the game still runs its shut-down before it ends, so the question of the round in
// flight is given back where the file can still be written and the file is locked again, and
// the shut-down itself offers no second alert box.
//
// The writes fail for real: a game runs in a child process whose file-size limit comes down to
// one byte at a chosen key wait (with SIGXFSZ ignored, a write beyond the limit fails with
// EFBIG; the lock byte at offset 0 still fits), and may go up again at a later one.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>

#include "game/zunktriv.h"
#include "game_fixture.h"

namespace zt {
namespace {

using testing::Question;

// A script terminal that runs `hook` with the number of each blocking key wait (0 for the
// first) before the key is read.
class HookedScript final : public Terminal {
 public:
  HookedScript(testing::ScriptTerminal& inner, std::function<void(int)> hook)
      : inner_(inner), hook_(std::move(hook)) {}
  void present(const Frame& frame) override { inner_.present(frame); }
  std::optional<int> read_key(std::optional<Millis> timeout) override {
    if (!timeout) hook_(waits_++);
    return inner_.read_key(timeout);
  }
  void discard_input() override { inner_.discard_input(); }
  bool is_terminal() const override { return inner_.is_terminal(); }
  void write_raw(std::string_view bytes) override { inner_.write_raw(bytes); }
  bool input_within(Millis timeout) override { return inner_.input_within(timeout); }
  bool glyphs_loadable() const override { return inner_.glyphs_loadable(); }
  void reset_mode() override { inner_.reset_mode(); }
  int waits() const { return waits_; }

 private:
  testing::ScriptTerminal& inner_;
  std::function<void(int)> hook_;
  int waits_ = 0;
};

struct Case {
  const char* name;
  std::vector<int> keys;
  int limit_at;   // the limit comes down at this key wait
  int lifted_at;  // and goes up again at this one (-1: never)
  int waits;      // blocking key waits in the whole game: no second alert box
  int marked;     // records marked asked afterwards
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// What the game in the child came to.
struct Outcome {
  int status = -1;  // Quit's status, or the exit status of a game that ended otherwise
  int waits = -1;
  std::string message;
};

Outcome play_in_child(const std::string& file, const Case& c) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("no pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(out[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    Outcome o;
    {
      FakeClock clock;
      RecordingSpeaker speaker{clock};
      testing::ScriptTerminal script{clock};
      HookedScript terminal(script, [&](int wait) {
        rlimit lim = unlimited;
        if (wait == c.limit_at) lim.rlim_cur = 1;
        if (wait == c.limit_at || wait == c.lifted_at) ::setrlimit(RLIMIT_FSIZE, &lim);
      });
      for (const int k : c.keys) script.keys({k});
      Console console(terminal, speaker, clock);
      Session session(console);
      session.file_name = file;
      CopyrightState copyright;
      try {
        o.status = ZUNKTRIV(session, copyright);
      } catch (const QuitProgram& quit) {
        o.status = quit.status;
        o.message = quit.message;
      } catch (...) {
        o.message = "the game ended with an unexpected exception";
      }
      o.waits = terminal.waits();
    }
    std::ostringstream report;
    report << o.status << '\n' << o.waits << '\n' << o.message;
    const std::string bytes = report.str();
    [[maybe_unused]] const ssize_t n = ::write(out[1], bytes.data(), bytes.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Outcome o;
  std::istringstream in(text);
  in >> o.status >> o.waits;
  in.get();
  std::getline(in, o.message, '\0');
  return o;
}

class QuitMidGame : public ::testing::TestWithParam<Case> {};

TEST_P(QuitMidGame, GivesTheQuestionBackAndLocksTheFile) {
  const Case& c = GetParam();
  testing::GameRig rig;
  std::vector<Question> qs;
  for (int i = 1; i <= 3; ++i) {
    qs.push_back(
        {"Question " + std::to_string(i), "Apple", "Banana", "Cherry", "Date", "C", "1", "N"});
  }
  testing::write_question_file(rig.file, qs);

  const Outcome o = play_in_child(rig.file, c);
  EXPECT_EQ(o.status, 1) << o.message;
  EXPECT_NE(o.message.find("File too large"), std::string::npos) << o.message;
  EXPECT_EQ(o.waits, c.waits) << "an alert box came again during the shut-down";
  EXPECT_EQ(testing::first_byte(rig.file), 0xFD) << "the file was left unlocked";
  const std::string marks = testing::viewed_marks(rig.file);
  EXPECT_EQ(static_cast<int>(std::count(marks.begin(), marks.end(), 'Y')), c.marked)
      << "marks " << marks;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, QuitMidGame,
    ::testing::Values(
        // The mark of the first draw cannot be written: Quit; nothing is marked.
        Case{"mark_write_fails", {' ', key::kEnter}, 0, -1, 2, 0},
        // Esc cannot give the question back; the disk has room again when the player quits, so
        // the shut-down gives it back.
        Case{"give_back_fails_then_works", {' ', key::kEsc, key::kEnter}, 1, 2, 3, 0},
        // Esc cannot give the question back, nor can the shut-down: it stays marked, and the
        // file is locked all the same.
        Case{"give_back_keeps_failing", {' ', key::kEsc, key::kEnter}, 1, -1, 3, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zt
