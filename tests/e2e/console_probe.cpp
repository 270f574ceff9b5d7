// SPDX-License-Identifier: MIT
// A test-only program on the real console: each scene draws something or waits in some way,
// so the end-to-end tests can look at the terminal back end from outside.
//
//   console_probe glyphs       every code page 437 code, 32 to a row from row 2
//   console_probe colours      'X' in every foreground (column 3*fg) on every background (row
//   2+bg),
//                              then a blinking row, dark grey, brown and bright white on brown
//   console_probe inject       a text full of escape sequences, written as screen content
//   console_probe keys         shows the code of every key; "q" ends (status 0)
//   console_probe busy         a one-second tone, then as "keys" (type-ahead survives the tone)
//   console_probe answer       the driver probe: asks the cursor position, tells whether an
//                              answer came, then as "keys"
//   console_probe exit N       waits for a key, then ends with status N
//   console_probe quit         waits for a key, then quits through the alert box's path
//   console_probe throw        waits for a key, then throws an exception nobody catches in it
//   console_probe terminate    waits for a key, then calls std::terminate
//   console_probe segv         waits for a key, then stores to a page that allows no access
#include <sys/mman.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "console/terminal/console_program.h"

namespace {

using zt::Console;

void keys_loop(Console& con, int first_row) {
  std::string history;
  int count = 0;
  con.set_color("W/N");
  con.say({first_row, 0}, "count=0");
  for (;;) {
    con.set_cursor(true);
    con.set_pos({first_row, 20});
    const int k = con.wait_key();
    if (k == 'q') return;
    ++count;
    history += std::to_string(k) + " ";
    con.say({first_row, 0}, "count=" + std::to_string(count));
    // The codes wrap over the rows below, 80 characters a row.
    for (std::size_t i = 0;
         i * 80 < history.size() && first_row + 1 + static_cast<int>(i) < zt::kRows; ++i) {
      con.say({first_row + 1 + static_cast<int>(i), 0}, history.substr(i * 80, 80));
    }
  }
}

int glyphs(Console& con) {
  con.clear_screen();
  con.say({0, 0}, "glyphs");
  for (int code = 0; code < 256; ++code) {
    const char ch = static_cast<char>(code);
    const int row = 2 + code / 32;
    con.say({row, (code % 32) * 2}, std::string_view(&ch, 1));
  }
  con.say({12, 0}, "done");
  con.wait_key();
  return 0;
}

int colours(Console& con) {
  con.clear_screen();
  con.say({0, 0}, "colours");
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      con.set_color(std::to_string(fg) + "/" + std::to_string(bg));
      con.say({2 + bg, fg * 3}, "X");
    }
  }
  con.set_color("GR+*/B");
  con.say({11, 0}, "BLINK");
  con.set_color("N+/N");
  con.say({12, 0}, "grey");
  con.set_color("W+/GR");
  con.say({13, 0}, "white on brown");
  con.set_color("W/N");
  con.say({14, 0}, "done");
  con.wait_key();
  return 0;
}

int inject(Console& con) {
  con.clear_screen();
  con.say({0, 0}, "inject");
  con.say({1, 0}, "kept");
  // A title change, a bell, a screen clear, leaving the alternate screen, a colour, a raw C1
  // CSI, a full reset and a cursor-position request: all of it must show as glyphs.
  con.say({3, 0},
          "A\x1b]0;pwned\x07"
          "B\x1b[2J\x1b[?1049l\x1b[31mC\x9b"
          "1;1H\x1b"
          "cD\x1b[6n\x0d\x0a\x08\x7f"
          "E");
  con.say({5, 0}, "done");
  con.wait_key();
  return 0;
}

int wait_for_key_then(Console& con, const char* what) {
  con.clear_screen();
  con.say({0, 0}, what);
  con.wait_key();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scene = argc > 1 ? argv[1] : "keys";
  const int status_arg = argc > 2 ? std::atoi(argv[2]) : 0;
  zt::ConsoleProgram program;
  program.name = "console_probe";
  return zt::run_console_program(program, [&](Console& con) -> int {
    if (scene == "glyphs") return glyphs(con);
    if (scene == "colours") return colours(con);
    if (scene == "inject") return inject(con);
    if (scene == "keys") {
      con.clear_screen();
      con.say({0, 0}, "keys");
      keys_loop(con, 1);
      return 0;
    }
    if (scene == "busy") {
      con.clear_screen();
      con.say({0, 0}, "busy");
      con.tone(440, zt::Ticks{18});
      con.say({0, 0}, "ready");
      keys_loop(con, 1);
      return 0;
    }
    if (scene == "answer") {
      con.clear_screen();
      con.present();
      zt::Terminal& t = con.terminal();
      t.write_raw("\x1b[6n");
      const bool answered = t.input_within(zt::Millis{2000});
      t.discard_input();
      if (!answered) t.write_raw("\r    ");
      con.say({0, 0}, answered ? "answered" : "silent");
      keys_loop(con, 1);
      return 0;
    }
    if (scene == "exit") {
      wait_for_key_then(con, "exit");
      return status_arg;
    }
    if (scene == "quit") {
      wait_for_key_then(con, "quit");
      throw zt::QuitProgram{1, "console_probe: told to quit\n  called from PROBE"};
    }
    if (scene == "throw") {
      wait_for_key_then(con, "throw");
      throw std::runtime_error("the probe failed on purpose");
    }
    if (scene == "terminate") {
      wait_for_key_then(con, "terminate");
      std::terminate();
    }
    if (scene == "segv") {
      wait_for_key_then(con, "segv");
      // A real fault from the hardware: a store to a page that allows no access.
      void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (page == MAP_FAILED) return 3;
      *static_cast<volatile int*>(page) = 1;
      return 0;
    }
    con.say({0, 0}, "unknown scene");
    con.wait_key();
    return 2;
  });
}
