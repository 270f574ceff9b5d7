// Keyboard events as key codes.
#include "console/window/window_keys.h"

#include <array>
#include <utility>

#include "console/keys.h"
#include "text/cp437.h"

namespace zt {
namespace {

constexpr std::array<std::pair<SDL_Keycode, int>, 17> kNamedKeys = {{
    {SDLK_UP, key::kUp},
    {SDLK_DOWN, key::kDown},
    {SDLK_LEFT, key::kLeft},
    {SDLK_RIGHT, key::kRight},
    {SDLK_HOME, key::kHome},
    {SDLK_END, key::kEnd},
    {SDLK_PAGEUP, key::kPgUp},
    {SDLK_PAGEDOWN, key::kPgDn},
    {SDLK_INSERT, key::kInsert},
    {SDLK_DELETE, key::kDelete},
    {SDLK_RETURN, key::kEnter},
    {SDLK_KP_ENTER, key::kEnter},
    {SDLK_ESCAPE, key::kEsc},
    {SDLK_BACKSPACE, key::kBackspace},
    {SDLK_TAB, key::kTab},
    {SDLK_F11, key::kF11},
    {SDLK_F12, key::kF12},
}};

// The keypad's cursor and editing keys, taken while Num Lock is off (it types digits when on).
constexpr std::array<std::pair<SDL_Keycode, int>, 10> kKeypad = {{
    {SDLK_KP_8, key::kUp},
    {SDLK_KP_2, key::kDown},
    {SDLK_KP_4, key::kLeft},
    {SDLK_KP_6, key::kRight},
    {SDLK_KP_7, key::kHome},
    {SDLK_KP_1, key::kEnd},
    {SDLK_KP_9, key::kPgUp},
    {SDLK_KP_3, key::kPgDn},
    {SDLK_KP_0, key::kInsert},
    {SDLK_KP_PERIOD, key::kDelete},
}};

// The next code point of UTF-8 text, moving `at` past it; U+FFFD for a bad sequence.
char32_t next_code_point(std::string_view s, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(s[at++]);
  if (lead < 0x80) return lead;
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0 || lead > 0xF4) return U'\uFFFD';
  char32_t cp = lead & (0x3F >> more);
  for (; more > 0; --more) {
    if (at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80) return U'\uFFFD';
    cp = (cp << 6) | (static_cast<unsigned char>(s[at++]) & 0x3F);
  }
  return cp;
}

}  // namespace

std::optional<int> key_code(SDL_Keycode sym, uint16_t mod) {
  if ((mod & KMOD_NUM) == 0) {
    for (const auto& [k, code] : kKeypad) {
      if (k == sym) return code;
    }
  }
  for (const auto& [k, code] : kNamedKeys) {
    if (k == sym) return code;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10) return key::function_key(1 + (sym - SDLK_F1));
  // Ctrl with a letter gives the control code, as on the terminal (text input brings none).
  if ((mod & KMOD_CTRL) != 0 && sym >= SDLK_a && sym <= SDLK_z) return 1 + (sym - SDLK_a);
  return std::nullopt;
}

std::vector<int> text_keys(std::string_view utf8) {
  std::vector<int> keys;
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t cp = next_code_point(utf8, at);
    if (cp == 0) continue;  // code 0 is "no key"
    if (const auto byte = unicode_to_cp437(cp)) keys.push_back(*byte);
  }
  return keys;
}

bool toggles_full_screen(SDL_Keycode sym, uint16_t mod) {
  if (sym == SDLK_F11) return true;
  return (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0;
}

}  // namespace zt
