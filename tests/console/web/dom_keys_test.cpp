// SPDX-License-Identifier: MIT
// The page's key events as the game's keys: the keys without a character by their DOM names,
// typed characters in code page 437, and what never reaches the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"
#include "console/web/dom_keys.h"

namespace zt::web {
namespace {

struct Case {
  const char* dom_key;
  KeyMods mods;
  std::vector<int> keys;
  bool full_screen;
};

TEST(DomKeys, Table) {
  using namespace key;
  const KeyMods none{};
  const KeyMods shift{true, false, false, false};
  const KeyMods ctrl{false, true, false, false};
  const KeyMods alt{false, false, true, false};
  const KeyMods altgr{false, true, true, false};
  const KeyMods meta{false, false, false, true};
  const Case cases[] = {
      {"ArrowUp", none, {kUp}, false},
      {"ArrowDown", shift, {kDown}, false},
      {"ArrowLeft", none, {kLeft}, false},
      {"ArrowRight", none, {kRight}, false},
      {"Home", none, {kHome}, false},
      {"End", none, {kEnd}, false},
      {"PageUp", none, {kPgUp}, false},
      {"PageDown", none, {kPgDn}, false},
      {"Enter", none, {kEnter}, false},
      {"Escape", none, {kEsc}, false},
      {"Backspace", none, {kBackspace}, false},
      {"Tab", none, {kTab}, false},
      {"F1", none, {function_key(1)}, false},
      {"F10", none, {function_key(10)}, false},
      {"F12", none, {kF12}, false},
      {" ", none, {kSpace}, false},
      {"a", none, {'a'}, false},
      {"Q", shift, {'Q'}, false},
      {"é", none, {0x82}, false},
      {"£", none, {0x9C}, false},
      {"@", altgr, {'@'}, false},
      // Full screen is the page's, not the game's.
      {"F11", none, {}, true},
      {"Enter", alt, {}, true},
      // Ctrl with a letter is its control code, as on the terminal.
      {"a", ctrl, {1}, false},
      {"Z", ctrl, {26}, false},
      {"1", ctrl, {}, false},
      {"a", meta, {}, false},
      // Typed symbols whose codes are control codes never reach the game as Enter or Esc.
      {"♪", none, {}, false},
      {"←", none, {}, false},
      {"☺", none, {}, false},
      {"⌂", none, {}, false},
      // Names of keys that type nothing, and characters code page 437 lacks.
      {"Shift", shift, {}, false},
      {"Dead", none, {}, false},
      {"Unidentified", none, {}, false},
      {"€", none, {}, false},
      {"ab", none, {}, false},
      {"", none, {}, false},
      {"\x7f", none, {}, false},
      {"\xc3", none, {}, false},
  };
  for (const Case& c : cases) {
    const KeyPress press = key_press(c.dom_key, c.mods);
    EXPECT_EQ(press.keys, c.keys) << "key \"" << c.dom_key << "\"";
    EXPECT_EQ(press.toggles_full_screen, c.full_screen) << "key \"" << c.dom_key << "\"";
  }
}

}  // namespace
}  // namespace zt::web
