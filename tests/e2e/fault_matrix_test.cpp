// SPDX-License-Identifier: MIT
// The fault matrix: the real game in the emulated terminal, ended from outside in every state of
// a session, by every kind of termination signal (Ctrl-\ on the keyboard among them) and by its
// terminal going away; SIGKILL at random points of a scripted session; standard input at end
// of file or no terminal at all; and a terminal that cannot be set up.
//
// After each end the question file is checked against what the screens showed: it is a valid
// table, locked again when the game ran its shut-down, and its marks are exactly the questions
// that were shown and not given back (with SIGKILL, the question of the round in flight may
// differ). Nothing else in the file changes.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>  // posix_openpt
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "questions/question_file.h"
#include "tests/e2e/reliability_e2e.h"

namespace zt::e2e {
namespace {

using rel::set_text;
using rel::table_state;
using rel::TableState;

// --- The matrix: five states of a session by eight ways to end it from outside ---

enum class State { CategoryPanel, PlayingScreen, QuestionShown, AnswerJudged, ScoreReport };
enum class Fault {
  Sigint,
  Sigterm,
  Sighup,
  Sigquit,
  CtrlBackslash,
  Sigusr1,
  Sigalrm,
  TerminalClosed
};

const char* name_of(State s) {
  switch (s) {
    case State::CategoryPanel:
      return "CategoryPanel";
    case State::PlayingScreen:
      return "PlayingScreen";
    case State::QuestionShown:
      return "QuestionShown";
    case State::AnswerJudged:
      return "AnswerJudged";
    case State::ScoreReport:
      return "ScoreReport";
  }
  return "?";
}

const char* name_of(Fault f) {
  switch (f) {
    case Fault::Sigint:
      return "SIGINT";
    case Fault::Sigterm:
      return "SIGTERM";
    case Fault::Sighup:
      return "SIGHUP";
    case Fault::Sigquit:
      return "SIGQUIT";
    case Fault::CtrlBackslash:
      return "CtrlBackslash";
    case Fault::Sigusr1:
      return "SIGUSR1";
    case Fault::Sigalrm:
      return "SIGALRM";
    case Fault::TerminalClosed:
      return "TerminalClosed";
  }
  return "?";
}

int signal_of(Fault f) {
  switch (f) {
    case Fault::Sigint:
      return SIGINT;
    case Fault::Sigterm:
      return SIGTERM;
    case Fault::Sighup:
    case Fault::TerminalClosed:
      return SIGHUP;  // a terminal that goes away is a hang-up
    case Fault::Sigquit:
    case Fault::CtrlBackslash:
      return SIGQUIT;  // the terminal sends it for the key
    case Fault::Sigusr1:
      return SIGUSR1;
    case Fault::Sigalrm:
      return SIGALRM;
  }
  return 0;
}

// The playing-screen state: after the category panel, the playing screen is drawn and the game
// goes on to the first question without waiting for anything. It stays there for a visible
// moment when the first draw must start the cycle again: with every question of a large file
// asked, the game marks them all unasked behind "Resetting Data Library....." on the playing
// screen. The state is caught by that screen; a request to end stops the reset within a few
// thousand records.
constexpr int kLargeLibrary = 100000;
constexpr int kSmallLibrary = 6;

// What the test saw on the screens on the way to a state.
struct Seen {
  std::set<int> kept;   // questions shown and not given back
  std::set<int> shown;  // every question shown
};

// Brings the game to `state`.
Seen reach(Session& s, State state) {
  Seen seen;
  std::set<int>& kept = seen.kept;
  EXPECT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  if (state == State::CategoryPanel) return seen;
  s.type(" ");
  if (state == State::PlayingScreen) {
    EXPECT_TRUE(s.wait_until([&] {
      return s.row_text(0).find("Z * U * N * K") != std::string::npos &&
             s.row_text(22).find(kKeyHelp) != std::string::npos &&
             s.row_text(14).find("Resetting Data Library.....") != std::string::npos;
    })) << s.describe();
    return seen;
  }
  const std::optional<int> q1 = rel::wait_question(s);
  EXPECT_TRUE(q1) << s.describe();
  if (!q1) return seen;
  kept.insert(*q1);
  seen.shown.insert(*q1);
  if (state == State::QuestionShown) return seen;
  s.type("c");
  EXPECT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
  if (state == State::AnswerJudged) return seen;
  // Two answered questions and a third given back with Esc.
  s.type(" ");
  const std::optional<int> q2 = rel::wait_question(s, q1);
  EXPECT_TRUE(q2) << s.describe();
  if (!q2) return seen;
  kept.insert(*q2);
  seen.shown.insert(*q2);
  s.type("a");
  EXPECT_TRUE(s.wait_for_text("WRONG")) << s.describe();
  s.type(" ");
  const std::optional<int> q3 = rel::wait_question(s, q2);
  EXPECT_TRUE(q3) << s.describe();
  if (q3) seen.shown.insert(*q3);
  s.press(VTERM_KEY_ESCAPE);
  EXPECT_TRUE(s.wait_for_text("You answered 1 out of 2 correctly")) << s.describe();
  return seen;
}

void PrintTo(State s, std::ostream* os) {
  *os << name_of(s);
}
void PrintTo(Fault f, std::ostream* os) {
  *os << name_of(f);
}

using MatrixCase = std::tuple<State, Fault>;

class FaultMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrix, EndsWithItsStatusAndLeavesFileAndTerminalSound) {
  const auto [state, fault] = GetParam();
  const int signo = signal_of(fault);
  GameDir dir;
  const std::string before =
      state == State::PlayingScreen
          ? rel::table_bytes(rel::question_fields(), rel::questions_marked("Y", kLargeLibrary))
          : rel::locked_questions(kSmallLibrary);
  rel::write_file(dir.file(), before);

