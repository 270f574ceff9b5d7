// SPDX-License-Identifier: MIT
// The layout rules of the playing screen (game/layout.h): centring, category names and titles,
// the question's one-, two- and three-line layout with the break search, and the answer bars.
#include <gtest/gtest.h>

#include "game/layout.h"

namespace zt {
namespace {

// A text of exactly `n` characters made of `word`s separated by blanks (no commas).
std::string words(std::size_t n, std::string_view word = "abcd") {
  std::string s;
  while (s.size() < n) {
    if (!s.empty()) s += ' ';
    s += word;
  }
  s.resize(n);
  if (s.back() == ' ') s.back() = 'x';
  return s;
}

TEST(Centred, PadsHalfLeftRoundedDownAndCutsLongTexts) {
  EXPECT_EQ(centred("ab", 5), " ab  ");
  EXPECT_EQ(centred("abc", 5), " abc ");
  EXPECT_EQ(centred("abcde", 5), "abcde");
  EXPECT_EQ(centred("abcdefg", 5), "abcde");
  EXPECT_EQ(centred("", 3), "   ");
  EXPECT_EQ(centred("abc", 0), "");
}

TEST(CategoryTitle, NamesWithQuotesAndAFallbackOutsideOneToSix) {
  EXPECT_EQ(category_title(1), "Category: \"The First Seasons\"");
  EXPECT_EQ(category_title(2), "Category: \"Personnel Files\"");
  EXPECT_EQ(category_title(3), "Category: \"Who Said What?\"");
  EXPECT_EQ(category_title(3).size(), 26u);
  EXPECT_EQ(category_title(4), "Category: \"Love & War\"");
  EXPECT_EQ(category_title(5), "Category: \"Miscellaneous ZUNK\"");
  EXPECT_EQ(category_title(6), "Category: \"The Last Seasons\"");
  for (double odd : {0.0, 7.0, -1.0, 2.5, 99.0}) {
    EXPECT_EQ(category_title(odd), "Category: \"General Knowledge\"") << odd;
  }
}

// The names the tool lists its categories by are the round's: one for each of 1 to 6, none for
// any other value (the title then falls back to "General Knowledge").
TEST(CategoryName, OneForEachOfOneToSixAndNoneOutside) {
  const char* const names[] = {"The First Seasons", "Personnel Files",    "Who Said What?",
                               "Love & War",        "Miscellaneous ZUNK", "The Last Seasons"};
  for (int n = 1; n <= 6; ++n) {
    ASSERT_TRUE(category_name(n).has_value()) << n;
    EXPECT_EQ(*category_name(n), names[n - 1]) << n;
  }
  for (double odd : {0.0, 7.0, -1.0, 2.5, 99.0})
    EXPECT_FALSE(category_name(odd).has_value()) << odd;
}

TEST(BreakSearch, StopsOnTheFirstBlankOrCommaAtOrAfterTheStart) {
  EXPECT_EQ(break_search("ab cd", 1), 3u);
  EXPECT_EQ(break_search("ab cd", 3), 3u);
  EXPECT_EQ(break_search("ab,cd ef", 2), 3u);
  EXPECT_EQ(break_search("ab cd", 4), 0u);
  EXPECT_EQ(break_search("", 1), 0u);
}

struct LayoutCase {
  const char* name;
  std::string question;
  int lines;
  std::string part1, part2, part3;
  int rule_row;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name << ": \"" << c.question << "\"";
}

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, SplitsAsTheBreakSearchSays) {
  const LayoutCase& c = GetParam();
  const QuestionLayout l = layout_question(c.question);
  EXPECT_EQ(l.lines, c.lines);
  EXPECT_EQ(l.part1, c.part1);
  EXPECT_EQ(l.part2, c.part2);
  EXPECT_EQ(l.part3, c.part3);
  EXPECT_EQ(l.rule_row, c.rule_row);
}

// Words of four letters: every fifth position is a blank, so for 41 characters (HALFLEN 20)
// the break is position 20, for 70 (HALFLEN 35) position 35, for 71 positions 30 and 60.
const std::string k40 = words(40);
const std::string k41 = words(41);
const std::string k70 = words(70);
const std::string k71 = words(71);

INSTANTIATE_TEST_SUITE_P(
    Questions, LayoutTest,
    ::testing::Values(
        LayoutCase{"forty_on_one_line", k40, 1, k40, "", "", 11},
        LayoutCase{"empty", "", 1, "", "", "", 11},
        LayoutCase{"forty_one_on_two_lines", k41, 2, k41.substr(0, 19), k41.substr(20), "", 11},
        LayoutCase{"seventy_on_two_lines", k70, 2, k70.substr(0, 34), k70.substr(35), "", 11},
        LayoutCase{"seventy_one_on_three_lines", k71, 3, k71.substr(0, 29), k71.substr(30, 29),
                   k71.substr(60), 12},
        // 59 characters, HALFLEN 29: position 29 is a comma, which ends line 1; line 2 keeps
        // the blank after it.
        LayoutCase{"comma_ends_line_one",
                   "Which three words did he say, and to whom, at the very end?", 2,
                   "Which three words did he say,", " and to whom, at the very end?", "", 11},
        // Question with a run of blanks at the break: the first blank breaks, the rest stays.
        LayoutCase{"blank_break_keeps_following_blanks",
                   "aaaaaaaaaaaaaaaaaaaaaaa  bbbbbbbbbbbbbbbbbbbbbbbb", 2,
                   "aaaaaaaaaaaaaaaaaaaaaaa", " bbbbbbbbbbbbbbbbbbbbbbbb", "", 11},
        // Three lines with no blank or comma from position 30 to 59: both searches stop on the
        // same break; line 2 is empty and line 1 (cut to 43 when shown) runs up to the break.
        LayoutCase{"three_lines_same_break",
                   "abc " + std::string(60, 'x') + " tail of the question", 3,
                   "abc " + std::string(60, 'x'), "", "tail of the question", 12}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Texts where the break search finds nothing: every character still appears on some line, in
// order, and no line is longer than the 43-column field.
TEST(LayoutFallback, NoBlankOrCommaAfterTheSearchStartLosesNothing) {
  const std::string cases[] = {
      std::string(41, 'x'),
      std::string(70, 'y'),
      "Who said " + std::string(50, 'z'),  // a blank only before HALFLEN
      "ab " + std::string(60, 'w'),        // two lines; the early blank would leave 60
      std::string(71, 'v'),
      std::string(100, 'u'),
      "one two three four five six seven " + std::string(50, 't'),  // no break from 60 on
      "abcdefghijklmnopqrst uvw " + std::string(60, 's'),           // none from 30 on
      std::string(128, 'r'),                                        // the widest demo field
      "short words at the start " + std::string(103, 'q'),
  };
  for (const std::string& q : cases) {
    const QuestionLayout l = layout_question(q);
    std::string joined = l.part1;
    // A blank at a break is dropped; put the lines back together ignoring blanks.
    auto squeeze = [](std::string s) {
      std::erase(s, ' ');
      return s;
    };
    joined += l.part2 + l.part3;
    EXPECT_EQ(squeeze(joined), squeeze(q)) << q;
    EXPECT_LE(l.part1.size(), 43u) << q;
    EXPECT_LE(l.part2.size(), 43u) << q;
    EXPECT_LE(l.part3.size(), 43u) << q;
    EXPECT_FALSE(l.part1.empty()) << q;
  }
  // A blank before the search start is used when the rest still fits its line ...
  QuestionLayout l = layout_question("The word is " + std::string(35, 'z'));
  EXPECT_EQ(l.part1, "The word is");
  EXPECT_EQ(l.part2, std::string(35, 'z'));
  // ... else the text is cut after the character at the search start.
  l = layout_question("Who said " + std::string(50, 'z'));
  EXPECT_EQ(l.part1, "Who said " + std::string(20, 'z'));
  EXPECT_EQ(l.part2, std::string(30, 'z'));
  l = layout_question("abcdefghijklmnopqrst uvw " + std::string(60, 's'));
  EXPECT_EQ(l.part1, "abcdefghijklmnopqrst uvw");
  EXPECT_EQ(l.part2, std::string(35, 's'));
  EXPECT_EQ(l.part3, std::string(25, 's'));
}

TEST(AnswerBars, WidthAndColumnCentreTheBarsInTheBox) {
  struct BarCase {
    std::size_t a, b, c, d;
    int maxlen;
    double start_pos;
    int column;
    int width;
  };
  const BarCase cases[] = {
      {10, 12, 12, 20, 24, 27.5, 27, 24}, {11, 3, 5, 1, 15, 32.0, 32, 15},
      {0, 0, 0, 0, 4, 37.5, 37, 4},       {47, 1, 1, 1, 51, 14.0, 14, 51},
      {60, 1, 1, 1, 64, 7.5, 7, 64},   // wider than the box: over the desktop, still on screen
      {76, 1, 1, 1, 80, -0.5, 0, 80},  // exactly the screen
      {77, 1, 1, 1, 81, -1.0, 0, 80},  // clipped to the screen
      {200, 1, 1, 1, 204, -62.5, 0, 80},
  };
  for (const BarCase& c : cases) {
    const std::string a(c.a, 'a'), b(c.b, 'b'), cc(c.c, 'c'), d(c.d, 'd');
    const AnswerBars bars = answer_bars({a, b, cc, d});
    EXPECT_EQ(bars.maxlen, c.maxlen) << c.a << "," << c.b << "," << c.c << "," << c.d;
    EXPECT_DOUBLE_EQ(bars.start_pos, c.start_pos) << c.a;
    EXPECT_EQ(bars.column, c.column) << c.a;
    EXPECT_EQ(bars.width, c.width) << c.a;
  }
}

}  // namespace
}  // namespace zt
