// SPDX-License-Identifier: MIT
// The key parser: the byte sequences real terminals send, and what must never come of them.
#include "console/terminal/key_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"

namespace zt {
namespace {

using namespace key;

// A quiet gap in the input (the parser's flush).
const std::string kGap = "<gap>";

struct Case {
  const char* name;
  std::vector<std::string> input;  // chunks as they arrive; kGap marks a quiet gap
  std::vector<int> keys;
};

std::vector<int> run(const std::vector<std::string>& input) {
  KeyParser p;
  std::vector<int> out;
  for (const std::string& chunk : input) {
    if (chunk == kGap)
      p.flush();
    else
      p.feed(chunk);
    while (auto k = p.take()) out.push_back(*k);
  }
  return out;
}

std::string show(const std::vector<std::string>& input) {
  std::string s;
  for (const std::string& chunk : input) {
    if (!s.empty()) s += " | ";
    for (char c : chunk) {
      const auto b = static_cast<uint8_t>(c);
      if (chunk == kGap || (b >= 0x21 && b < 0x7F))
        s += c;
      else
        s += "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15];
    }
  }
  return s;
}

TEST(KeyParser, SequencesOfRealTerminals) {
  const Case cases[] = {
      {"plain text", {"aQ q"}, {'a', 'Q', ' ', 'q'}},
      {"CR and LF are Enter", {"\r", "\n", "\r\r"}, {kEnter, kEnter, kEnter, kEnter}},
      {"CR LF together is one Enter", {"\r\n"}, {kEnter}},
      {"DEL and BS are Backspace", {"\x7f\x08"}, {kBackspace, kBackspace}},
      {"Tab", {"\t"}, {kTab}},
      {"CSI cursor keys", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {kUp, kDown, kRight, kLeft}},
      {"SS3 cursor keys", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {kUp, kDown, kRight, kLeft}},
      {"modifiers ignored", {"\x1b[1;5A\x1b[1;2D\x1b[3;5~\x1b[1;3H"}, {kUp, kLeft, kDelete, kHome}},
      {"Home and End, CSI", {"\x1b[H\x1b[F"}, {kHome, kEnd}},
      {"Home and End, SS3", {"\x1bOH\x1bOF"}, {kHome, kEnd}},
      {"Home and End, vt220", {"\x1b[1~\x1b[4~"}, {kHome, kEnd}},
      {"Home and End, rxvt", {"\x1b[7~\x1b[8~"}, {kHome, kEnd}},
      {"Insert Delete PgUp PgDn",
       {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
       {kInsert, kDelete, kPgUp, kPgDn}},
      {"F1-F4 SS3",
       {"\x1bOP\x1bOQ\x1bOR\x1bOS"},
       {kF1, function_key(2), function_key(3), function_key(4)}},
      {"F1-F5 vt220",
       {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
       {kF1, function_key(2), function_key(3), function_key(4), function_key(5)}},
      {"F6-F12",
       {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
       {function_key(6), function_key(7), function_key(8), function_key(9), kF10, kF11, kF12}},
      {"Linux console F1-F5",
       {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
       {kF1, function_key(2), function_key(3), function_key(4), function_key(5)}},
      {"rxvt shifted keys", {"\x1b[5$\x1b[2^"}, {kPgUp, kInsert}},
      {"modified F1 of xterm", {"\x1b[1;2P"}, {kF1}},
      {"keypad in application mode", {"\x1bOM\x1bOq\x1bOk"}, {kEnter, '1', '+'}},

      {"lone Esc after a gap", {"\x1b", kGap}, {kEsc}},
      {"Esc then a key later", {"\x1b", kGap, "a"}, {kEsc, 'a'}},
      {"no Esc without the gap", {"\x1b"}, {}},
      {"Esc Esc", {"\x1b\x1b", kGap}, {kEsc, kEsc}},
      {"Esc then Enter", {"\x1b\r"}, {kEsc, kEnter}},
      {"sequence split across reads", {"\x1b", "[", "1;5", "B"}, {kDown}},

      {"unknown CSI swallowed whole", {"\x1b[99zB"}, {'B'}},
      {"unknown CSI with intermediates", {"\x1b[1 qB"}, {'B'}},
      {"unknown tilde key", {"\x1b[99~\x1b[200~x"}, {'x'}},
      {"private CSI (mouse, device replies)", {"\x1b[<0;10;20M\x1b[?1;2cA"}, {'A'}},
      {"cursor position report", {"\x1b[12;40R"}, {}},
      {"kitty-style CSI u", {"\x1b[97;5u"}, {}},
      {"Alt with a letter",
       {"\x1b"
        "b",
        "c"},
       {'c'}},
      {"unknown SS3", {"\x1bOz", "B"}, {'B'}},
      {"OSC reply up to BEL", {"\x1b]11;rgb:0000/0000/0000\x07Z"}, {'Z'}},
      {"DCS reply up to ST", {"\x1bP1$r0m\x1b\\Z"}, {'Z'}},
      {"Linux F-key form with an unknown letter", {"\x1b[[ZB"}, {'B'}},
      {"unfinished CSI dropped at the gap", {"\x1b[1;", kGap, "B"}, {'B'}},
      {"overlong CSI still swallowed to its final byte",
       {"\x1b[" + std::string(200, '1') + "AB"},
       {'B'}},
      {"ESC breaks a sequence and starts a new one", {"\x1b[1\x1b[A"}, {kUp}},

      {"UTF-8 of code page 437 characters", {"\xc3\xa9\xe2\x96\x91\xc2\xa3"}, {0x82, 0xB0, 0x9C}},
      // Pasted glyphs of the control range must not act as Esc, Enter or Ctrl keys.
      {"UTF-8 glyphs of control-range codes dropped",
       {"\xe2\x98\xba"
        "\xe2\x86\x90"
        "\xe2\x99\xaa"
        "\xe2\x8c\x82"
        "x"},
       {'x'}},
      {"UTF-8 split across reads", {"\xe2", "\x96", "\x91"}, {0xB0}},
      {"UTF-8 outside code page 437 dropped",
       {"\xe2\x82\xac"
        "a"
        "\xf0\x9f\x98\x80"},
       {'a'}},
      {"broken UTF-8 dropped",
       {"\xc3"
        "a"
        "\xff\x80"
        "b"},
       {'a', 'b'}},
      {"overlong UTF-8 dropped",
       {"\xc0\xa0\xe0\x80\xa0"
        "c"},
       {'c'}},
      {"NUL is no key", {std::string("\0d", 2)}, {'d'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.input), c.keys) << c.name << ": " << show(c.input);
  }
}

TEST(KeyParser, ArrowKeysNeverTurnIntoLetters) {
  // Whatever way an arrow key's bytes are split up, only the key comes out.
  const std::string seqs[] = {"\x1b[A", "\x1b[1;5B", "\x1bOC", "\x1b[3~", "\x1b[[A", "\x1b[200~"};
  for (const std::string& seq : seqs) {
    for (std::size_t cut = 1; cut < seq.size(); ++cut) {
      const std::vector<int> keys = run({seq.substr(0, cut), seq.substr(cut)});
      for (int k : keys) EXPECT_FALSE(key::is_character(k)) << show({seq}) << " cut at " << cut;
    }
  }
}

TEST(KeyParser, DiscardKeepsAHalfReceivedSequence) {
  KeyParser p;
  p.feed("ab\x1b[12;");
  EXPECT_TRUE(p.incomplete());
  p.discard_keys();
  EXPECT_FALSE(p.has_key());
  p.feed("40Rc");  // the rest of the report that was cut off
  EXPECT_EQ(p.take(), 'c');
  EXPECT_FALSE(p.take());

  // A lone Esc goes with the discarded keys.
  p.feed("\x1b");
  p.discard_keys();
  p.flush();
  EXPECT_FALSE(p.take());
  EXPECT_FALSE(p.incomplete());
}

TEST(KeyParser, DiscardCutJustAfterAnEscKeepsTheSequenceWhole) {
  // A paste of arrows, read in pieces, discarded after a piece that ends in the ESC of an
  // arrow: the rest of that arrow is no letter.
  KeyParser p;
  p.feed("\x1b[B\x1b[B\x1b");
  p.discard_keys();
  EXPECT_TRUE(p.incomplete()) << "the Esc may begin a sequence";
  p.feed("[B\x1b[B");
  EXPECT_EQ(p.take(), kDown);
  EXPECT_EQ(p.take(), kDown);
  EXPECT_FALSE(p.take());

  // Discarded, then a second Esc: the first is dropped, the second is a key of its own.
  p.feed("\x1b");
  p.discard_keys();
  p.feed("\x1b");
  p.flush();
  EXPECT_EQ(p.take(), kEsc);
  EXPECT_FALSE(p.take());
}

}  // namespace
}  // namespace zt
