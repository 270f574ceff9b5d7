// The entry point of a program on the console in the VGA window: the window, the clock and the
// speaker put together, the program run, and its end turned into an exit status.
#pragma once

#include <functional>

#include "console/terminal/console_program.h"

namespace zt {

// The exit status of a program whose window could not be opened (no display, no font):
// sysexits' EX_UNAVAILABLE.
inline constexpr int kExitNoWindow = 69;

// Where the window's font is read from: GNU Unifont as Debian's unifont package installs it.
const char* window_font_path();

// Runs `body` on a console in a window (console/window/window_terminal.h) with the system
// clock and the program's speaker, and returns the program's exit status as
// run_console_program does (console/terminal/console_program.h); closing the window ends it as
// a hang-up does (status 129 after the normal shut-down). When the font cannot be read or the
// window cannot be opened, says why on standard error and returns kExitNoWindow without
// running `body`.
int run_window_program(const ConsoleProgram& program, const std::string& title,
                       const std::function<int(Console&)>& body);

// Whether a program started without a terminal should open the window: there is no
// controlling terminal, and the environment names a display (DISPLAY or WAYLAND_DISPLAY), as
// for a program started from the desktop's menu.
bool window_by_default();

}  // namespace zt
