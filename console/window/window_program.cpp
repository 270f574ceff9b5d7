// The entry point of console programs in the window.
#include "console/window/window_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/signals.h"
#include "console/terminal/lifecycle.h"
#include "console/window/window_terminal.h"

#ifndef ZT_UNIFONT_HEX
#define ZT_UNIFONT_HEX "/usr/share/unifont/unifont.hex"
#endif

namespace zt {
namespace {

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Runs the program's body on the console and turns its end into a status and a message.
int run_body(const ConsoleProgram& program, Terminal& terminal, std::unique_ptr<Speaker>& speaker,
             SystemClock& clock, const std::function<int(Console&)>& body, std::string& message) {
  try {
    speaker = program.make_speaker ? program.make_speaker(clock) : nullptr;
    if (!speaker) speaker = std::make_unique<SilentSpeaker>(clock);
    Console console(terminal, *speaker, clock);
    return body(console);
  } catch (const Interrupted& interrupted) {
    return 128 + interrupted.signal;
  } catch (const QuitProgram& quit) {
    message = quit.message;
    return quit.status;
  } catch (const std::exception& e) {
    message = program.name + ": " + e.what();
  } catch (...) {
    message = program.name + ": unexpected failure";
  }
  return 70;
}

}  // namespace

const char* window_font_path() {
  return ZT_UNIFONT_HEX;
}

bool window_by_default() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    const bool tty = ::isatty(fd) != 0;
    ::close(fd);
    if (tty) return false;
  }
  return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

int run_window_program(const ConsoleProgram& program, const std::string& title,
                       const std::function<int(Console&)>& body) {
  install_lifecycle_handlers();
  Result<vga::Font> font = vga::load_unifont_hex(window_font_path());
  if (!font) {
    write_fully(STDERR_FILENO, program.name + ": the window's font: " + font.error() +
                                   " (Debian's unifont package installs it)\n");
    return kExitNoWindow;
  }
  Result<std::unique_ptr<WindowTerminal>> window = WindowTerminal::open(title, *font);
  if (!window) {
    write_fully(STDERR_FILENO, program.name + ": " + window.error() + "\n");
    return kExitNoWindow;
  }
  std::unique_ptr<Terminal> terminal = std::move(*window);
  SystemClock clock;
  std::unique_ptr<Speaker> speaker;
  std::string message;
  const int status = run_body(program, *terminal, speaker, clock, body, message);
  // The window closes first, as the terminal is given back first on the terminal.
  terminal.reset();
  if (!message.empty()) {
    if (message.back() != '\n') message += '\n';
    write_fully(STDERR_FILENO, message);
  }
  speaker.reset();
  return status;
}

}  // namespace zt