  Options o = game_in(dir);
  if (state == State::PlayingScreen) {
    // The reset writes a window of records at a time and is over in some 10 ms here; each write
    // made 2 ms slower, as on a slow disk, keeps it on the screen long enough to be caught.
    o.env["LD_PRELOAD"] = build_path("lib/tty_fault_shim.so");
    o.env["ZT_SLOW_PWRITE_US"] = "2000";
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  }
  Session s(o);
  const Seen seen = reach(s, state);
  if (HasFailure()) return;
  ASSERT_TRUE(s.running()) << s.describe();
  if (fault == Fault::TerminalClosed) {
    s.hang_up();
  } else if (fault == Fault::CtrlBackslash) {
    s.send("\x1c");
  } else {
    s.signal(signo);
  }
  const auto status = s.wait_for_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->signal, 0) << status->str();
  EXPECT_EQ(status->code, 128 + signo) << status->str();
  EXPECT_EQ(s.stderr_text(), "");
  if (fault != Fault::TerminalClosed) {
    EXPECT_EQ(rel::terminal_not_restored(s), "");
  }
  // Every question that reached the terminal in a run of glyphs, whether or not the test saw it
  // on a screen (a question drawn over another one may reach it only in part).
  const std::set<int> in_output = rel::ids_in(s.output());
  const std::string after = testing::read_bytes(dir.file());

