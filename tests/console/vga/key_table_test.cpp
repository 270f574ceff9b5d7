// SPDX-License-Identifier: MIT
// The shared keyboard table: named keys as the PC's codes, typed text as code page 437 with the
// control range's glyphs giving no key, and the same keys for the same text as the terminal's
// key parser gives.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/terminal/key_parser.h"
#include "console/vga/key_table.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace zt::vga {
namespace {

TEST(KeyTable, NamedKeysGetThePcCodes) {
  struct Case {
    NamedKey key;
    Modifiers mods;
    std::optional<int> want;
  };
  const Modifiers none;
  const Modifiers num{false, false, false, true};
  const Case cases[] = {
      {NamedKey::Up, none, key::kUp},
      {NamedKey::Down, none, key::kDown},
      {NamedKey::Left, none, key::kLeft},
      {NamedKey::Right, {true, false, false, false}, key::kRight},
      {NamedKey::Home, none, key::kHome},
      {NamedKey::End, none, key::kEnd},
      {NamedKey::PageUp, none, key::kPgUp},
      {NamedKey::PageDown, none, key::kPgDn},
      {NamedKey::Insert, none, key::kInsert},
      {NamedKey::Delete, none, key::kDelete},
      {NamedKey::F1, none, key::kF1},
      {NamedKey::F5, none, 256 + 63},
      {NamedKey::F10, none, key::kF10},
      {NamedKey::F11, none, key::kF11},
      {NamedKey::F12, none, key::kF12},
      {NamedKey::Enter, none, key::kEnter},
      {NamedKey::KeypadEnter, num, key::kEnter},
      {NamedKey::Escape, none, key::kEsc},
      {NamedKey::Backspace, none, key::kBackspace},
      {NamedKey::Tab, none, key::kTab},
      // The keypad: cursor keys with Num Lock off, digits (text input) with it on.
      {NamedKey::Keypad8, none, key::kUp},
      {NamedKey::Keypad1, none, key::kEnd},
      {NamedKey::Keypad9, none, key::kPgUp},
      {NamedKey::KeypadPeriod, none, key::kDelete},
      {NamedKey::Keypad0, none, key::kInsert},
      {NamedKey::Keypad5, none, std::nullopt},
      {NamedKey::Keypad8, num, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_code(c.key, c.mods), c.want) << "key " << static_cast<int>(c.key);
  }
}

TEST(KeyTable, CtrlWithALetterIsItsControlCode) {
  const Modifiers ctrl{false, true, false, false};
  EXPECT_EQ(control_key(U'c', ctrl), 3);
  EXPECT_EQ(control_key(U'Z', ctrl), 26);
  EXPECT_EQ(control_key(U'c', Modifiers{}), std::nullopt);
  EXPECT_EQ(control_key(U'1', ctrl), std::nullopt);
}

TEST(KeyTable, TypedTextIsCodePage437AndNeverAControlKey) {
  struct Case {
    std::string text;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"q", {'q'}},
      {" Q", {32, 'Q'}},
      // é is 0x82, ½ 0xAB, ⌂ 0x7F is no key; € has no code.
      {"é½€", {0x82, 0xAB}},
      // The glyphs of codes 1-31: ← would be Esc, ♪ Enter, ◄ Ctrl-Q, ☺ Ctrl-A.
      {"←♪◄☺", {}},
      {"a←b", {'a', 'b'}},
      {"⌂", {}},
      // Broken sequences are dropped; the character after one is not.
      {"\xC3", {}},
      {"a\xE2\x82z", {'a', 'z'}},
      {std::string("x\0y", 3), {'x', 'y'}},
  };
  for (const Case& c : cases) EXPECT_EQ(text_keys(c.text), c.want) << c.text;
}

// Every character the code page has, typed in the window and pasted into the terminal, gives the
// same key, or none in both.
TEST(KeyTable, TheWindowAndTheTerminalTypeTheSameKeys) {
  for (int code = 1; code < 256; ++code) {
    const char32_t cp = cp437_to_unicode(static_cast<uint8_t>(code));
    if (cp < 0x80) continue;  // ASCII bytes are keys of their own on a terminal (Esc, Enter)
    std::string utf8;
    append_utf8(utf8, cp);
    KeyParser parser;
    parser.feed(utf8);
    parser.flush();
    std::vector<int> terminal;
    while (const auto k = parser.take()) terminal.push_back(*k);
    EXPECT_EQ(text_keys(utf8), terminal) << "code " << code << " (" << utf8 << ")";
  }
}

// Typed text gives the same keys in the window as in a terminal: both decode with the one UTF-8
// codec and take a character as a key by the same rule. The window once turned ← (the glyph of
// code 27) into Esc and ♪ (code 13) into Enter, and took overlong forms and surrogates as
// characters.
TEST(KeyTable, TypedTextGivesTheTerminalsKeys) {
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

TEST(KeyTable, AltEnterAndF11SwitchFullScreen) {
  const Modifiers alt{false, false, true, false};
  EXPECT_TRUE(toggles_full_screen(NamedKey::F11, Modifiers{}));
  EXPECT_TRUE(toggles_full_screen(NamedKey::Enter, alt));
  EXPECT_TRUE(toggles_full_screen(NamedKey::KeypadEnter, alt));
  EXPECT_FALSE(toggles_full_screen(NamedKey::Enter, Modifiers{}));
  EXPECT_FALSE(toggles_full_screen(NamedKey::F10, alt));
}

TEST(KeyTable, TheBrowsersKeyNames) {
  EXPECT_EQ(named_key_of_dom("ArrowUp"), NamedKey::Up);
  EXPECT_EQ(named_key_of_dom("Escape"), NamedKey::Escape);
  EXPECT_EQ(named_key_of_dom("F11"), NamedKey::F11);
  EXPECT_EQ(named_key_of_dom("PageDown"), NamedKey::PageDown);
  EXPECT_EQ(named_key_of_dom("a"), std::nullopt);
  EXPECT_EQ(named_key_of_dom("Shift"), std::nullopt);
}

}  // namespace
}  // namespace zt::vga
