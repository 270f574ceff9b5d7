// SPDX-License-Identifier: MIT
// The keys of a window's keyboard (the SDL window's, the browser page's) as the console's key
// codes (console/keys.h): keys without a character by their PC scan codes, typed text by its
// code page 437 code. Pure, so that every back end that has a keyboard shares one table.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zt::vga {

// The keys without a character that the console has codes for, whatever names the window
// system gives them.
enum class NamedKey : uint8_t {
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PageUp,
  PageDown,
  Insert,
  Delete,
  Enter,
  Escape,
  Backspace,
  Tab,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  // The keypad's keys: cursor and editing keys while Num Lock is off (they type digits when it
  // is on, and text input brings those).
  Keypad0,
  Keypad1,
  Keypad2,
  Keypad3,
  Keypad4,
  Keypad5,
  Keypad6,
  Keypad7,
  Keypad8,
  Keypad9,
  KeypadPeriod,
  KeypadEnter,
};

// The modifiers held with a key press.
struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
};

// The key code of a named key pressed with `mods`; none for a keypad key that types a digit.
std::optional<int> key_code(NamedKey key, Modifiers mods);

// The key code of Ctrl with a letter ('a'-'z' or 'A'-'Z'): the control code 1-26, as the
// terminal gives it. None for other characters or without Ctrl.
std::optional<int> control_key(char32_t letter, Modifiers mods);

// The key codes of typed text (UTF-8, read by text/utf8.h): one for each character that is a
// key (key::from_typed_char), so a typed glyph of the control range (`←` is code 27) never
// becomes Esc, Enter or a Ctrl key. Other characters and bytes that are not UTF-8 are dropped.
std::vector<int> text_keys(std::string_view utf8);

// Whether a key press switches between the window and full screen (Alt+Enter, F11); the program
// does not see it.
bool toggles_full_screen(NamedKey key, Modifiers mods);

// The named key of a browser's KeyboardEvent.key value ("ArrowUp", "F11", "Enter"); none for
// the names of keys that type text or that the console has no code for.
std::optional<NamedKey> named_key_of_dom(std::string_view dom_key);

}  // namespace zt::vga
