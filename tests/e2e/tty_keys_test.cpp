// SPDX-License-Identifier: MIT
// Keys on an emulated terminal: what the emulator's keyboard sends, the forms other terminals
// send, a lone Esc, unknown sequences, UTF-8, type-ahead while the program is busy, and the
// cursor position request of the driver probe.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/keys.h"
#include "testing/harness.h"

namespace zt::e2e {
namespace {

Options probe(const std::string& scene) {
  Options o;
  o.argv = {build_path("bin/console_probe"), scene};
  return o;
}

// The key codes the probe has shown (row 2 onwards), once it counted `n` keys.
std::vector<int> keys_after(Session& s, int n) {
  const std::string count = "count=" + std::to_string(n);
  EXPECT_TRUE(s.wait_until([&] { return s.row_text(1).rfind(count + " ", 0) == 0; }))
      << s.describe();
  std::string history;
  for (int r = 2; r < s.rows(); ++r) history += s.row_text(r);
  std::istringstream in(history);
  std::vector<int> keys;
  for (int k; in >> k;) keys.push_back(k);
  return keys;
}

void finish(Session& s) {
  s.type("q");
  const auto st = s.wait_for_exit();
  ASSERT_TRUE(st) << s.describe();
  EXPECT_EQ(st->code, 0) << s.describe();
  EXPECT_EQ(s.stderr_text(), "");
}

TEST(TtyKeys, TheEmulatorsKeyboard) {
  Session s(probe("keys"));
  ASSERT_TRUE(s.wait_for_text("count=0")) << s.describe();
  const VTermKey pressed[] = {VTERM_KEY_UP,   VTERM_KEY_DOWN, VTERM_KEY_LEFT,   VTERM_KEY_RIGHT,
                              VTERM_KEY_HOME, VTERM_KEY_END,  VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN,
                              VTERM_KEY_INS,  VTERM_KEY_DEL,  VTERM_KEY_ENTER,  VTERM_KEY_BACKSPACE,
                              VTERM_KEY_TAB,  fn_key(1),      fn_key(5),        fn_key(10),
                              fn_key(12)};
  for (VTermKey k : pressed) s.press(k);
  // With modifiers: the modifier is ignored.
  s.press(VTERM_KEY_UP, VTERM_MOD_CTRL);
  s.press(VTERM_KEY_END, VTERM_MOD_SHIFT);
  s.type("aZ ");
  const std::vector<int> want = {key::kUp,     key::kDown,  key::kLeft,
                                 key::kRight,  key::kHome,  key::kEnd,
                                 key::kPgUp,   key::kPgDn,  key::kInsert,
                                 key::kDelete, key::kEnter, key::kBackspace,
                                 key::kTab,    key::kF1,    key::function_key(5),
                                 key::kF10,    key::kF12,   key::kUp,
                                 key::kEnd,    'a',         'Z',
                                 ' '};
  EXPECT_EQ(keys_after(s, static_cast<int>(want.size())), want);
  finish(s);
}

TEST(TtyKeys, FormsOtherTerminalsSend) {
  Session s(probe("keys"));
  ASSERT_TRUE(s.wait_for_text("count=0")) << s.describe();
  struct Form {
    const char* bytes;
    int key;
  };
  const Form forms[] = {
      {"\x1bOA", key::kUp},  // application cursor keys
      {"\x1bOH", key::kHome},     {"\x1bOF", key::kEnd},
      {"\x1b[1~", key::kHome},    {"\x1b[4~", key::kEnd},  // the Linux console, tmux, screen
      {"\x1b[7~", key::kHome},    {"\x1b[8~", key::kEnd},  // rxvt
      {"\x1b[[A", key::kF1},      {"\x1b[[E", key::function_key(5)},  // the Linux console's F1-F5
      {"\x1b[11~", key::kF1},     {"\x1bOP", key::kF1},
      {"\x1b[1;5C", key::kRight}, {"\r", key::kEnter},
      {"\n", key::kEnter},        {"\x7f", key::kBackspace},
      {"\x08", key::kBackspace},
  };
  std::vector<int> want;
  for (const Form& f : forms) {
    s.send(f.bytes);
    want.push_back(f.key);
    // One at a time, so that CR and LF are two presses of Enter.
    keys_after(s, static_cast<int>(want.size()));
  }
  EXPECT_EQ(keys_after(s, static_cast<int>(want.size())), want);
  finish(s);
}

TEST(TtyKeys, LoneEscAndUnknownSequences) {
  Session s(probe("keys"));
  ASSERT_TRUE(s.wait_for_text("count=0")) << s.describe();
  s.press(VTERM_KEY_ESCAPE);  // a lone ESC byte: Esc once the input stays quiet
  EXPECT_EQ(keys_after(s, 1), std::vector<int>({27}));
  // Unknown sequences are swallowed whole, with no letter left over.
  s.send(
      "\x1b[99z"
      "\x1b[1;5Y"
      "\x1b[200~"
      "\x1bOz"
      "\x1b]2;x\x07"
      "\x1b[<0;3;4M"
      "b");
  EXPECT_EQ(keys_after(s, 2), std::vector<int>({27, 'b'}));
  // Esc followed at once by another key's sequence: both.
  s.send("\x1b\x1b[B");
  EXPECT_EQ(keys_after(s, 4), std::vector<int>({27, 'b', 27, key::kDown}));
  finish(s);
}

TEST(TtyKeys, Utf8OfCodePage437CharactersBecomesTheirCodes) {
  Session s(probe("keys"));
  ASSERT_TRUE(s.wait_for_text("count=0")) << s.describe();
  s.type("é€ü░");  // € is not in code page 437
  EXPECT_EQ(keys_after(s, 3), std::vector<int>({0x82, 0x81, 0xB0}));
  finish(s);
}

TEST(TtyKeys, KeysTypedWhileBusyStayInTheTypeAheadBuffer) {
  Session s(probe("busy"));
  ASSERT_TRUE(s.wait_for_text("busy")) << s.describe();
  s.type("abc");
  s.press(VTERM_KEY_DOWN);
  ASSERT_TRUE(s.wait_for_text("ready")) << s.describe();
  EXPECT_EQ(keys_after(s, 4), std::vector<int>({'a', 'b', 'c', key::kDown}));
  finish(s);
}

TEST(TtyKeys, AnsweredProbeLeavesNoReplyBehind) {
  Session s(probe("answer"));
  ASSERT_TRUE(s.wait_for_text("answered")) << s.describe();
  EXPECT_NE(s.output().find("\x1b[6n"), std::string::npos);
  s.type("x");
  EXPECT_EQ(keys_after(s, 1), std::vector<int>({'x'})) << "the next key is a real key";
  finish(s);
}

TEST(TtyKeys, SilentTerminalMakesTheProbeSayNo) {
  Options o = probe("answer");
  o.answer_queries = false;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("silent")) << s.describe();
  EXPECT_NE(s.output().find("\x1b[6n\r    "), std::string::npos);
  s.type("y");
  EXPECT_EQ(keys_after(s, 1), std::vector<int>({'y'}));
  finish(s);
}

}  // namespace
}  // namespace zt::e2e