  if (state == State::CategoryPanel) {
    // The category panel comes before the unlock: the file is exactly as it was.
    EXPECT_TRUE(after == before) << "was " << rel::describe_bytes(before) << ", now "
                                 << rel::describe_bytes(after);
    return;
  }
  if (state == State::PlayingScreen) {
    // No question reached the screen: the request came during the reset.
    EXPECT_EQ(set_text(in_output), "{}") << "the state was not caught: a question was shown";
  }
  EXPECT_EQ(rel::change_outside_marks(before, after), "");
  const TableState t = table_state(dir.file());
  ASSERT_TRUE(t.opened) << t.error;
  EXPECT_EQ(t.first_byte, QuestionFile::kLockValue);
  EXPECT_EQ(t.records, static_cast<std::uint32_t>(state == State::PlayingScreen ? kLargeLibrary
                                                                                : kSmallLibrary));
  if (state == State::PlayingScreen) {
    // The request stops the reset where it has come to (or it ends first, and the question drawn
    // after it is given back): the first records are unmarked, the rest still marked as before.
    const std::size_t reset = std::min(t.marks.find_first_not_of('N'), t.marks.size());
    EXPECT_EQ(t.marks.find_first_not_of('Y', reset), std::string::npos)
        << "not a reset stopped after record " << reset << ": marks " << t.marks.substr(0, 80)
        << "...";
    std::cout << name_of(fault) << " stopped the reset after " << reset << " of " << kLargeLibrary
              << " records" << std::endl;
  } else {
    EXPECT_EQ(set_text(t.marked), set_text(seen.kept)) << "marks " << t.marks.substr(0, 80);
  }
  // No question was drawn behind the player's back.
  for (const int id : in_output)
    EXPECT_EQ(seen.shown.count(id), 1u) << "question " << id << " was never seen";
}

INSTANTIATE_TEST_SUITE_P(
    StatesByFaults, FaultMatrix,
    ::testing::Combine(::testing::Values(State::CategoryPanel, State::PlayingScreen,
                                         State::QuestionShown, State::AnswerJudged,
                                         State::ScoreReport),
                       ::testing::Values(Fault::Sigint, Fault::Sigterm, Fault::Sighup,
                                         Fault::Sigquit, Fault::CtrlBackslash, Fault::Sigusr1,
                                         Fault::Sigalrm, Fault::TerminalClosed)),
    [](const auto& param_info) {
      return std::string(name_of(std::get<0>(param_info.param))) + "_" +
             name_of(std::get<1>(param_info.param));
    });

// --- SIGKILL at random points of a scripted session ---
//
// A killed game runs no shut-down: the file may be left unlocked, but it must still be a valid
// table in our engine and in shapelib's dbfdump, no byte outside the marks may have changed, and
// the marks are those of the questions seen on the screens, except that the round in flight
// (a question being drawn, or being given back) may go either way.

// How a step of the script changes the marks once it is done.
enum class Change { None, NewRound, GiveBack };

struct ScriptStep {
  const char* what;
  const char* keys;  // typed; "\x1b" is the Esc key
  Change change;
};

// One session: the category panel, three rounds (right, wrong, given back), the report, two
// more rounds (right, given back), the report again, and the quit.
const std::vector<ScriptStep>& script() {
  static const std::vector<ScriptStep> steps = {
      {"start", "", Change::None},
      {"leave the panel", " ", Change::NewRound},
      {"answer right", "c", Change::None},
      {"next question", " ", Change::NewRound},
      {"answer wrong", "a", Change::None},
      {"next question", " ", Change::NewRound},
      {"give it back", "\x1b", Change::GiveBack},
      {"go on from the report", " ", Change::NewRound},
      {"answer right", "c", Change::None},
      {"next question", " ", Change::NewRound},
      {"give it back", "\x1b", Change::GiveBack},
      {"quit at the report", "q", Change::None},
  };
  return steps;
}

constexpr int kKillShards = 10;
constexpr int kKillRunsPerShard = 6;
constexpr int kKillLibrary = 8;

struct KillPoint {
  std::size_t step = 0;
  bool in_flight = false;  // killed after the step's keys were sent, before its screen came
  int delay_ms = 0;        // how long after the keys
  std::string str() const {
    return "step " + std::to_string(step) + " (" + script()[step].what + ") " +
           (in_flight ? "in flight, " + std::to_string(delay_ms) + " ms after the keys"
                      : "on its screen");
  }
};

