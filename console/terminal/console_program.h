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

// How a console program is put together.
struct ConsoleProgram {
  // The program's name: it prefixes the messages written to standard error ("name: ...").
  std::string name;
  // Makes the speaker; when empty the program gets a silent speaker. Programs with sound pass
  // console/sound/alsa_speaker.h's open_speaker.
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
