// SPDX-License-Identifier: MIT
// The entry point of console programs.
#include "console/terminal/console_program.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "console/console.h"
#include "console/signals.h"
#include "console/terminal/lifecycle.h"
#include "console/terminal/tty_terminal.h"
#include "text/visible.h"

namespace zt {

std::string colour_override_variable(const std::string& program_name) {
  std::string name;
  for (char c : program_name) {
    name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c == '-' ? '_' : c;
  }
  return name + "_COLORS";
}

namespace {

// The colour override from the environment, if it names a mode; one that does not is said on
// standard error (before the terminal is set up, so it stays readable on the normal screen).
const char* colour_override(const ConsoleProgram& program) {
  const std::string variable = colour_override_variable(program.name);
  const char* value = std::getenv(variable.c_str());
  if (!value || !*value) return nullptr;
  if (!colour_mode_named(value)) {
    write_fully(STDERR_FILENO, program.name + ": " + variable + "=" + visible(value) +
                                   " is not one of 8, 16, 256, 24bit; the colours follow TERM "
                                   "and COLORTERM\n");
    return nullptr;
  }
  return value;
}

}  // namespace

int run_console_program(const ConsoleProgram& program, const std::function<int(Console&)>& body) {
  install_lifecycle_handlers();
  Result<std::unique_ptr<TtyTerminal>> tty = TtyTerminal::open(colour_override(program));
  if (!tty) {
    // The terminal is left as it was. Going on would block in a read that no signal ends, or
    // read the keys a line at a time.
    write_fully(STDERR_FILENO, program.name + ": " + visible(tty.error()) + "\n");
    return kExitTerminalSetUp;
  }
  std::unique_ptr<Terminal> terminal;
  if (*tty) {
    terminal = std::move(*tty);
  } else if (program.needs_terminal) {
    // Nothing could be shown and no key read: say so at once, in a status that no script takes
    // for a signal.
    write_fully(STDERR_FILENO, program.name +
                                   ": needs a terminal, and none is open (run it in a terminal "
                                   "window, or over ssh -t)\n");
    return kExitTerminalMissing;
  } else {
    const std::string msg = program.name + ": no terminal to show the screen on\n";
    write_fully(STDERR_FILENO, msg);
    terminal = std::make_unique<NullTerminal>();
  }

  return run_on_terminal(program, std::move(terminal), body);
}

int run_on_terminal(const ConsoleProgram& program, std::unique_ptr<Terminal> terminal,
                    const std::function<int(Console&)>& body) {
  SystemClock clock;
  std::unique_ptr<Speaker> speaker;
  int status = 0;
  std::string message;
  try {
    speaker = program.make_speaker ? program.make_speaker(clock, *terminal) : nullptr;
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
  // The terminal goes back first, so the message lands on the normal screen. It names files and
  // quotes their contents, which the alert box shows as glyphs: here they are made visible.
  terminal.reset();
  if (!message.empty()) {
    message = visible(message, LineBreaks::Kept);
    if (message.back() != '\n') message += '\n';
    write_fully(STDERR_FILENO, message);
  }
  speaker.reset();
  return status;
}

}  // namespace zt