// Waits for the screen that ends step `i`, keeping track of the questions shown.
bool settle(Session& s, std::size_t i, std::set<int>& kept, std::optional<int>& current,
            std::string& why) {
  static const char* const kReports[] = {"You answered 1 out of 2 correctly",
                                         "You answered 2 out of 3 correctly"};
  switch (i) {
    case 0:
      if (s.wait_for_text("General Knowledge (All 6)")) return true;
      break;
    case 1:
    case 3:
    case 5:
    case 7:
    case 9: {
      // After a report the same question may come again (it was given back).
      const std::optional<int> q = rel::wait_question(s, i == 7 ? std::nullopt : current);
      if (q && (i != 7 || s.screen_text().find("You answered") == std::string::npos)) {
        current = q;
        kept.insert(*q);
        return true;
      }
      break;
    }
    case 2:
    case 8:
      if (s.wait_for_text("CORRECT")) return true;
      break;
    case 4:
      if (s.wait_for_text("WRONG")) return true;
      break;
    case 6:
    case 10:
      if (s.wait_for_text(kReports[i == 6 ? 0 : 1])) {
        if (current) kept.erase(*current);
        return true;
      }
      break;
    case 11: {
      const auto st = s.wait_for_exit();
      if (st && st->exited && st->code == 0) return true;
      why = "the game did not end normally: " + (st ? st->str() : std::string("still running"));
      return false;
    }
    default:
      break;
  }
  why = "step " + std::to_string(i) + " (" + script()[i].what + ") did not come:\n" + s.describe();
  return false;
}

void send_keys(Session& s, std::string_view keys) {
  for (const char c : keys) {
    if (c == '\x1b')
      s.press(VTERM_KEY_ESCAPE);
    else
      s.type(std::string(1, c));
  }
}

// One run; the reason it failed, or empty.
std::string kill_run(const KillPoint& kp, std::string& log) {
  GameDir dir;
  const std::string before = rel::locked_questions(kKillLibrary);
  rel::write_file(dir.file(), before);
  std::set<int> kept;
  std::optional<int> current;
  bool killed = false;
  Change in_flight = Change::None;
  {
    Session s(game_in(dir));
    for (std::size_t i = 0; i < script().size(); ++i) {
      send_keys(s, script()[i].keys);
      if (i == kp.step && kp.in_flight) {
        // The delay only picks the point of the kill; nothing is waited for.
        if (kp.delay_ms > 0) s.wait_until([] { return false; }, Millis{kp.delay_ms});
        in_flight = script()[i].change;
        s.signal(SIGKILL);
        killed = true;
        break;
      }
      std::string why;
      if (!settle(s, i, kept, current, why)) return why;
      if (i == kp.step && i + 1 < script().size()) {
        s.signal(SIGKILL);
        killed = true;
        break;
      }
    }
    if (killed) {
      const auto st = s.wait_for_exit();
      if (!st || !st->exited) return "the killed game did not end";
      // A kill that came after the game had already ended (the quit in flight) is no kill.
      if (st->signal != SIGKILL && !(st->signal == 0 && st->code == 0))
        return "ended with " + st->str();
    }
  }

  const std::string after = testing::read_bytes(dir.file());
  if (std::string change = rel::change_outside_marks(before, after); !change.empty()) return change;
  const TableState t = table_state(dir.file());
  if (!t.opened) return "our engine does not open the file: " + t.error;
  if (t.first_byte != dbf::kVersion && t.first_byte != QuestionFile::kLockValue) {
    return "first byte " + std::to_string(t.first_byte);
  }
  if (!killed && t.first_byte != QuestionFile::kLockValue) return "not locked after the quit";
  if (t.records != static_cast<std::uint32_t>(kKillLibrary))
    return "record count " + std::to_string(t.records);
  const rel::DumpState d = rel::dbfdump_state(dir.file());
  if (d.installed) {
    if (!d.read || d.records != kKillLibrary) return "dbfdump does not read the file";
    if (d.marks != t.marks) return "dbfdump reads the marks " + d.marks + ", our engine " + t.marks;
  }
  // The marks against the screens: the round in flight may go either way.
  std::set<int> extra;
  std::set<int> missing;
  for (const int id : t.marked) {
    if (kept.count(id) == 0) extra.insert(id);
  }
  for (const int id : kept) {
    if (t.marked.count(id) == 0) missing.insert(id);
  }
  log = "marks " + set_text(t.marked) + ", shown and kept " + set_text(kept) + ", byte 0 " +
        (t.first_byte == dbf::kVersion ? "unlocked" : "locked");
  const bool drawn_unseen = in_flight == Change::NewRound && missing.empty() && extra.size() == 1;
  const bool given_back = in_flight == Change::GiveBack && current && extra.empty() &&
                          missing == std::set<int>{*current};
  const bool withdrawing =
      in_flight == Change::GiveBack && current && missing.empty() && extra.empty();
  if (extra.empty() && missing.empty()) return {};
  if (drawn_unseen || given_back || withdrawing) return {};
  return "the marks differ from the screens by more than the round in flight: " + log;
}

