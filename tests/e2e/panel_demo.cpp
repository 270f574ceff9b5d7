// SPDX-License-Identifier: MIT
// Draws the game's category panel on the real terminal with the box toolkit, as the game's
// start-up does: a blank screen, the exploding yellow-on-red box with its dimming shadow, the
// heading on the top edge and the seven category names; any key ends the program.
#include "console/console.h"
#include "console/terminal/console_program.h"
#include "game/layout.h"
#include "screen/box_func.h"

int main() {
  zt::ConsoleProgram program;
  program.name = "panel_demo";
  return zt::run_console_program(program, [](zt::Console& console) {
    console.set_cursor(false);
    console.clear_screen();
    zt::EBOX(console, {5, 5, 21, 73}, {"GR+/R", 30, zt::B_SINGLE, true, "", "w+/b"});
    console.set_color("w+/b");
    console.say({5, 30}, " Select a Category ");
    for (const zt::PanelLine& line : zt::kCategoryPanelLines) {
      console.set_color(line.colour);
      console.say({line.row, zt::kPanelNameColumn}, zt::centred(line.text, zt::kPanelNameWidth));
    }
    console.set_color("n/n");
    console.key_wait();
    return 0;
  });
}
