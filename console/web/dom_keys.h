// SPDX-License-Identifier: MIT
// The browser's keyboard events as the console's key codes (console/keys.h): the key names of
// the DOM's KeyboardEvent.key for the keys without a character, and typed characters in code
// page 437. Pure, so that a host test checks it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zt::web {

// The modifier state of a key event, as the page sends it.
struct KeyMods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
};

// What a key press does: the keys it gives the game (none for a key the console has no code
// for), or the switch between the page and full screen (Alt+Enter, F11), which the game does
// not see.
struct KeyPress {
  std::vector<int> keys;
  bool toggles_full_screen = false;
};

// A key press by its DOM key value ("ArrowUp", "Enter", "a", "é") and modifiers. A character
// typed (the value is one character) is its code page 437 code, never a code below 32 nor
// 127 (a symbol such as ♪, code 13, would be Enter); Ctrl with a letter and no Alt is the control
// code 1-26, as on the terminal; Ctrl with Alt is AltGr on many layouts, which types a character.
KeyPress key_press(std::string_view dom_key, KeyMods mods);

}  // namespace zt::web