// The base seed of the runs: ZT_SIGKILL_SEED when set, else a fresh one; shard n adds n.
std::uint64_t kill_seed() {
  if (const char* env = std::getenv("ZT_SIGKILL_SEED"); env != nullptr && *env != '\0') {
    return std::strtoull(env, nullptr, 10);
  }
  std::random_device device;
  return ((static_cast<std::uint64_t>(device()) << 32) ^ device()) & 0xFFFFFFFFFFFFULL;
}

class SigkillRuns : public ::testing::TestWithParam<int> {};

TEST_P(SigkillRuns, FileStaysAValidTableWithTheMarksOfTheScreensSeen) {
  const std::uint64_t base = kill_seed();
  const std::uint64_t seed = base + static_cast<std::uint64_t>(GetParam());
  std::cout << "SIGKILL runs of shard " << GetParam() << ": seed " << seed
            << " (ZT_SIGKILL_SEED=" << base << " repeats them)" << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<std::size_t> step(0, script().size() - 1);
  std::uniform_int_distribution<int> coin(0, 1);
  std::uniform_int_distribution<int> delay(0, 20);
  for (int run = 0; run < kKillRunsPerShard; ++run) {
    KillPoint kp;
    kp.step = step(rng);
    kp.in_flight = coin(rng) == 1;
    kp.delay_ms = kp.in_flight ? delay(rng) : 0;
    std::string log;
    const std::string failure = kill_run(kp, log);
    std::cout << "  run " << run << ": " << kp.str() << ": " << (failure.empty() ? log : "FAILED")
              << std::endl;
    EXPECT_EQ(failure, "") << "run " << run << ", killed at " << kp.str() << ", seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, SigkillRuns, ::testing::Range(0, kKillShards),
                         [](const auto& param_info) {
                           return "Shard" + std::to_string(param_info.param);
                         });

// --- Standard input at end of file, or no terminal at all ---
//
// The game reads its keys from its controlling terminal, not from standard input. With no
// controlling terminal it says that it needs one and ends at once (status 69, which no script
// takes for a signal), before it shows or opens anything; with standard input not a
// terminal it shows its notice for a terminal that does not answer and ends at a key. Either way
// it never spins: it is run here as a child of the test, so wait4 tells the CPU time it used.

enum class Input { DevNull, PipeAtEof, Closed };

struct InputCase {
  const char* name;
  bool terminal;  // a pseudo-terminal is the controlling terminal and standard output
  Input input;
  int code;            // exit status
  const char* stderr;  // what standard error says
};

void PrintTo(const InputCase& c, std::ostream* os) {
  *os << c.name;
}

struct Detached {
  bool ended = false;  // before the time ran out
  int code = -1;
  int signal = 0;
  double cpu_seconds = 0;
  std::string err;
  std::string screen;   // the terminal's output, when there is one
  bool notice = false;  // the notice was shown (and a key pressed)
};

// The pipes between the test and a detached game.
struct DetachedPipes {
  int err[2];   // its standard error
  int in[2];    // its standard input, for Input::PipeAtEof
  int done[2];  // its write end stays open in the game until the game ends
};

// Child side: standard input as the case asks for.
void set_input(Input input, int pipe_end) {
  switch (input) {
    case Input::DevNull: {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      if (null > 2) ::close(null);
      break;
    }
    case Input::PipeAtEof:
      ::dup2(pipe_end, 0);
      break;
    case Input::Closed:
      ::close(0);
      break;
  }
}

// Child side: the game as a session leader of its own, its standard output the terminal `slave`
// (which becomes its controlling terminal) or /dev/null when the case has no terminal.
[[noreturn]] void exec_detached(const std::string& dir, const InputCase& c,
                                const std::string& slave, const DetachedPipes& p, ExecArgs& exec) {
  ::setsid();
  if (c.terminal) {
    const int tty = ::open(slave.c_str(), O_RDWR);  // a session leader's first terminal is its own
    if (tty < 0) ::_exit(126);
    ::dup2(tty, 1);
    if (tty > 2) ::close(tty);
  } else {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (null > 2) ::close(null);
  }
  set_input(c.input, p.in[0]);
  ::dup2(p.err[1], 2);
  ::dup2(p.done[1], 200);  // without close-on-exec
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  }
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  ::execve(exec.argv()[0], exec.argv(), exec.envp());
  ::_exit(127);
}

