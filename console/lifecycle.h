// Giving the terminal back on every way out (normal end, error exit, uncaught exception,
// termination and crash signals), suspending and continuing with job control, and the signals
// that ask the program to end. Also the entry-point helper that programs on the console use.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <termios.h>

#include "console/result.h"

namespace zt {

class Console;
class Clock;
class Speaker;

// Installs the signal handlers, the exit hook and the terminate hook, once per process:
// - SIGINT, SIGTERM, SIGHUP, SIGQUIT (Ctrl-\), SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF:
//   request_termination (console/signals.h) and wake a waiting terminal, so the program runs
//   its normal shut-down and exits with 128 + the signal number;
// - SIGPIPE, SIGXFSZ: ignored, so a write to a pipe nobody reads or past the file size limit
//   fails with an error (EPIPE, EFBIG) that reaches the caller;
// - the crash signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU):
//   give the terminal back, then die of the same signal;
// - SIGTSTP: give the terminal back and stop; SIGCONT: set it up again (a full redraw follows);
// - SIGWINCH: wake a waiting terminal, which takes the new size.
// A signal that was ignored when the program started stays ignored.
void install_lifecycle_handlers();

// Puts the terminal `fd` into `running` modes (and the renderer's set-up bytes) and remembers
// `saved` to give it back. One terminal at a time. When the modes cannot be set, nothing is
// written and the error says why.
Status start_terminal(int fd, const termios& saved, const termios& running);

// Gives the started terminal back (attributes reset, cursor shown, auto-wrap on, main screen,
// saved modes), once; async-signal-safe. Does nothing when none is started.
void restore_terminal() noexcept;

// Whether the started terminal is set up now (false while suspended, or when none is started).
bool terminal_running() noexcept;

// A descriptor that becomes readable when a signal arrived that a waiting terminal must look at
// (a termination request, a resize, a continue). drain_wakeups empties it.
int wakeup_fd();
void drain_wakeups();

// True once after each SIGWINCH.
bool take_resize() noexcept;
// True once after the program was continued and the terminal set up again.
bool take_continue() noexcept;

// How a console program is put together.
struct ConsoleProgram {
  // Prefixes the messages written to standard error ("name: ...").
  std::string name = "zunktriv";
  // Makes the speaker; when empty the program gets a silent speaker. Programs with sound pass
  // console/alsa_speaker.h's open_speaker.
  std::function<std::unique_ptr<Speaker>(Clock&)> make_speaker;
};

// The exit status of a program whose terminal could not be set up (sysexits' EX_IOERR).
inline constexpr int kExitTerminalSetUp = 74;

// Runs `body` on a console over the real terminal (a TtyTerminal on the controlling terminal,
// the system clock and the program's speaker) and returns the program's exit status:
// - `body`'s own result when it returns;
// - 128 + the signal number when it ends with Interrupted (a termination request);
// - QuitProgram's status, after writing its message to standard error;
// - 70 for any other exception, after writing what it says to standard error;
// - kExitTerminalSetUp, without running `body`, when the controlling terminal cannot be set up
//   (its input made non-blocking, its modes read or set), after saying why on standard error.
// The terminal is given back before anything is written to standard error. Without a
// terminal the program runs on one that shows nothing and ends at the first key wait as if
// hung up (status 129), after saying so on standard error.
int run_console_program(const ConsoleProgram& program, const std::function<int(Console&)>& body);

}  // namespace zt
