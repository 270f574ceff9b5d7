// zunktriv: the quiz game on the terminal it is started from, playing the question file
// ZUNKTRIV.dat in the working directory. The game takes no arguments; any given are ignored.
#include "console/sound/alsa_speaker.h"
#include "console/terminal/console_program.h"
#include "game/session.h"
#include "game/zunktriv.h"

int main() {
  zt::ConsoleProgram program;
  program.name = "zunktriv";
  program.make_speaker = [](zt::Clock& clock) { return zt::open_speaker(clock); };
  program.needs_terminal = true;
  return zt::run_console_program(program, [](zt::Console& console) {
    zt::Session session(console);
    zt::CopyrightState copyright;
    return zt::ZUNKTRIV(session, copyright);
  });
}
