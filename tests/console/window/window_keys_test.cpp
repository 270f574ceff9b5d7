// SPDX-License-Identifier: MIT
// SDL's keyboard events as the console's key codes.
#include <gtest/gtest.h>

#include <optional>

#include "console/keys.h"
#include "console/window/window_keys.h"

namespace zt {
namespace {

// A result is compared as a whole optional, so std::nullopt must match too: it says the key press
// itself yields no code, as when the character will arrive as text input.
TEST(WindowKeys, KeysWithoutACharacterGetThePcCodes) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    std::optional<int> want;
  };
  // F5 is written as 256 + 63 = 319 rather than by name, which pins the number itself. The control
  // codes are the letter's place in the alphabet: c gives 3, z gives 26, with either Ctrl key.
  const Case cases[] = {
      {SDLK_UP, 0, key::kUp},
      {SDLK_DOWN, 0, key::kDown},
      {SDLK_LEFT, 0, key::kLeft},
      {SDLK_RIGHT, KMOD_SHIFT, key::kRight},
      {SDLK_HOME, 0, key::kHome},
      {SDLK_END, 0, key::kEnd},
      {SDLK_PAGEUP, 0, key::kPgUp},
      {SDLK_PAGEDOWN, 0, key::kPgDn},
      {SDLK_INSERT, 0, key::kInsert},
      {SDLK_DELETE, 0, key::kDelete},
      {SDLK_F1, 0, key::kF1},
      {SDLK_F5, 0, 256 + 63},
      {SDLK_F10, 0, key::kF10},
      {SDLK_F12, 0, key::kF12},
      {SDLK_RETURN, 0, key::kEnter},
      {SDLK_KP_ENTER, 0, key::kEnter},
      {SDLK_ESCAPE, 0, key::kEsc},
      {SDLK_BACKSPACE, 0, key::kBackspace},
      {SDLK_TAB, 0, key::kTab},
      // The keypad: cursor keys with Num Lock off, digits (text input) with it on.
      {SDLK_KP_8, 0, key::kUp},
      {SDLK_KP_1, 0, key::kEnd},
      {SDLK_KP_9, 0, key::kPgUp},
      {SDLK_KP_PERIOD, 0, key::kDelete},
      {SDLK_KP_8, KMOD_NUM, std::nullopt},
      // Ctrl with a letter: the control code.
      {SDLK_c, KMOD_LCTRL, 3},
      {SDLK_z, KMOD_RCTRL, 26},
      // Typed characters come as text input.
      {SDLK_a, 0, std::nullopt},
      {SDLK_SPACE, 0, std::nullopt},
      {SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_code(c.sym, c.mod), c.want) << "key " << c.sym << " mod " << c.mod;
  }
}

// The scancode is left unknown in each event, so the answer has to come from the key symbol and
// the modifiers. Either Alt counts, with the main Enter or the keypad's. Enter without Alt must
// stay an ordinary key, since it maps to key::kEnter above.
TEST(WindowKeys, AltEnterAndF11SwitchFullScreen) {
  EXPECT_TRUE(toggles_full_screen(SDL_Keysym{SDL_SCANCODE_UNKNOWN, SDLK_F11, 0, 0}));
  EXPECT_TRUE(toggles_full_screen(SDL_Keysym{SDL_SCANCODE_UNKNOWN, SDLK_RETURN, KMOD_LALT, 0}));
  EXPECT_TRUE(toggles_full_screen(SDL_Keysym{SDL_SCANCODE_UNKNOWN, SDLK_KP_ENTER, KMOD_RALT, 0}));
  EXPECT_FALSE(toggles_full_screen(SDL_Keysym{SDL_SCANCODE_UNKNOWN, SDLK_RETURN, 0, 0}));
  EXPECT_FALSE(toggles_full_screen(SDL_Keysym{SDL_SCANCODE_UNKNOWN, SDLK_F10, 0, 0}));
}

}  // namespace
}  // namespace zt
