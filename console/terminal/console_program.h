// SPDX-License-Identifier: MIT
// The entry point of a program on the console over the real terminal: the terminal, the clock
// and the speaker put together, the program run, and its end turned into an exit status.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zt {

class Console;
class Clock;
class Speaker;
class Terminal;

// How a console program is put together.
struct ConsoleProgram {
  // The program's name: it prefixes the messages written to standard error ("name: ...").
  std::string name;
  // Makes the speaker for the program's clock and terminal (whose bell a speaker may ring); when
  // empty the program gets a silent speaker. Programs with sound pass console/sound/
  // alsa_speaker.h's open_speaker.
  std::function<std::unique_ptr<Speaker>(Clock&, Terminal&)> make_speaker;
  // Whether the program refuses to run without a terminal (see run_console_program).
  bool needs_terminal = false;
};

// The exit status of a program whose terminal could not be set up (sysexits' EX_IOERR).
inline constexpr int kExitTerminalSetUp = 74;

// The exit status of a program that needs a terminal and has none (sysexits' EX_UNAVAILABLE).
inline constexpr int kExitTerminalMissing = 69;

// The environment variable that overrides a program's colour mode: its name in capitals, "-"
// as "_", then "_COLORS" (ZUNKTRIV_COLORS for "zunktriv"). Its values: renderer.h's
// colour_mode_named.
std::string colour_override_variable(const std::string& program_name);

// Runs `body` on a console over the real terminal (a TtyTerminal on the controlling terminal,
// the system clock and the program's speaker) and returns the program's exit status:
// - `body`'s own result when it returns;
// - 128 + the signal number when it ends with Interrupted (a termination request);
// - QuitProgram's status, after writing its message to standard error;
// - 70 for any other exception, after writing what it says to standard error;
// - kExitTerminalSetUp, without running `body`, when the controlling terminal cannot be set up
//   (its input made non-blocking, its modes read or set), after saying why on standard error.
// - kExitTerminalMissing, without running `body`, when there is no controlling terminal and the
//   program `needs_terminal`, after saying so in one line on standard error ("needs a terminal").
// The terminal is given back before anything is written to standard error. Without a
// terminal any other program runs on one that shows nothing and ends at the first key wait as
// if hung up (status 129), after saying so on standard error. A colour override that names no
// mode is said on standard error before the terminal is set up, and the terminal's own mode is
// used.
int run_console_program(const ConsoleProgram& program, const std::function<int(Console&)>& body);

// The part of run_console_program after the terminal is there, for other back ends (the window):
// runs `body` on a console over `terminal`, the system clock and the program's speaker, turns its
// end into the exit status as above, closes the terminal, then writes the message, if any.
int run_on_terminal(const ConsoleProgram& program, std::unique_ptr<Terminal> terminal,
                    const std::function<int(Console&)>& body);

}  // namespace zt
