// SPDX-License-Identifier: MIT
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
#include "console/vga/loaders/font_loaders.h"
#include "console/window/window_terminal.h"
#include "text/visible.h"

#ifndef ZT_UNIFONT_HEX
// Runs a console program in a window: it chooses a font, opens the window with it and hands both
// window and program body to run_on_terminal, whose result is the exit status. A failure at either
// of the first two steps is reported on standard error and ends the run before the body starts.
// The test for opening a window by default stands apart from this path. Both font paths are
// macros, so a build can set its own.
#define ZT_UNIFONT_HEX "/usr/share/unifont/unifont.hex"
#endif
#ifndef ZT_VGA_FONT
#define ZT_VGA_FONT "/usr/share/fonts/pc/Px_IBM_VGA9.ttf"
#endif

namespace zt {
namespace {

// A variable set to the empty string counts as not set.
bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

}  // namespace

const char* vga_font_path() {
  return ZT_VGA_FONT;
}

const char* unifont_path() {
  return ZT_UNIFONT_HEX;
}

Result<ChosenFont> choose_window_font(const std::optional<std::string>& named_font,
                                      const vga::FontDecoders& decoders, const FontPaths& paths) {
  const char* vga_path = paths.vga;
  const char* unifont = paths.unifont;
  if (named_font) {
    std::string note;
    Result<vga::Font> font = vga::load_font(*named_font, decoders, &note);
    // A font the player named has no fallback: its failure is the result, and the two standard
    // paths are not tried.
    if (!font) return Error{"the font " + font.error()};
    return ChosenFont{*font, note};
  }
  Result<vga::Font> vga = vga::load_font(vga_path, decoders);
  if (vga) return ChosenFont{*vga, {}};
  Result<vga::Font> fallback = vga::load_font(unifont, decoders);
  if (!fallback) {
    // Both reasons are given, since either font would have served.
    return Error{"no font for the window (" + vga.error() + "; " + fallback.error() +
                 "): install Debian's fonts-pc package (or unifont), or name a font with "
                 "--font FILE"};
  }
  return ChosenFont{*fallback, "the window shows GNU Unifont's glyphs, not the VGA's (" +
                                   vga.error() +
                                   "): Debian's fonts-pc package installs the VGA font"};
}

bool window_by_default() {
  // With no display, the terminal whether or not there is one (and no look for it).
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return false;
  // Opening /dev/tty reaches the controlling terminal even when the standard streams are
  // redirected, and fails when there is none. O_NOCTTY keeps the call from acquiring one.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    const bool tty = ::isatty(fd) != 0;
    ::close(fd);
    if (tty) return false;
  }
  return true;
}

int run_window_program(const ConsoleProgram& program, const std::string& title,
                       const WindowSettings& settings, const std::function<int(Console&)>& body) {
  // Installed before the fonts are read, so that a termination signal arriving meanwhile is seen
  // by the check after it.
  install_lifecycle_handlers();
  Result<ChosenFont> font = choose_window_font(settings.font, vga::run_time_font_decoders());
  // Tested before the font's own result, so a signal decides the status even if loading failed
  // too: SIGTERM, 15, gives 143.
  if (const int signo = pending_termination(); signo != 0) return 128 + signo;
  if (!font) {
    write_fully(STDERR_FILENO, program.name + ": " + visible(font.error()) + "\n");
    return kExitNoWindow;
  }
  // A note is no failure: it is written before the window opens, and the run goes on.
  if (!font->note.empty()) {
    write_fully(STDERR_FILENO, program.name + ": " + visible(font->note) + "\n");
  }
  Result<std::unique_ptr<WindowTerminal>> window =
      WindowTerminal::open(title, font->font, settings.options);
  if (!window) {
    write_fully(STDERR_FILENO, program.name + ": " + visible(window.error()) + "\n");
    return kExitNoWindow;
  }
  // The window closes before any message is written, as the terminal is given back first.
  return run_on_terminal(program, std::move(*window), body);
}

}  // namespace zt
