// zunktriv: the quiz game on the terminal it is started from, playing the question file
// ZUNKTRIV.dat in the working directory. With --window (or started with no terminal on a
// desktop) it plays in a window that shows the screen as the PC's VGA text mode did. Other
// arguments are ignored.
#include <string_view>

#include "console/sound/alsa_speaker.h"
#include "console/terminal/console_program.h"
#include "console/window/window_program.h"
#include "game/session.h"
#include "game/zunktriv.h"

namespace {

// The window when asked for, or when there is no terminal but a display.
bool use_window(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--window") return true;
  }
  return zt::window_by_default();
}

}  // namespace

int main(int argc, char** argv) {
  zt::ConsoleProgram program;
  program.name = "zunktriv";
  program.make_speaker = [](zt::Clock& clock) { return zt::open_speaker(clock); };
  const auto game = [](zt::Console& console) {
    zt::Session session(console);
    zt::CopyrightState copyright;
    return zt::ZUNKTRIV(session, copyright);
  };
  if (use_window(argc, argv)) return zt::run_window_program(program, "Zunk Trivia", game);
  return zt::run_console_program(program, game);
}
