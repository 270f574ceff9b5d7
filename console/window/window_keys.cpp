// SPDX-License-Identifier: MIT
// SDL's keyboard events as key codes.
#include "console/window/window_keys.h"

#include <array>
#include <utility>

namespace zt {
namespace {

using vga::NamedKey;

// Translates SDL key presses into the console's key codes by way of the shared table's key names.
// A keycode is first looked up in the list here, and the name found goes with the converted
// modifiers to the shared table, which decides the code. Letters are tried only when the list has
// no entry. Nothing is kept between calls.
constexpr std::array<std::pair<SDL_Keycode, NamedKey>, 38> kKeys = {{
    {SDLK_UP, NamedKey::Up},
    {SDLK_DOWN, NamedKey::Down},
    {SDLK_LEFT, NamedKey::Left},
    {SDLK_RIGHT, NamedKey::Right},
    {SDLK_HOME, NamedKey::Home},
    {SDLK_END, NamedKey::End},
    {SDLK_PAGEUP, NamedKey::PageUp},
    {SDLK_PAGEDOWN, NamedKey::PageDown},
    {SDLK_INSERT, NamedKey::Insert},
    {SDLK_DELETE, NamedKey::Delete},
    {SDLK_RETURN, NamedKey::Enter},
    {SDLK_ESCAPE, NamedKey::Escape},
    {SDLK_BACKSPACE, NamedKey::Backspace},
    {SDLK_TAB, NamedKey::Tab},
    {SDLK_F1, NamedKey::F1},
    {SDLK_F2, NamedKey::F2},
    {SDLK_F3, NamedKey::F3},
    {SDLK_F4, NamedKey::F4},
    {SDLK_F5, NamedKey::F5},
    {SDLK_F6, NamedKey::F6},
    {SDLK_F7, NamedKey::F7},
    {SDLK_F8, NamedKey::F8},
    {SDLK_F9, NamedKey::F9},
    {SDLK_F10, NamedKey::F10},
    {SDLK_F11, NamedKey::F11},
    {SDLK_F12, NamedKey::F12},
    {SDLK_KP_0, NamedKey::Keypad0},
    {SDLK_KP_1, NamedKey::Keypad1},
    {SDLK_KP_2, NamedKey::Keypad2},
    {SDLK_KP_3, NamedKey::Keypad3},
    {SDLK_KP_4, NamedKey::Keypad4},
    {SDLK_KP_5, NamedKey::Keypad5},
    {SDLK_KP_6, NamedKey::Keypad6},
    {SDLK_KP_7, NamedKey::Keypad7},
    {SDLK_KP_8, NamedKey::Keypad8},
    {SDLK_KP_9, NamedKey::Keypad9},
    {SDLK_KP_PERIOD, NamedKey::KeypadPeriod},
    {SDLK_KP_ENTER, NamedKey::KeypadEnter},
}};

}  // namespace

std::optional<vga::NamedKey> named_key(SDL_Keycode sym) {
  // Every slot is compared, so the array's size must equal its number of entries: a slot left over
  // would hold keycode 0, which is SDLK_UNKNOWN, and match it.
  for (const auto& [k, named] : kKeys) {
    if (k == sym) return named;
  }
  return std::nullopt;
}

// Each of the Shift, Ctrl and Alt masks covers the left and the right key, so either one counts.
vga::Modifiers modifiers(uint16_t mod) {
  return vga::Modifiers{(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0,
                        (mod & KMOD_NUM) != 0};
}

std::optional<int> key_code(SDL_Keycode sym, uint16_t mod) {
  // The table's answer for a named key is returned as it comes, and the letter test is not tried
  // after it.
  if (const auto named = named_key(sym)) return vga::key_code(*named, modifiers(mod));
  // Ctrl with a letter gives the control code, as on the terminal (text input brings none).
  if (sym >= SDLK_a && sym <= SDLK_z) {
    // SDL's letter keycodes are the lowercase ASCII values, with Shift held or not, so the cast
    // gives the character.
    return vga::control_key(static_cast<char32_t>(sym), modifiers(mod));
  }
  return std::nullopt;
}

bool toggles_full_screen(const SDL_Keysym& key) {
  const auto named = named_key(key.sym);
  return named && vga::toggles_full_screen(*named, modifiers(key.mod));
}

}  // namespace zt
