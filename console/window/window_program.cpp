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
#include "console/vga/fonts.h"
#include "console/window/window_terminal.h"
#include "text/visible.h"

#ifndef ZT_UNIFONT_HEX
#define ZT_UNIFONT_HEX "/usr/share/unifont/unifont.hex"
#endif

namespace zt {
namespace {

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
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
  Result<vga::Font> font = vga::load_font(window_font_path(), {});
  if (!font) {
    write_fully(STDERR_FILENO, program.name + ": the window's font: " + visible(font.error()) +
                                   " (Debian's unifont package installs it)\n");
    return kExitNoWindow;
  }
  Result<std::unique_ptr<WindowTerminal>> window = WindowTerminal::open(title, *font);
  if (!window) {
    write_fully(STDERR_FILENO, program.name + ": " + visible(window.error()) + "\n");
    return kExitNoWindow;
  }
  // The window closes before any message is written, as the terminal is given back first.
  return run_on_terminal(program, std::move(*window), body);
}

}  // namespace zt
