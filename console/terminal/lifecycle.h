// SPDX-License-Identifier: MIT
// Giving the terminal back on every way out (normal end, error exit, uncaught exception,
// termination and crash signals), suspending and continuing with job control, and the signals
// that ask the program to end.
#pragma once

#include <string_view>

#include <termios.h>

#include "text/result.h"

namespace zt {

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
// written and the error says why. With `line_drawing`, the renderer may switch to the terminal's
// line-drawing set, and giving the terminal back switches to ASCII as well.
Status start_terminal(int fd, const termios& saved, const termios& running,
                      bool line_drawing = false);

// Gives the started terminal back (attributes reset, cursor shown, auto-wrap on, main screen,
// saved modes, and the ASCII set when line drawing was in use), once; async-signal-safe. Does
// nothing when none is started.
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

// Writes all of `bytes` to `fd`, waiting a little while the device is busy; gives up on an
// error. Async-signal-safe.
void write_fully(int fd, std::string_view bytes) noexcept;

}  // namespace zt
