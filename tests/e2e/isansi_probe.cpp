// SPDX-License-Identifier: MIT
// Runs the ANSI driver probe on the real terminal and shows what came of it, for the end-to-end
// tests: "probe: yes" or "probe: no" on row 0, then the code of the next key read, on row 1.
//
//   isansi_probe [--typeahead] [--stdin-null] [RESULT-FILE]
//
// --typeahead  first shows "ready" and waits until keys are waiting, so the probe runs with
//              keys in the type-ahead buffer.
// --stdin-null standard input is /dev/null (the terminal stays the controlling terminal).
// RESULT-FILE  gets "true" or "false" right after the probe (for runs without a terminal).
// The exit status is 10 when the probe said yes, 11 when it said no.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal/console_program.h"
#include "display/isansi.h"

int main(int argc, char** argv) {
  bool typeahead = false;
  const char* result_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--typeahead") {
      typeahead = true;
    } else if (std::string_view(argv[i]) == "--stdin-null") {
      const int fd = ::open("/dev/null", O_RDONLY);
      if (fd < 0 || ::dup2(fd, STDIN_FILENO) < 0) return 2;
      ::close(fd);
    } else {
      result_file = argv[i];
    }
  }

  zt::ConsoleProgram program;
  program.name = "isansi_probe";
  return zt::run_console_program(program, [&](zt::Console& console) {
    if (typeahead) {
      console.say({0, 0}, "ready");
      console.present();
      console.terminal().input_within(zt::Millis{60'000});
    }
    const bool ansi = zt::ISANSI(console);
    if (result_file != nullptr) {
      if (std::FILE* f = std::fopen(result_file, "w")) {
        std::fputs(ansi ? "true\n" : "false\n", f);
        std::fclose(f);
      }
    }
    const int status = ansi ? 10 : 11;
    if (!console.terminal().is_terminal()) return status;

    console.set_color("w/n");
    console.clear_screen();
    console.say({0, 0}, ansi ? "probe: yes" : "probe: no");
    console.set_pos({1, 0});
    const int key = console.wait_key();
    console.say({1, 0}, "key: " + std::to_string(key));
    console.set_pos({2, 0});
    console.wait_key();
    return status;
  });
}
