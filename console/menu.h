// SPDX-License-Identifier: MIT
// The light-bar menu: prompts written on the screen, one of them highlighted in the enhanced
// pair, the bar moved by the cursor keys and a prompt chosen with Enter or its first letter.
// A component over the console: it draws and reads keys only through the console's own
// operations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace zt {

class LightBarMenu {
 public:
  explicit LightBarMenu(Console& console) : console_(console) {}

  // Up and Left on the first prompt go round to the last, Down and Right on the last to the
  // first; off, the bar stops at the ends.
  void set_wrap(bool on) { wrap_ = on; }
  bool wrap() const { return wrap_; }

  // Registers a prompt and writes it at once in the standard pair; the output position ends
  // just after it.
  void prompt(CellPos at, std::string_view text);

  // Runs the menu starting on prompt `selection` (from 1; any other value starts on the first):
  // Enter, PgUp and PgDn choose the highlighted prompt, a letter the first prompt that begins
  // with it (case ignored), Esc none. Stores and returns the chosen number, 0 for Esc. The
  // cursor is hidden while it runs and put back as it was; the prompts are forgotten afterwards
  // and the output position is (23, 0), however the menu ends.
  int menu_to(int& selection);

 private:
  struct Prompt {
    CellPos at;
    std::string text;
  };

  Console& console_;
  bool wrap_ = false;
  std::vector<Prompt> prompts_;
};

}  // namespace zt