// Appends what can be read from `fd` now; `open` turns false at its end.
void read_available(int fd, bool& open, std::string& out) {
  char buf[4096];
  while (open) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) open = false;
    break;
  }
}

// Takes in standard error and the screen until the game ends or 20 s have passed, pressing
// Space once the notice shows. True when the game ended.
bool watch_detached(Detached& d, int master, int done_fd, int err_fd, bool& err_open) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[3] = {{done_fd, POLLIN, 0},
                     {err_fd, static_cast<short>(err_open ? POLLIN : 0), 0},
                     {master, POLLIN, 0}};
    ::poll(fds, master >= 0 ? 3 : 2, static_cast<int>(left));
    read_available(err_fd, err_open, d.err);
    char buf[4096];
    while (master >= 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      d.screen.append(buf, static_cast<std::size_t>(n));
    }
    if (!d.notice && d.screen.find("Press any key") != std::string::npos) {
      d.notice = true;
      [[maybe_unused]] const ssize_t n = ::write(master, " ", 1);
    }
    if (fds[0].revents != 0) return true;
  }
}

// Waits for the game to end; how it ended and the CPU time it used go into `d`.
void reap_detached(pid_t pid, Detached& d) {
  int status = 0;
  rusage ru{};
  while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) d.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) d.signal = WTERMSIG(status);
  d.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                  static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Runs the game in `dir`, as a session leader of its own: with `terminal` a pseudo-terminal is
// its controlling terminal, else it has none. Presses Space once the notice shows.
Detached run_detached(const std::string& dir, const InputCase& c) {
  Detached d;
  int master = -1;
  std::string slave;
  if (c.terminal) {
    master = open_pty({25, 80}, slave);
  }
  DetachedPipes p{};
  if (::pipe2(p.err, O_CLOEXEC) != 0 || ::pipe2(p.in, O_CLOEXEC) != 0 ||
      ::pipe2(p.done, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }
  const std::string game = build_path("bin/zunktriv");
  ExecArgs exec({game}, {{"ALSA_CONFIG_PATH", "/dev/null"}});
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) exec_detached(dir, c, slave, p, exec);
  ::close(p.err[1]);
  ::close(p.done[1]);
  ::close(p.in[0]);
  // Keys on standard input, then its end: the game must not take them as keys, nor spin on it.
  if (c.input == Input::PipeAtEof) {
    [[maybe_unused]] const ssize_t n = ::write(p.in[1], " cq\n", 4);
  }
  ::close(p.in[1]);
  ::fcntl(p.err[0], F_SETFL, ::fcntl(p.err[0], F_GETFL) | O_NONBLOCK);

  bool err_open = true;
  const bool done = watch_detached(d, master, p.done[0], p.err[0], err_open);
  if (!done) ::kill(pid, SIGKILL);
  reap_detached(pid, d);
  d.ended = done;
  read_available(p.err[0], err_open, d.err);
  ::close(p.err[0]);
  ::close(p.done[0]);
  if (master >= 0) ::close(master);
  return d;
}

