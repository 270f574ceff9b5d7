// The window's keyboard events as the console's key codes.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/terminal/key_parser.h"
#include "console/window/window_keys.h"

namespace zt {
namespace {

TEST(WindowKeys, KeysWithoutACharacterGetThePcCodes) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    std::optional<int> want;
  };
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

TEST(WindowKeys, TextBecomesCodePage437) {
  EXPECT_EQ(text_keys("q"), std::vector<int>{'q'});
  EXPECT_EQ(text_keys(" Q"), (std::vector<int>{32, 'Q'}));
  // é is 0x82, ½ 0xAB; € and a broken sequence have no code and are dropped.
  EXPECT_EQ(text_keys("é½€"), (std::vector<int>{0x82, 0xAB}));
  EXPECT_EQ(text_keys("\xC3"), std::vector<int>{});
  // A sequence cut short is dropped; the character after it is not.
  EXPECT_EQ(text_keys("a\xE2\x82z"), (std::vector<int>{'a', 'z'}));
}

// Typed text gives the same keys in the window as in a terminal: both decode with the one UTF-8
// codec and take a character as a key by the same rule. The window once turned ← (the glyph of
// code 27) into Esc and ♪ (code 13) into Enter, and took overlong forms and surrogates as
// characters.
TEST(WindowKeys, TypedTextGivesTheTerminalsKeys) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"letters and a blank", "a Z", {'a', ' ', 'Z'}},
      {"code page 437 characters", "é░£", {0x82, 0xB0, 0x9C}},
      {"the arrow glyph is no Esc", "←x", {'x'}},
      {"the note glyph is no Enter", "♪x", {'x'}},
      {"other glyphs of the control range", "☺☻⌂x", {'x'}},
      {"outside code page 437", "€😀a", {'a'}},
      {"overlong forms",
       "\xC0\xA0\xE0\x80\xA0"
       "c",
       {'c'}},
      {"a surrogate",
       "\xED\xA0\x80"
       "d",
       {'d'}},
      {"beyond U+10FFFF",
       "\xF4\x90\x80\x80"
       "e",
       {'e'}},
      {"truncated",
       "\xE2\x86"
       "f",
       {'f'}},
      {"stray bytes",
       "\x80\xFF"
       "g",
       {'g'}},
  };
  for (const Case& c : cases) {
    KeyParser parser;
    parser.feed(c.text);
    std::vector<int> terminal;
    while (const std::optional<int> k = parser.take()) terminal.push_back(*k);
    EXPECT_EQ(terminal, c.keys) << c.name;
    EXPECT_EQ(text_keys(c.text), c.keys) << c.name;
  }
}

TEST(WindowKeys, AltEnterAndF11SwitchFullScreen) {
  EXPECT_TRUE(toggles_full_screen(SDLK_F11, 0));
  EXPECT_TRUE(toggles_full_screen(SDLK_RETURN, KMOD_LALT));
  EXPECT_TRUE(toggles_full_screen(SDLK_KP_ENTER, KMOD_RALT));
  EXPECT_FALSE(toggles_full_screen(SDLK_RETURN, 0));
  EXPECT_FALSE(toggles_full_screen(SDLK_F10, 0));
}

}  // namespace
}  // namespace zt
