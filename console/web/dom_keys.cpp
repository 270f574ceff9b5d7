// SPDX-License-Identifier: MIT
// Browser key events as key codes, through the key table the window uses (console/vga).
#include "console/web/dom_keys.h"

#include "console/vga/key_table.h"
#include "text/utf8.h"

namespace zt::web {
namespace {

// The one code point of `s` when it is exactly one UTF-8 character.
std::optional<char32_t> single_character(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const Utf8Char c = decode_utf8(s, 0);
  if (!c.valid() || c.size != s.size()) return std::nullopt;
  return c.cp;
}

}  // namespace

KeyPress key_press(std::string_view dom_key, KeyMods mods) {
  KeyPress press;
  const vga::Modifiers vmods{mods.shift, mods.ctrl, mods.alt, false};
  if (const std::optional<vga::NamedKey> named = vga::named_key_of_dom(dom_key)) {
    if (vga::toggles_full_screen(*named, vmods)) {
      press.toggles_full_screen = true;
    } else if (const std::optional<int> code = vga::key_code(*named, vmods)) {
      press.keys.push_back(*code);
    }
    return press;
  }
  const std::optional<char32_t> cp = single_character(dom_key);
  if (!cp) return press;  // "Shift", "Dead", "Unidentified": keys that type nothing
  if (mods.ctrl && !mods.alt) {
    // Ctrl with a letter is its control code; other Ctrl chords belong to the browser.
    if (const std::optional<int> code = vga::control_key(*cp, vmods)) press.keys.push_back(*code);
    return press;
  }
  if (mods.meta) return press;
  press.keys = vga::text_keys(dom_key);
  return press;
}

}  // namespace zt::web
