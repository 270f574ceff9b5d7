// SPDX-License-Identifier: MIT
// The window keyboard's keys as key codes.
#include "console/vga/key_table.h"

#include <algorithm>
#include <array>
#include <utility>

#include "console/keys.h"
#include "text/utf8.h"

namespace zt::vga {
namespace {

// Turns key presses and typed text into key codes by three routes: a search of two constant tables
// for keys without a character, arithmetic for Ctrl with a letter, and UTF-8 decoding for typed
// text. The table of named keys is read both ways, from key to code and from browser name to key,
// so a new row reaches both lookups. The functions share no changing state and need no order among
// themselves. An empty optional means that the route has no code for the key.
struct Named {
  NamedKey key;
  int code;
  std::string_view dom;  // the browser's KeyboardEvent.key name, empty when it has none of its own
};

// Keep the count equal to the rows: with a row too few it still compiles, and the zeroed entry's
// empty name would match an empty `dom_key`. Keypad keys are absent, so named_key_of_dom never
// returns one.
constexpr std::array<Named, 26> kNamed = {{
    {NamedKey::Up, key::kUp, "ArrowUp"},
    {NamedKey::Down, key::kDown, "ArrowDown"},
    {NamedKey::Left, key::kLeft, "ArrowLeft"},
    {NamedKey::Right, key::kRight, "ArrowRight"},
    {NamedKey::Home, key::kHome, "Home"},
    {NamedKey::End, key::kEnd, "End"},
    {NamedKey::PageUp, key::kPgUp, "PageUp"},
    {NamedKey::PageDown, key::kPgDn, "PageDown"},
    {NamedKey::Insert, key::kInsert, "Insert"},
    {NamedKey::Delete, key::kDelete, "Delete"},
    {NamedKey::Enter, key::kEnter, "Enter"},
    {NamedKey::Escape, key::kEsc, "Escape"},
    {NamedKey::Backspace, key::kBackspace, "Backspace"},
    {NamedKey::Tab, key::kTab, "Tab"},
    {NamedKey::F1, key::function_key(1), "F1"},
    {NamedKey::F2, key::function_key(2), "F2"},
    {NamedKey::F3, key::function_key(3), "F3"},
    {NamedKey::F4, key::function_key(4), "F4"},
    {NamedKey::F5, key::function_key(5), "F5"},
    {NamedKey::F6, key::function_key(6), "F6"},
    {NamedKey::F7, key::function_key(7), "F7"},
    {NamedKey::F8, key::function_key(8), "F8"},
    {NamedKey::F9, key::function_key(9), "F9"},
    {NamedKey::F10, key::function_key(10), "F10"},
    {NamedKey::F11, key::function_key(11), "F11"},
    {NamedKey::F12, key::function_key(12), "F12"},
}};

// The keypad's keys while Num Lock is off.
constexpr std::array<std::pair<NamedKey, int>, 11> kKeypad = {{
    {NamedKey::Keypad8, key::kUp},
    {NamedKey::Keypad2, key::kDown},
    {NamedKey::Keypad4, key::kLeft},
    {NamedKey::Keypad6, key::kRight},
    {NamedKey::Keypad7, key::kHome},
    {NamedKey::Keypad1, key::kEnd},
    {NamedKey::Keypad9, key::kPgUp},
    {NamedKey::Keypad3, key::kPgDn},
    {NamedKey::Keypad0, key::kInsert},
    {NamedKey::KeypadPeriod, key::kDelete},
    {NamedKey::Keypad5, 0},  // no key of the PC's own: nothing
}};

}  // namespace

std::optional<int> key_code(NamedKey key, Modifiers mods) {
  // Keypad Enter stands in neither table and gives Enter whatever Num Lock says.
  if (key == NamedKey::KeypadEnter) return key::kEnter;
  const auto pad =
      std::find_if(kKeypad.begin(), kKeypad.end(), [key](const auto& k) { return k.first == key; });
  if (pad != kKeypad.end()) {
    // With Num Lock on, Keypad8 gives nothing here because its digit arrives as text; a code as
    // well would make one press count twice. The 0 of Keypad5 is a marker and must not leave as a
    // key code.
    if (mods.num_lock || pad->second == 0) return std::nullopt;
    return pad->second;
  }
  const auto named =
      std::find_if(kNamed.begin(), kNamed.end(), [key](const Named& n) { return n.key == key; });
  if (named == kNamed.end()) return std::nullopt;
  return named->code;
}

std::optional<int> control_key(char32_t letter, Modifiers mods) {
  if (!mods.ctrl) return std::nullopt;
  // 'c' gives 1 + 2 = 3, and 'C' the same on the next line, so Shift does not matter.
  if (letter >= U'a' && letter <= U'z') return 1 + static_cast<int>(letter - U'a');
  if (letter >= U'A' && letter <= U'Z') return 1 + static_cast<int>(letter - U'A');
  return std::nullopt;
}

std::vector<int> text_keys(std::string_view utf8) {
  std::vector<int> keys;
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Char u = decode_utf8(utf8, at);
    // Step on before the validity test: a bad sequence is skipped by its own size, and `continue`
    // without the step would loop forever.
    at += u.size;
    if (!u.valid()) continue;
    if (const std::optional<int> code = key::from_typed_char(u.cp)) keys.push_back(*code);
  }
  return keys;
}

// key_code ignores Alt and still answers Enter for Alt+Enter, so a caller has to ask here first to
// keep the press from the program.
bool toggles_full_screen(NamedKey key, Modifiers mods) {
  if (key == NamedKey::F11) return true;
  return (key == NamedKey::Enter || key == NamedKey::KeypadEnter) && mods.alt;
}

std::optional<NamedKey> named_key_of_dom(std::string_view dom_key) {
  const auto named = std::find_if(kNamed.begin(), kNamed.end(),
                                  [dom_key](const Named& n) { return n.dom == dom_key; });
  if (named == kNamed.end()) return std::nullopt;
  return named->key;
}

}  // namespace zt::vga
