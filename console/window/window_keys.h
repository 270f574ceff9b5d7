// Keyboard events of the window as the console's key codes (console/keys.h): the keys without a
// character by their PC scan codes, typed characters through text input in code page 437.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <SDL2/SDL_keycode.h>

namespace zt {

// The key code of a key press that gives no text input: the cursor and editing keys (the
// keypad's too while Num Lock is off), F1-F12, Enter, Esc, Backspace, Tab and Ctrl with a
// letter (1-26). No value for keys that type a character (text input brings those) or that
// the console has no code for.
std::optional<int> key_code(SDL_Keycode sym, uint16_t mod);

// The key codes of typed text (UTF-8): one for each character that is a key
// (key::from_typed_char); others, and bytes that are not UTF-8, are dropped.
std::vector<int> text_keys(std::string_view utf8);

// Whether a key press switches between the window and full screen (Alt+Enter, F11); the game
// does not see it.
bool toggles_full_screen(SDL_Keycode sym, uint16_t mod);

}  // namespace zt
