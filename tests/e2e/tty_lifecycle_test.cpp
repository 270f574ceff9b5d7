// SPDX-License-Identifier: MIT
// The terminal is given back on every way out, and signals and hang-ups end the program the way
// they should; job control suspends and resumes it with a full redraw.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "testing/harness.h"

namespace zt::e2e {
namespace {

Options probe(std::vector<std::string> args) {
  Options o;
  o.argv = {build_path("bin/console_probe")};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  return o;
}

// The terminal as it was before the program: cooked modes, main screen, cursor shown,
// auto-wrap on, default colours.
void expect_restored(Session& s) {
  EXPECT_TRUE(s.modes_as_initial()) << "terminal modes not restored";
  EXPECT_FALSE(s.alt_screen()) << "still on the alternate screen";
  EXPECT_TRUE(s.cursor_visible()) << "cursor left hidden";
  EXPECT_TRUE(s.autowrap()) << "auto-wrap left off";
  EXPECT_TRUE(s.pen_is_default()) << "attributes not reset";
}

// Starts a probe scene and waits until it shows `text` and runs in raw mode.
void start(Session& s, const std::string& text) {
  ASSERT_TRUE(s.wait_for_text(text)) << s.describe();
  ASSERT_FALSE(s.modes_as_initial()) << "the program should have set the terminal up";
  ASSERT_TRUE(s.alt_screen());
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  const char* shown;
  int code;           // exit status, when `signal` is 0
  int signal;         // the signal the program dies of
  const char* error;  // standard error must hold this ("" : must be empty)
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class TtyExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(TtyExit, TerminalIsGivenBack) {
  const ExitCase& c = GetParam();
  Options o = probe(c.args);
  if (c.signal == SIGSEGV) {
    // Under AddressSanitizer its own handler would report the crash and exit; this test is
    // about the program's own crash path.
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "handle_segv=0";
  }
  Session s(o);
  start(s, c.shown);
  s.type(" ");
  const auto st = s.wait_for_exit();
  ASSERT_TRUE(st) << s.describe();
  EXPECT_EQ(st->signal, c.signal) << st->str();
  if (c.signal == 0) {
    EXPECT_EQ(st->code, c.code) << st->str();
  }
  expect_restored(s);
  if (std::string(c.error).empty()) {
    EXPECT_EQ(s.stderr_text(), "");
  } else {
    EXPECT_NE(s.stderr_text().find(c.error), std::string::npos) << s.stderr_text();
  }
}

const ExitCase kExits[] = {
    {"normal_end", {"exit", "0"}, "exit", 0, 0, ""},
    {"error_exit", {"exit", "3"}, "exit", 3, 0, ""},
    {"quit_from_the_alert_box",
     {"quit"},
     "quit",
     1,
     0,
     "console_probe: told to quit\n  called from PROBE\n"},
    {"exception", {"throw"}, "throw", 70, 0, "console_probe: the probe failed on purpose\n"},
    {"std_terminate", {"terminate"}, "terminate", 0, SIGABRT, "terminate called"},
    {"crash", {"segv"}, "segv", 0, SIGSEGV, ""},
};

INSTANTIATE_TEST_SUITE_P(Ways, TtyExit, ::testing::ValuesIn(kExits),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct SignalCase {
  const char* name;
  int signo;
  int code;          // exit status when the program ends by itself
  int killed;        // the signal it dies of otherwise
  bool ends = true;  // false: the signal is ignored and the program goes on
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

class TtySignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(TtySignal, WhileWaitingForAKey) {
  const SignalCase& c = GetParam();
  Session s(probe({"keys"}));
  start(s, "count=0");
  s.signal(c.signo);
  if (!c.ends) {
    // The signal is taken before the key that follows it: once the key shows, it is past.
    s.type("a");
    ASSERT_TRUE(s.wait_for_text("count=1")) << s.describe();
    ASSERT_TRUE(s.running()) << s.describe();
    EXPECT_FALSE(s.modes_as_initial()) << "the terminal is still set up";
    s.type("q");
    const auto st = s.wait_for_exit();
    ASSERT_TRUE(st) << s.describe();
    EXPECT_EQ(st->signal, 0) << st->str();
    EXPECT_EQ(st->code, 0) << st->str();
    expect_restored(s);
    EXPECT_EQ(s.stderr_text(), "");
    return;
  }
  const auto st = s.wait_for_exit();
  ASSERT_TRUE(st) << s.describe();
  EXPECT_EQ(st->signal, c.killed) << st->str();
  if (c.killed == 0) {
    EXPECT_EQ(st->code, c.code) << st->str();
  }
  expect_restored(s);
  EXPECT_EQ(s.stderr_text(), "");
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and the timer and user signals ask the program to end: it
// unwinds and exits with 128 + the signal number. SIGPIPE and SIGXFSZ are ignored (the write
// they stand for fails instead). A crash signal gives the terminal back and the program dies
// of it (SIGXCPU: the sanitizers leave it alone).
const SignalCase kSignals[] = {
    {"SIGTERM", SIGTERM, 128 + SIGTERM, 0}, {"SIGHUP", SIGHUP, 128 + SIGHUP, 0},
    {"SIGINT", SIGINT, 128 + SIGINT, 0},    {"SIGQUIT", SIGQUIT, 128 + SIGQUIT, 0},
    {"SIGUSR1", SIGUSR1, 128 + SIGUSR1, 0}, {"SIGUSR2", SIGUSR2, 128 + SIGUSR2, 0},
    {"SIGALRM", SIGALRM, 128 + SIGALRM, 0}, {"SIGVTALRM", SIGVTALRM, 128 + SIGVTALRM, 0},
    {"SIGPROF", SIGPROF, 128 + SIGPROF, 0}, {"SIGPIPE", SIGPIPE, 0, 0, false},
    {"SIGXFSZ", SIGXFSZ, 0, 0, false},      {"SIGXCPU", SIGXCPU, 0, SIGXCPU},
};

INSTANTIATE_TEST_SUITE_P(Signals, TtySignal, ::testing::ValuesIn(kSignals),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TtyLifecycle, CtrlCOrCtrlBackslashOnTheKeyboardEndsTheProgram) {
  const std::pair<const char*, int> keys[] = {{"\x03", SIGINT}, {"\x1c", SIGQUIT}};
  for (const auto& [bytes, signo] : keys) {
    SCOPED_TRACE(strsignal(signo));
    Session s(probe({"keys"}));
    start(s, "count=0");
    s.send(bytes);
    const auto st = s.wait_for_exit();
    ASSERT_TRUE(st) << s.describe();
    EXPECT_EQ(st->signal, 0) << st->str();
    EXPECT_EQ(st->code, 128 + signo) << st->str();
    expect_restored(s);
  }
}

TEST(TtyLifecycle, TerminationDuringABusyToneIsHonouredAtTheNextWait) {
  Session s(probe({"busy"}));
  start(s, "busy");
  s.signal(SIGTERM);
  const auto st = s.wait_for_exit();
  ASSERT_TRUE(st) << s.describe();
  EXPECT_EQ(st->code, 128 + SIGTERM) << st->str();
  expect_restored(s);
}

TEST(TtyLifecycle, TerminalGoingAwayCountsAsAHangUp) {
  Session s(probe({"keys"}));
  start(s, "count=0");
  s.hang_up();
  const auto st = s.wait_for_exit();
  ASSERT_TRUE(st) << s.describe();
  EXPECT_EQ(st->code, 128 + SIGHUP) << st->str();
  EXPECT_EQ(s.stderr_text(), "");
}

TEST(TtyLifecycle, NoTerminalAtAll) {
  Options o = probe({"keys"});
  o.no_terminal = true;
  Session s(o);
  const auto st = s.wait_for_exit();
  ASSERT_TRUE(st) << s.describe();
  EXPECT_EQ(st->code, 128 + SIGHUP) << st->str();
  EXPECT_EQ(s.stderr_text(), "console_probe: no terminal to show the screen on\n");
}

TEST(TtyLifecycle, StopGivesTheTerminalBackAndContinueRedrawsInFull) {
  Session s(probe({"keys"}));
  start(s, "count=0");
  s.type("a");
  ASSERT_TRUE(s.wait_for_text("count=1")) << s.describe();

  s.send("\x1a");  // Ctrl-Z
  ASSERT_TRUE(s.wait_for_stop()) << s.describe();
  expect_restored(s);
  // Something else draws on the terminal while the program is stopped.
  s.emulator().feed("\x1b[2J\x1b[Hshell prompt$ ");

  s.signal(SIGCONT);
  ASSERT_TRUE(s.wait_for_continue()) << s.describe();
  ASSERT_TRUE(s.wait_until([&] {
    return s.alt_screen() && s.row_text(1).rfind("count=1", 0) == 0;
  })) << s.describe();
  EXPECT_FALSE(s.modes_as_initial());
  EXPECT_EQ(s.row_text(0).rfind("keys", 0), 0u);
  EXPECT_EQ(s.row_text(2).rfind("97 ", 0), 0u);

  // Stopped by a signal from elsewhere, the same.
  s.signal(SIGTSTP);
  ASSERT_TRUE(s.wait_for_stop()) << s.describe();
  expect_restored(s);
  s.signal(SIGCONT);
  ASSERT_TRUE(s.wait_until([&] {
    return s.alt_screen() && s.row_text(1).rfind("count=1", 0) == 0;
  })) << s.describe();

  s.type("b");
  ASSERT_TRUE(s.wait_for_text("count=2")) << s.describe();
  s.type("q");
  const auto st = s.wait_for_exit();
  ASSERT_TRUE(st) << s.describe();
  EXPECT_EQ(st->code, 0);
  expect_restored(s);
}

}  // namespace
}  // namespace zt::e2e
