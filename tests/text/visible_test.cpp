// SPDX-License-Identifier: MIT
// Outside text shown on a terminal: every control character, C1 control, invisible format
// character and byte that is not UTF-8 comes out as a visible escape; the rest as it was.
#include "text/visible.h"

#include <gtest/gtest.h>

#include <string>

namespace zt {
namespace {

struct VisibleCase {
  const char* name;
  std::string text;
  std::string shown;       // line breaks shown
  std::string kept_lines;  // line breaks kept; empty: the same as `shown`
};

TEST(Visible, EveryCharacterThatActsOnATerminalIsEscaped) {
  const VisibleCase cases[] = {
      {"Plain", "quiz/ZUNKTRIV.dat", "quiz/ZUNKTRIV.dat", ""},
      {"Utf8KeptWhole", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2",
       "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB2", ""},
      {"TitleSequence", "\x1B]0;owned\x07.dat", "\\e]0;owned\\x07.dat", ""},
      {"ClearScreen", "\x1B[2J\x1B[H", "\\e[2J\\e[H", ""},
      {"CarriageReturnTabNul", std::string("a\rb\tc\0d", 7), "a\\rb\\tc\\x00d", ""},
      {"LineBreak", "one\ntwo", "one\\ntwo", "one\ntwo"},
      {"Delete", "x\x7Fy", "x\\x7fy", ""},
      {"C1ControlCsi",
       "x\xC2\x9B"
       "2Jy",
       "x\\u009b2Jy", ""},
      {"DirectionOverride",
       "abc\xE2\x80\xAE"
       "fdp.exe",
       "abc\\u202efdp.exe", ""},
      {"ZeroWidthAndBom",
       "a\xE2\x80\x8B"
       "b\xEF\xBB\xBF",
       "a\\u200bb\\ufeff", ""},
      {"InvalidBytes", "\xFF\xFE name \xC3", "\\xff\\xfe name \\xc3", ""},
      {"Overlong", "\xC0\xAF", "\\xc0\\xaf", ""},
      {"Surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80", ""},
      {"CutSequence", "\xE2\x82", "\\xe2\\x82", ""},
      {"BackslashLeft", "C:\\quiz\\e", "C:\\quiz\\e", ""},
  };
  for (const VisibleCase& c : cases) {
    EXPECT_EQ(visible(c.text), c.shown) << c.name;
    const std::string kept = c.kept_lines.empty() ? c.shown : c.kept_lines;
    EXPECT_EQ(visible(c.text, LineBreaks::Kept), kept) << c.name;
    for (const char b : visible(c.text)) {
      const auto u = static_cast<unsigned char>(b);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << c.name << ": a control byte " << int{u};
    }
  }
}

}  // namespace
}  // namespace zt
