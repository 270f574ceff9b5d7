// SPDX-License-Identifier: MIT
// The entry point of a program on the console in the VGA window: the font chosen, the window,
// the clock and the speaker put together, the program run, and its end turned into an exit
// status.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/terminal/console_program.h"
#include "console/vga/fonts.h"
#include "console/window/window_terminal.h"

namespace zt {

// The exit status of a program whose window could not be opened (no SDL, no display, no font):
// sysexits' EX_UNAVAILABLE.
inline constexpr int kExitNoWindow = 69;

// Where the window's fonts are read from: the VGA's own glyphs from Debian's fonts-pc, and GNU
// Unifont (Debian's unifont) when that is missing.
const char* vga_font_path();
const char* unifont_path();

// How the window is to look: the font file the player named (--font, or ZUNKTRIV_FONT), and
// the shape of its pixels.
struct WindowSettings {
  std::optional<std::string> font;
  WindowOptions options;
};

// The window's font: the one the player named, else the VGA font, else Unifont. `note` is the
// line to say on standard error when the fallback is used (which font, and how to get the VGA
// one) or when the player's font lacks glyphs that show blank; an error says why no font
// serves.
struct ChosenFont {
  vga::Font font;
  std::string note;
};
// Where the window looks for its fonts.
struct FontPaths {
  const char* vga = vga_font_path();
  const char* unifont = unifont_path();
};
Result<ChosenFont> choose_window_font(const std::optional<std::string>& named,
                                      const vga::FontDecoders& decoders,
                                      const FontPaths& paths = {});

// Runs `body` on a console in a window (console/window/window_terminal.h) with the system
// clock and the program's speaker, and returns the program's exit status as
// run_console_program does (console/terminal/console_program.h); closing the window, or the
// display going away, ends it as a hang-up does (status 129 after the normal shut-down). When
// no font serves or the window cannot be opened, says why on standard error and returns
// kExitNoWindow without running `body`.
int run_window_program(const ConsoleProgram& program, const std::string& title,
                       const WindowSettings& settings, const std::function<int(Console&)>& body);

// Whether a program started without a terminal should open the window: there is no
// controlling terminal, and the environment names a display (DISPLAY or WAYLAND_DISPLAY), as
// for a program started from the desktop's menu.
bool window_by_default();

}  // namespace zt
