// SPDX-License-Identifier: MIT
// The rules the playing screen is laid out by, with no console in them: centring, the category
// names and titles, the one-, two- and three-line question layout, the answer bars, where the
// question box and the title panel stand, and the lines of the category panel. The round draws
// by these rules, and the question-library tool checks a question file against the same ones.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zt {

// The screen is 80 columns wide.
inline constexpr int kScreenColumns = 80;

// The title panel at the top of the playing screen (rows 0-2): its three lines are centred in
// its 39 columns.
inline constexpr int kTitleLeft = 20;
inline constexpr int kTitleRight = 58;
inline constexpr int kTitleWidth = kTitleRight - kTitleLeft + 1;  // 39

// The question box: every round clears it, and its messages are centred in its 51 columns.
inline constexpr int kBoxTop = 6;
inline constexpr int kBoxLeft = 14;
inline constexpr int kBoxBottom = 20;
inline constexpr int kBoxRight = 64;
inline constexpr int kBoxWidth = kBoxRight - kBoxLeft + 1;  // 51

// The field inside the question box that the title line and the question lines are centred in.
inline constexpr int kFieldLeft = 18;
inline constexpr int kFieldWidth = 43;
// The rows of the title line, the first question line and answer A (ANSLINE).
inline constexpr int kTitleRow = 7;
inline constexpr int kFirstQuestionRow = 9;
inline constexpr int kAnswerLine = 13;
// The rule under the question: code page 437's double horizontal line.
inline constexpr char kDoubleLine = '\xCD';

// `text` centred in `width` columns: half the difference (rounded down) in blanks on the left,
// the rest on the right; a longer text is cut to its first `width` characters.
std::string centred(std::string_view text, int width);

// The name the round's title gives a category from 1 to 6; nothing for any other value.
std::optional<std::string_view> category_name(double category);

// The title line of a category: "Category: " and the category's name in double quotes.
std::string category_title(double category);

// The question text on one to three lines.
struct QuestionLayout {
  int lines = 1;           // 1, 2 or 3
  std::string part1;       // PART1 (the whole question on one line)
  std::string part2;       // PART2
  std::string part3;       // PART3
  int rule_row = 11;       // the row of the double rule under the question
  std::size_t break1 = 0;  // where line 1 ended (0 on one line)
  std::size_t break2 = 0;  // where line 2 ended (three lines only)
};

// Where the question's lines break, without the lines themselves: what layout_question() cuts
// its parts at (a check of millions of questions needs only their lengths).
struct QuestionBreaks {
  int lines = 1;           // 1, 2 or 3
  std::size_t break1 = 0;  // where line 1 ends (0 on one line)
  std::size_t break2 = 0;  // where line 2 ends (three lines only)
};

// Where the break search from the 1-based position `start` stops: the first blank or comma at
// or after it, or 0 when the text has none from there to its end.
std::size_t break_search(std::string_view text, std::size_t start);

// Lays out MQUESTION (the question with its trailing blanks removed): up to 40 characters on
// one line, up to 70 on two lines broken at the first blank or comma from the middle on, and
// longer ones on three lines broken from positions 30 and 60 on. A text with no blank or comma
// after a search start is broken where no character is lost (see layout.cpp).
QuestionLayout layout_question(std::string_view mquestion);
// The same layout's breaks alone.
QuestionBreaks question_breaks(std::string_view mquestion);

// The answer bars: all MAXLEN columns wide (the longest answer plus 4), starting at START_POS
// with its half dropped, which centres them in the 51-column question box.
struct AnswerBars {
  int maxlen = 0;          // MAXLEN
  double start_pos = 0.0;  // START_POS, which may carry a half
  int column = 0;          // where the bars are placed on the screen
  int width = 0;           // how many columns of each bar lie on the screen
};
AnswerBars answer_bars(const std::array<std::string_view, 4>& answers);

// A line of the category panel that opens the game.
struct PanelLine {
  int row;
  std::string_view text;
  std::string_view colour;
};

// The category panel's names, each centred in kPanelNameWidth columns from kPanelNameColumn.
// The panel words its list in its own way: category 3 is called otherwise than in the round's
// titles, and the last line offers all six.
inline constexpr int kPanelNameColumn = 26;
inline constexpr int kPanelNameWidth = 27;
inline constexpr std::array<PanelLine, 7> kCategoryPanelLines = {{
    {7, "The First Seasons", "w+/w"},
    {9, "Personnel Files", "gr+/r"},
    {11, "Character Quotes", "gr+/r"},
    {13, "Love & War", "gr+/r"},
    {15, "Miscellaneous ZUNK", "gr+/r"},
    {17, "The Last Seasons", "gr+/r"},
    {19, "General Knowledge (All 6)", "gr+/r"},
}};

}  // namespace zt
