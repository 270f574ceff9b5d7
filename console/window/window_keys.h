// SPDX-License-Identifier: MIT
// SDL's keyboard events as the console's key codes, through the shared key table
// (console/vga/key_table.h): the keys without a character by their PC scan codes, Ctrl with a
// letter as its control code; typed characters come as text input (vga::text_keys).
#pragma once

#include <cstdint>
#include <optional>

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_keycode.h>

#include "console/vga/key_table.h"

namespace zt {

// The shared table's name for an SDL key, none for keys that type text or that it lacks.
std::optional<vga::NamedKey> named_key(SDL_Keycode sym);

// SDL's modifier bits as the table's.
vga::Modifiers modifiers(uint16_t mod);

// The key code of a key press that gives no text input: the cursor and editing keys (the
// keypad's too while Num Lock is off), F1-F12, Enter, Esc, Backspace, Tab and Ctrl with a
// letter (1-26). No value for keys that type a character (text input brings those) or that
// the console has no code for.
std::optional<int> key_code(SDL_Keycode sym, uint16_t mod);

// Whether a key press switches between the window and full screen (Alt+Enter, F11); the game
// does not see it.
bool toggles_full_screen(const SDL_Keysym& key);

}  // namespace zt
