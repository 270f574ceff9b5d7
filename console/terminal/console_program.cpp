// The entry point of console programs.
#include "console/terminal/console_program.h"

#include <unistd.h>

#include <exception>
#include <string>

#include "console/console.h"
#include "console/signals.h"
#include "console/terminal/lifecycle.h"
#include "console/terminal/tty_terminal.h"

namespace zt {

int run_console_program(const ConsoleProgram& program, const std::function<int(Console&)>& body) {
  install_lifecycle_handlers();
  Result<std::unique_ptr<TtyTerminal>> tty = TtyTerminal::open();
  if (!tty) {
    // The terminal is left as it was. Going on would block in a read that no signal ends, or
    // read the keys a line at a time.
    write_fully(STDERR_FILENO, program.name + ": " + tty.error() + "\n");
    return kExitTerminalSetUp;
  }
  std::unique_ptr<Terminal> terminal;
  if (*tty) {
    terminal = std::move(*tty);
  } else {
    const std::string msg = program.name + ": no terminal to show the screen on\n";
    write_fully(STDERR_FILENO, msg);
    terminal = std::make_unique<NullTerminal>();
  }

  SystemClock clock;
  std::unique_ptr<Speaker> speaker;
  int status = 0;
  std::string message;
  try {
    speaker = program.make_speaker ? program.make_speaker(clock) : nullptr;
    if (!speaker) speaker = std::make_unique<SilentSpeaker>(clock);
    Console console(*terminal, *speaker, clock);
    status = body(console);
  } catch (const Interrupted& interrupted) {
    status = 128 + interrupted.signal;
  } catch (const QuitProgram& quit) {
    status = quit.status;
    message = quit.message;
  } catch (const std::exception& e) {
    status = 70;
    message = program.name + ": " + e.what();
  } catch (...) {
    status = 70;
    message = program.name + ": unexpected failure";
  }
  // The terminal goes back first, so the message lands on the normal screen.
  terminal.reset();
  if (!message.empty()) {
    if (message.back() != '\n') message += '\n';
    write_fully(STDERR_FILENO, message);
  }
  speaker.reset();
  return status;
}

}  // namespace zt