class InputFaults : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputFaults, EndPromptlyWithoutSpinningAndLeaveTheFileAlone) {
  const InputCase& c = GetParam();
  GameDir dir;
  const std::string before = rel::locked_questions(3);
  rel::write_file(dir.file(), before);
  const Detached d = run_detached(dir.path(), c);
  ASSERT_TRUE(d.ended) << "still running after 20 s; standard error: " << d.err;
  EXPECT_EQ(d.signal, 0);
  EXPECT_EQ(d.code, c.code) << d.err;
  EXPECT_EQ(d.err, c.stderr);
  EXPECT_EQ(d.notice, c.terminal) << "the notice for a terminal that does not answer";
  // A generous bound: a game that spun while it waited would use a whole core.
  EXPECT_LT(d.cpu_seconds, 1.0);
  EXPECT_TRUE(testing::read_bytes(dir.file()) == before) << "the question file changed";
  std::cout << c.name << ": exit status " << d.code << ", " << d.cpu_seconds << " s of CPU"
            << std::endl;
}

constexpr const char* kNeedsATerminal =
    "zunktriv: needs a terminal, and none is open (run it in a terminal window, or over ssh -t)\n";

const InputCase kInputCases[] = {
    {"NoTerminal_InputDevNull", false, Input::DevNull, 69, kNeedsATerminal},
    {"NoTerminal_InputPipeAtEof", false, Input::PipeAtEof, 69, kNeedsATerminal},
    {"NoTerminal_InputClosed", false, Input::Closed, 69, kNeedsATerminal},
    {"Terminal_InputDevNull", true, Input::DevNull, 1, ""},
    {"Terminal_InputPipeAtEof", true, Input::PipeAtEof, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Inputs, InputFaults, ::testing::ValuesIn(kInputCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- A terminal that cannot be set up ---
//
// A terminal whose input cannot be made non-blocking, or whose modes cannot be set, would leave
// the game blocked in a read no signal ends, or reading keys a line at a time. The game says
// why on standard error and ends at once with status 74, before it shows or touches anything.
// The failures come from a preloaded library (tests/e2e/tty_fault_shim.c).

struct SetUpCase {
  const char* name;
  const char* fail;  // ZT_FAIL_TTY_SETUP for the shim
  const char* says;  // standard error
};

void PrintTo(const SetUpCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalSetUpFaults : public ::testing::TestWithParam<SetUpCase> {};

TEST_P(TerminalSetUpFaults, EndAtOnceWithTheReasonAndLeaveFileAndTerminalAlone) {
  const SetUpCase& c = GetParam();
  GameDir dir;
  const std::string before = rel::locked_questions(3);
  rel::write_file(dir.file(), before);
  Options o = game_in(dir);
  o.env["LD_PRELOAD"] = build_path("lib/tty_fault_shim.so");
  o.env["ZT_FAIL_TTY_SETUP"] = c.fail;
  // Under AddressSanitizer its runtime must come first among the libraries; the shim does not
  // need it, so the order is of no matter here.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  Session s(o);
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->signal, 0) << status->str();
  EXPECT_EQ(status->code, 74) << status->str();
  EXPECT_EQ(s.stderr_text(), c.says);
  EXPECT_EQ(s.output(), "") << "the game wrote to the terminal";
  EXPECT_TRUE(s.modes_as_initial()) << "terminal modes changed";
  EXPECT_TRUE(testing::read_bytes(dir.file()) == before) << "the question file changed";
}

const SetUpCase kSetUpCases[] = {
    {"NonBlockingInput", "nonblock",
     "zunktriv: cannot set up the terminal: making its input non-blocking failed (Input/output "
     "error)\n"},
    {"RawMode", "tcsetattr",
     "zunktriv: cannot set up the terminal: switching it to raw mode failed (Input/output "
     "error)\n"},
};

INSTANTIATE_TEST_SUITE_P(Steps, TerminalSetUpFaults, ::testing::ValuesIn(kSetUpCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zt::e2e
