// Keyboard events as key codes.
#include "console/window/window_keys.h"

#include <array>
#include <utility>

#include "console/keys.h"
#include "text/utf8.h"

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
    const Utf8Char u = decode_utf8(utf8, at);
    at += u.size;
    if (!u.valid()) continue;
    if (const std::optional<int> code = key::from_typed_char(u.cp)) keys.push_back(*code);
  }
  return keys;
}

bool toggles_full_screen(SDL_Keycode sym, uint16_t mod) {
  if (sym == SDLK_F11) return true;
  return (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT) != 0;
}

}  // namespace zt
