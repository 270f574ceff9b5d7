// Browser key events as key codes.
#include "console/web/dom_keys.h"

#include <array>
#include <string>
#include <utility>

#include "console/cp437.h"
#include "console/keys.h"

namespace zt::web {
namespace {

constexpr std::array<std::pair<std::string_view, int>, 26> kNamedKeys = {{
    {"ArrowUp", key::kUp},
    {"ArrowDown", key::kDown},
    {"ArrowLeft", key::kLeft},
    {"ArrowRight", key::kRight},
    {"Home", key::kHome},
    {"End", key::kEnd},
    {"PageUp", key::kPgUp},
    {"PageDown", key::kPgDn},
    {"Insert", key::kInsert},
    {"Delete", key::kDelete},
    {"Enter", key::kEnter},
    {"Escape", key::kEsc},
    {"Backspace", key::kBackspace},
    {"Tab", key::kTab},
    {"F1", key::function_key(1)},
    {"F2", key::function_key(2)},
    {"F3", key::function_key(3)},
    {"F4", key::function_key(4)},
    {"F5", key::function_key(5)},
    {"F6", key::function_key(6)},
    {"F7", key::function_key(7)},
    {"F8", key::function_key(8)},
    {"F9", key::function_key(9)},
    {"F10", key::function_key(10)},
    {"F11", key::kF11},
    {"F12", key::kF12},
}};

// The one code point of `s` when it is exactly one UTF-8 character.
std::optional<char32_t> single_character(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(s[0]);
  const std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 0;
  if (length == 0 || length != s.size()) return std::nullopt;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

}  // namespace

KeyPress key_press(std::string_view dom_key, KeyMods mods) {
  KeyPress press;
  if (dom_key == "F11" || (dom_key == "Enter" && mods.alt)) {
    press.toggles_full_screen = true;
    return press;
  }
  for (const auto& [name, code] : kNamedKeys) {
    if (name == dom_key) {
      press.keys.push_back(code);
      return press;
    }
  }
  const std::optional<char32_t> cp = single_character(dom_key);
  if (!cp || *cp < 0x20 || *cp == 0x7F) return press;  // "Dead", "Shift", "Unidentified"...
  if (mods.ctrl && !mods.alt) {
    const char32_t lower = (*cp >= U'A' && *cp <= U'Z') ? *cp + 32 : *cp;
    if (lower >= U'a' && lower <= U'z') press.keys.push_back(static_cast<int>(lower - U'a') + 1);
    return press;  // other Ctrl chords belong to the browser
  }
  if (mods.meta) return press;
  // A symbol whose code page 437 code is below 32 (♪ is 13, ← is 27) would reach the game as
  // Enter or Esc: such symbols are dropped, as is ⌂ (127).
  if (const std::optional<uint8_t> byte = unicode_to_cp437(*cp);
      byte && *byte >= 0x20 && *byte != 0x7F) {
    press.keys.push_back(*byte);
  }
  return press;
}

}  // namespace zt::web
