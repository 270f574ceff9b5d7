// SPDX-License-Identifier: MIT
// The light-bar menu: its keys with and without wrap, choosing by first letter or by taps, the
// highlight, and what it leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/menu.h"
#include "console/testing/headless.h"

namespace zt {
namespace {

// Attribute bytes hold the background in the high four bits: blue (1) under bright white (0xF)
// here, white (7) under blue (1) for the highlight.
constexpr uint8_t kStd = 0x1F;  // "w+/b"
constexpr uint8_t kHi = 0x71;   // "b/w"

// Four answer bars as a question round lays them out: at column 33.5 (33 on the screen).
void answers(Console& con, LightBarMenu& menu,
             const std::vector<std::string>& texts = {"  Apple", " banana", "Cherry",
                                                      "   apricot"}) {
  // The first pair is the standard colour, the second the highlight. It has to be set before the
  // prompts, which are drawn as soon as they are added.
  con.set_color("w+/b,b/w");
  for (std::size_t i = 0; i < texts.size(); ++i)
    menu.prompt({13 + 2 * static_cast<int>(i), cell_coord(33.5)}, texts[i]);
}

// Which bar is highlighted (1-4), 0 when none, -1 when more than one.
int highlighted(const Screen& screen) {
  // Looks only at column 33, the first cell of each bar, which belongs to the bar even when it is
  // a leading blank. A second hit turns `found` into -1, and further hits keep it there.
  int found = 0;
  for (int i = 0; i < 4; ++i) {
    if (screen.at(13 + 2 * i, 33).attr == kHi) found = found ? -1 : i + 1;
  }
  return found;
}

// A script of keys with the answer it must lead to. `result` is checked twice, as the return value
// and as what menu_to() leaves in its argument.
struct KeyCase {
  const char* name;
  bool wrap;
  // Prompts count from 1; a start outside 1-4 is taken as 1.
  int start;
  std::vector<int> keys;
  int result;
};

TEST(Menu, Keys) {
  using namespace key;
  // With wrap, five Ups from 2 pass 1, 4, 3, 2 and end at 1. A matching letter chooses at once
  // without Enter, searching from the first prompt, so 'a' finds Apple even when starting from 3.
  // A bar can be tapped over its whole text, leading blanks included: banana covers columns 33-39
  // of row 15, Cherry columns 33-38 of row 17, so (15, 39) hits and (17, 39) misses.
  const KeyCase cases[] = {
      {"Enter chooses the start", false, 1, {kEnter}, 1},
      {"PgUp chooses", false, 3, {kPgUp}, 3},
      {"PgDn chooses", false, 2, {kPgDn}, 2},
      {"Down", false, 1, {kDown, kEnter}, 2},
      {"Right", false, 1, {kRight, kRight, kEnter}, 3},
      {"Up", false, 4, {kUp, kEnter}, 3},
      {"Left", false, 3, {kLeft, kLeft, kEnter}, 1},
      {"no wrap: Up stops at the first", false, 1, {kUp, kUp, kEnter}, 1},
      {"no wrap: Left stops at the first", false, 2, {kLeft, kLeft, kLeft, kEnter}, 1},
      {"no wrap: Down stops at the last", false, 4, {kDown, kRight, kEnter}, 4},
      {"wrap: Up from the first goes to the last", true, 1, {kUp, kEnter}, 4},
      {"wrap: Left from the first goes to the last", true, 1, {kLeft, kEnter}, 4},
      {"wrap: Down from the last goes to the first", true, 4, {kDown, kEnter}, 1},
      {"wrap: Right round the whole menu", true, 2, {kRight, kRight, kRight, kRight, kEnter}, 2},
      {"wrap: Up round the whole menu", true, 2, {kUp, kUp, kUp, kUp, kUp, kEnter}, 1},
      {"Home", true, 3, {kHome, kEnter}, 1},
      {"End", false, 2, {kEnd, kEnter}, 4},
      {"Esc gives 0", false, 3, {kDown, kEsc}, 0},
      {"start 0 starts at 1", false, 0, {kEnter}, 1},
      {"start 5 starts at 1", false, 5, {kEnter}, 1},
      {"start -2 starts at 1", true, -2, {kDown, kEnter}, 2},
      {"first letter, leading blanks ignored", false, 1, {'b'}, 2},
      {"first letter in upper case", false, 1, {'B'}, 2},
      {"first match in order wins", false, 3, {'a'}, 1},
      {"upper-case key matches", false, 1, {'C'}, 3},
      {"lower-case key matches", false, 1, {'c'}, 3},
      {"no match is ignored", false, 1, {'z', 'D', kDown, kEnter}, 2},
      {"space matches no prompt", false, 1, {' ', kEnter}, 1},
      {"function keys and Insert are ignored",
       false,
       2,
       {kF1, kF10, kF12, kInsert, kDelete, kTab, kEnter},
       2},
      {"digits match no prompt", false, 1, {'1', '2', kEnd, kEnter}, 4},
      {"a tap lights a prompt, a second tap chooses it",
       false,
       1,
       {pointer_at(15, 35), pointer_at(15, 39)},
       2},
      {"a tap on the lit prompt chooses it", false, 3, {pointer_at(17, 33)}, 3},
      {"a tap then Enter", false, 1, {pointer_at(19, 42), kEnter}, 4},
      {"taps beside the prompts are ignored",
       false,
       1,
       {pointer_at(15, 32), pointer_at(14, 35), pointer_at(17, 39), pointer_at(0, 0), kEnter},
       1},
  };
  for (const auto& c : cases) {
    // A new console and terminal for each case, so no keys, prompts or colours carry over.
    HeadlessRig r;
    LightBarMenu menu(r.console);
    menu.set_wrap(c.wrap);
    answers(r.console, menu);
    // Keys are queued before the menu runs, because a blocking read on an empty queue throws
    // ScriptExhausted.
    for (int k : c.keys) r.terminal.push_key(k);
    int selection = c.start;
    EXPECT_EQ(menu.menu_to(selection), c.result) << c.name;
    EXPECT_EQ(selection, c.result) << c.name;
    // The menu must take the whole script: a key left over would mean that it returned too early.
    EXPECT_EQ(r.terminal.keys_left(), 0u) << c.name;
    // The chosen bar stays highlighted.
    if (c.result > 0) {
      EXPECT_EQ(highlighted(r.console.screen()), c.result) << c.name;
    }
  }
}

TEST(Menu, WrapIsOffAtStart) {
  HeadlessRig r;
  LightBarMenu menu(r.console);
  EXPECT_FALSE(menu.wrap());
  menu.set_wrap(true);
  EXPECT_TRUE(menu.wrap());
}

TEST(Menu, PromptsAreWrittenAtOnceInTheStandardPair) {
  HeadlessRig r;
  LightBarMenu menu(r.console);
  answers(r.console, menu);
  // Thirteen line breaks lead to row 13. Apple stands at column 35, after the two blanks of its
  // own text, because the menu draws leading blanks as given.
  EXPECT_EQ(screen_text(r.console.screen()), std::string(13, '\n') +
                                                 "                                   Apple\n\n"
                                                 "                                  banana\n\n"
                                                 "                                 Cherry\n\n"
                                                 "                                    apricot" +
                                                 std::string(5, '\n'));
  EXPECT_EQ(r.console.screen().at(13, 33).attr, kStd);
  EXPECT_EQ(r.console.screen().at(19, 42).attr, kStd);
  EXPECT_EQ(r.console.row(), 19);
  // The last bar is 10 characters wide and fills columns 33-42, so output continues at 43.
  EXPECT_EQ(r.console.col(), 43);
}

TEST(Menu, HighlightMovesBarByBar) {
  HeadlessRig r;
  LightBarMenu menu(r.console);
  answers(r.console, menu);
  // Each key is taken in a wait of its own, which records the screen as it was before that key
  // acted; hence three waits for three keys.
  r.terminal.push_keys({key::kDown, key::kDown, key::kEnter});
  int selection = 1;
  menu.menu_to(selection);
  // The screen at each key wait: bar 1, then 2, then 3 highlighted, the others in the standard
  // pair.
  ASSERT_EQ(r.terminal.waits().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const Screen& s = r.terminal.waits()[static_cast<std::size_t>(i)];
    EXPECT_EQ(highlighted(s), i + 1) << "wait " << i;
    // The whole bar text is highlighted, nothing beyond it.
    const int row = 13 + 2 * i;
    // Lengths of the first three texts with their leading blanks: "  Apple" and " banana" are 7,
    // "Cherry" is 6.
    const std::size_t len = i == 0 ? 7 : (i == 1 ? 7 : 6);
    for (std::size_t c = 0; c < len; ++c)
      EXPECT_EQ(s.at(row, 33 + static_cast<int>(c)).attr, kHi) << i << "," << c;
    // The cell after the bar was not written to, so it still has the attribute of the blank
    // screen.
    EXPECT_EQ(s.at(row, 33 + static_cast<int>(len)).attr, 0x07);
  }
}

TEST(Menu, LeavesPositionCursorAndColourAsAgreed) {
  // Run with the cursor on and off, to show that the caller's setting is put back rather than
  // simply switched on.
  for (bool cursor : {true, false}) {
    HeadlessRig r;
    LightBarMenu menu(r.console);
    r.console.set_cursor(cursor);
    answers(r.console, menu);
    r.terminal.push_keys({key::kDown, key::kEnter});
    int selection = 1;
    menu.menu_to(selection);
    // Hidden while it ran, as it was afterwards.
    EXPECT_FALSE(r.terminal.cursor_visible());
    // The console's own setting is restored, while the terminal still holds the last frame
    // presented during the menu, with the cursor hidden.
    EXPECT_EQ(r.console.cursor_shown(), cursor);
    // Row 23, column 0 is where output continues, although the last prompt was on row 19.
    EXPECT_EQ(r.console.row(), 23);
    EXPECT_EQ(r.console.col(), 0);
    EXPECT_EQ(r.console.current_attribute(), kStd);
    // The prompts are forgotten: a new menu without prompts returns 0 at once.
    selection = 3;
    // `selection` is set to 0 as well, so a caller does not keep the old 3.
    EXPECT_EQ(menu.menu_to(selection), 0);
    EXPECT_EQ(selection, 0);
  }
}

TEST(Menu, NoPromptsReturnsZeroWithoutWaiting) {
  HeadlessRig r;
  LightBarMenu menu(r.console);
  int selection = 2;
  EXPECT_EQ(menu.menu_to(selection), 0);
  // No key was scripted, so a blocking read would also have thrown.
  EXPECT_TRUE(r.terminal.waits().empty());
}

TEST(Menu, EscLeavesTheBarWhereItWas) {
  HeadlessRig r;
  LightBarMenu menu(r.console);
  answers(r.console, menu);
  // Esc returns 0 but does not move the highlight back to the start: Down had taken it to bar 2,
  // and there it stays.
  r.terminal.push_keys({key::kDown, key::kEsc});
  int selection = 1;
  EXPECT_EQ(menu.menu_to(selection), 0);
  EXPECT_EQ(highlighted(r.console.screen()), 2);
}

TEST(Menu, LetterChoiceMovesTheHighlight) {
  HeadlessRig r;
  LightBarMenu menu(r.console);
  answers(r.console, menu);
  // One key and no Enter. The highlight still moves from bar 1 to bar 3 before the menu returns,
  // and Apple goes back to the standard pair.
  r.terminal.push_key('c');
  int selection = 1;
  EXPECT_EQ(menu.menu_to(selection), 3);
  EXPECT_EQ(highlighted(r.console.screen()), 3);
  EXPECT_EQ(r.console.screen().at(13, 35).attr, kStd);
}

TEST(Menu, PromptsMadeOfBlanksNeverMatch) {
  HeadlessRig r;
  LightBarMenu menu(r.console);
  answers(r.console, menu, {"   ", "", " x", "y"});
  // The blank must match neither "   " nor the empty text, otherwise the result would be 1 or 2. X
  // then finds " x", ignoring its leading blank and the case.
  r.terminal.push_keys({' ', 'X'});
  int selection = 1;
  EXPECT_EQ(menu.menu_to(selection), 3);
}

TEST(Menu, AbortedWaitStillForgetsThePrompts) {
  HeadlessRig r;
  LightBarMenu menu(r.console);
  r.console.set_cursor(true);
  answers(r.console, menu);
  int selection = 1;
  // With no keys scripted, the exception leaves menu_to() in the middle of its wait. Cursor and
  // prompts must be put in order on that path too, not just on a normal return.
  EXPECT_THROW(menu.menu_to(selection), ScriptExhausted);
  EXPECT_TRUE(r.console.cursor_shown());
  selection = 1;
  // Had the old prompts survived, this call would wait for a key and throw again.
  EXPECT_EQ(menu.menu_to(selection), 0);
}

}  // namespace
}  // namespace zt
