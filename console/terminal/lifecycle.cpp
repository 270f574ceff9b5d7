// SPDX-License-Identifier: MIT
// Everything here that a signal handler touches is a lock-free atomic, a plain value written
// before the atomic that publishes it, or an async-signal-safe system call.
#include "console/terminal/lifecycle.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "console/signals.h"
#include "console/terminal/renderer.h"

namespace zt {
namespace {

enum TerminalState : int { kNone = 0, kRunning = 1, kSuspended = 2 };

std::atomic<int> g_state{kNone};
int g_fd = -1;
termios g_saved{};
termios g_running{};
bool g_line_drawing = false;

int g_wake[2] = {-1, -1};
std::atomic<bool> g_resize{false};
std::atomic<bool> g_continue{false};
std::terminate_handler g_previous_terminate = nullptr;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void wake() noexcept {
  if (g_wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n =
        ::write(g_wake[1], &byte, 1);  // a full pipe is awake already
  }
}

void write_restore_sequence() noexcept {
  write_fully(g_fd, terminal_restore_sequence());
  if (g_line_drawing) write_fully(g_fd, ascii_charset_sequence());
}

// Gives the terminal back but keeps it registered, so that a continue can set it up again.
void suspend_terminal() noexcept {
  int expected = kRunning;
  if (!g_state.compare_exchange_strong(expected, kSuspended)) return;
  write_restore_sequence();
  ::tcsetattr(g_fd, TCSANOW, &g_saved);
}

// Sets the terminal up again after a stop, when the program is in the foreground (a program
// continued in the background gets another continue when it is brought to the foreground).
void resume_terminal() noexcept {
  const int state = g_state.load();
  if (state == kNone) return;
  if (::tcgetpgrp(g_fd) != ::getpgrp()) return;
  ::tcsetattr(g_fd, TCSANOW, &g_running);
  write_fully(g_fd, terminal_setup_sequence());
  g_state.store(kRunning);
}

void on_termination_signal(int signo) {
  const int saved_errno = errno;
  request_termination(signo);
  wake();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  g_resize.store(true);
  wake();
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  resume_terminal();
  g_continue.store(true);
  wake();
  errno = saved_errno;
}

void on_stop(int) {
  const int saved_errno = errno;
  suspend_terminal();
  struct sigaction dfl {};
  struct sigaction mine {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);  // stops here; an orphaned process group is not stopped and goes on at once
  ::sigaction(SIGTSTP, &mine, nullptr);
  resume_terminal();
  g_continue.store(true);
  wake();
  errno = saved_errno;
}

// Installed with SA_RESETHAND and SA_NODEFER: raising the signal again ends the process with
// the signal's own default action (a core dump where that applies).
void on_fatal_signal(int signo) {
  restore_terminal();
  ::raise(signo);
}

void on_terminate() {
  restore_terminal();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void on_exit_hook() {
  restore_terminal();
}

// Installs `handler` for `signo`, but keeps what the program was started with when that is not
// the default (nohup, a shell that ignores job control signals, a debugger). One call swaps the
// two, and a second puts the old one back in the rare case that it was not the default: the
// caller blocks the signal meanwhile, so that none arrives in between.
void install(int signo, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  struct sigaction old {};
  if (::sigaction(signo, &sa, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) {
    ::sigaction(signo, &old, nullptr);
  }
}

// Signals that ask the program to end: it unwinds from its next wait and runs its normal
// shut-down. Ctrl-\ (SIGQUIT) is a player asking to quit like Ctrl-C; the timer and user
// signals would otherwise kill the program on the spot, leaving the question file unlocked.
constexpr int kTerminationSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1,
                                       SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

// Signals that only say a write failed: with them ignored the write fails with an error
// (EPIPE, or EFBIG past the file size limit) that the caller reports.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// Crash signals: the terminal is given back and the program dies of the signal.
constexpr int kCrashSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE, SIGSEGV, SIGSYS,  SIGXCPU};

}  // namespace

void install_lifecycle_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;

  if (::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_wake[0] = g_wake[1] = -1;
  }

  // Crash handlers run on their own stack, so a stack overflow still gives the terminal back.
  static char alt_stack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof alt_stack;
  ::sigaltstack(&ss, nullptr);

  // Every signal is held back while the handlers go in (install() swaps each in and may put
  // the old one back), then let through as before.
  sigset_t held;
  sigset_t before;
  sigfillset(&held);
  const bool holding = ::sigprocmask(SIG_BLOCK, &held, &before) == 0;
  for (int signo : kTerminationSignals) install(signo, on_termination_signal, SA_RESTART);
  install(SIGWINCH, on_resize, SA_RESTART);
  install(SIGCONT, on_continue, SA_RESTART);
  install(SIGTSTP, on_stop, SA_RESTART);
  for (int signo : kIgnoredSignals) install(signo, SIG_IGN, 0);
  for (int signo : kCrashSignals) {
    install(signo, on_fatal_signal, SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
  }
  if (holding) ::sigprocmask(SIG_SETMASK, &before, nullptr);

  g_previous_terminate = std::set_terminate(on_terminate);
  std::atexit(on_exit_hook);
}

Status start_terminal(int fd, const termios& saved, const termios& running, bool line_drawing) {
  restore_terminal();
  // TCSANOW keeps what was typed before the start: it is type-ahead like any other.
  if (::tcsetattr(fd, TCSANOW, &running) != 0) {
    const int err = errno;
    return Error{std::string("switching it to raw mode failed (") + std::strerror(err) + ")"};
  }
  g_fd = fd;
  g_saved = saved;
  g_running = running;
  g_line_drawing = line_drawing;
  write_fully(fd, terminal_setup_sequence());
  g_state.store(kRunning);
  return {};
}

void restore_terminal() noexcept {
  const int state = g_state.exchange(kNone);
  if (state != kRunning) return;  // never started, already given back, or given back by a stop
  write_restore_sequence();
  ::tcsetattr(g_fd, TCSADRAIN, &g_saved);
}

bool terminal_running() noexcept {
  return g_state.load() == kRunning;
}

int wakeup_fd() {
  return g_wake[0];
}

void drain_wakeups() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (::read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

bool take_resize() noexcept {
  return g_resize.exchange(false);
}

bool take_continue() noexcept {
  return g_continue.exchange(false);
}

void write_fully(int fd, std::string_view bytes) noexcept {
  std::size_t off = 0;
  int busy = 0;
  while (off < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && ++busy < 20) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 50);
    } else {
      return;
    }
  }
}

}  // namespace zt
