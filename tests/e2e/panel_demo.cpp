// Draws the game's category panel on the real terminal with the box toolkit, as the game's
// start-up does: a blank screen, the exploding yellow-on-red box with its dimming shadow, the
// heading on the top edge and the seven category names; any key ends the program.
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal/console_program.h"
#include "screen/box_func.h"

namespace {

// Half the difference (rounded down) in blanks on the left, the rest on the right; a longer
// text is cut.
std::string centred(std::string_view text, std::size_t width) {
  if (text.size() >= width) return std::string(text.substr(0, width));
  const std::size_t left = (width - text.size()) / 2;
  return std::string(left, ' ') + std::string(text) + std::string(width - text.size() - left, ' ');
}

struct Category {
  int row;
  std::string_view text;
  std::string_view colour;
};

constexpr Category kCategories[] = {
    {7, "The First Seasons", "w+/w"},
    {9, "Personnel Files", "gr+/r"},
    {11, "Character Quotes", "gr+/r"},
    {13, "Love & War", "gr+/r"},
    {15, "Miscellaneous ZUNK", "gr+/r"},
    {17, "The Last Seasons", "gr+/r"},
    {19, "General Knowledge (All 6)", "gr+/r"},
};

}  // namespace

int main() {
  zt::ConsoleProgram program;
  program.name = "panel_demo";
  return zt::run_console_program(program, [](zt::Console& console) {
    console.set_cursor(false);
    console.clear_screen();
    zt::EBOX(console, 5, 5, 21, 73, "GR+/R", 30, zt::B_SINGLE, true, "", "w+/b");
    console.set_color("w+/b");
    console.say(5, 30, " Select a Category ");
    for (const Category& c : kCategories) {
      console.set_color(c.colour);
      console.say(c.row, 26, centred(c.text, 27));
    }
    console.set_color("n/n");
    console.key_wait();
    return 0;
  });
}
