// SPDX-License-Identifier: MIT
// The score report screen for a table of session totals, and its key wait.
#include "game/report.h"

#include "game_fixture.h"
#include "text/cp437.h"

namespace zt {
namespace {

using testing::attr;

// Reads a run of cells, the last column included, back as UTF-8. The cells hold one-byte CP437
// codes, so the bytes are gathered first and converted together; the result can then be compared
// with the literals of these tests.
std::string cells(const Screen& s, int row, int first, int last) {
  std::string bytes;
  for (int c = first; c <= last; ++c) bytes += static_cast<char>(s.at(row, c).ch);
  return cp437_to_utf8(bytes);
}

// Takes a string and not a char, because a glyph such as the double rule is several bytes long in
// UTF-8.
std::string repeat(std::string_view glyph, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += glyph;
  return out;
}

struct ReportCase {
  int right;
  int questions;
  int first_col;     // where "You answered ..." starts
  const char* rank;  // centred in columns 33-44
  // The left margin is half of the free columns, rounded down: Major leaves 12 - 5 = 7 free, 3 of
  // them go to the left, and it starts at 33 + 3 = 36.
  int rank_col;
  const char* remark;  // centred in columns 17-61
  // The same rule in 45 columns: a remark of 43 characters leaves 2 free and starts at 17 + 1 =
  // 18.
  int remark_col;
};

TEST(ScoreReport, PanelForEachRankAndFirstLineLength) {
  const ReportCase cases[] = {
      {19, 19, 23, "Civilian", 35, "Less than 20 questions doesn't rate a rank.", 18},
      {19, 20, 23, "Civilian", 35, "Less than 19 out of 20 doesn't rate a rank.", 18},
      {0, 25, 24, "Civilian", 35, "Less than 0 out of 25 doesn't rate a rank.", 18},
      {7, 20, 24, "Civilian", 35, "Less than 7 out of 20 doesn't rate a rank.", 18},
      {20, 20, 23, "Private", 35, "Better watch more television!", 25},
      {26, 26, 23, "Corporal", 35, "You can buy the beer!", 29},
      {31, 31, 23, "Sergeant", 35, "Tobbins ribs, on your tab!", 26},
      {40, 41, 23, "Lieutenant", 34, "Not bad, but not great either!", 24},
      {50, 50, 23, "Captain", 35, "Father Dorrin wanted this rank!", 24},
      {60, 60, 23, "Major", 36, "'Pinch Faces' don't make Colonel!", 23},
      {68, 71, 23, "Colonel", 35, "Let me buy you a shot and a beer!", 23},
      {69, 71, 23, "General", 35, "You are a certified 'Z*U*N*K-A-HOLIC'", 21},
      {100, 100, 22, "General", 35, "You are a certified 'Z*U*N*K-A-HOLIC'", 21},
      {1, 1, 24, "Civilian", 35, "Less than 20 questions doesn't rate a rank.", 18},
      {15, 20, 23, "Civilian", 35, "Less than 15 out of 20 doesn't rate a rank.", 18},
      {18, 21, 23, "Civilian", 35, "Less than 18 out of 21 doesn't rate a rank.", 18},
  };
  for (const ReportCase& c : cases) {
    // A fresh rig and session for each row, so that the first recorded wait is this row's report.
    HeadlessRig rig;
    Session s(rig.console);
    s.QUESTIONS = c.questions;
    s.RIGHTANS = c.right;
    // Queued before the call, since SCORE_REPORT does not return until a key has ended its wait.
    rig.terminal.push_keys({'q'});
    SCORE_REPORT(s);
    const Screen& scr = rig.terminal.waits().at(0);
    const std::string line = answered_line(c.right, c.questions);
    const std::string where = std::to_string(c.right) + " out of " + std::to_string(c.questions);

    // The line is plain ASCII, so its size in bytes is also its width in columns.
    EXPECT_EQ(cells(scr, 9, c.first_col, c.first_col + static_cast<int>(line.size()) - 1), line)
        << where;
    EXPECT_EQ(scr.at(9, c.first_col - 1).ch, ' ') << where;
    EXPECT_EQ(cells(scr, 11, 26, 54), "and have achieved the rank of") << where;
    EXPECT_EQ(cells(scr, 13, c.rank_col,
                    c.rank_col + static_cast<int>(std::string_view(c.rank).size()) - 1),
              c.rank)
        << where;
    // The 44 glyphs of the rule fill columns 18-61; the blanks at 17 and 62 show that it runs no
    // further.
    EXPECT_EQ(cells(scr, 15, 17, 62), " " + repeat("═", 44) + " ") << where;
    EXPECT_EQ(cells(scr, 17, c.remark_col,
                    c.remark_col + static_cast<int>(std::string_view(c.remark).size()) - 1),
              c.remark)
        << where;
    // The rank's colour covers the whole 12-column field, however short the title is.
    for (int col = 33; col <= 44; ++col)
      EXPECT_EQ(scr.at(13, col).attr, attr("W+/R")) << where << " col " << col;
    EXPECT_EQ(s.MRANK, c.rank) << where;
    EXPECT_EQ(s.MMESSAGE, c.remark) << where;
    EXPECT_EQ(s.PERCENT, percent_score(c.right, c.questions)) << where;
    // COLNUMB may end in a half, as 23.5 does for 35 characters; the cast drops it and gives the
    // column where the text really starts.
    EXPECT_EQ(static_cast<int>(s.COLNUMB), c.first_col) << where;
  }
}

// Called with no game around it, the report has an empty screen beneath it, so the expected text
// is just the panel with its shadow and the key legend.
TEST(ScoreReport, WholeScreenOverABlankConsole) {
  HeadlessRig rig;
  Session s(rig.console);
  s.QUESTIONS = 21;
  s.RIGHTANS = 18;
  rig.terminal.push_keys({' '});
  SCORE_REPORT(s);
  const std::string blank_row = std::string(63, ' ') + "█\n";
  EXPECT_EQ(rig.terminal.waits_text(0),
            std::string(7, '\n') + std::string(63, ' ') + "▄\n" + blank_row +
                "                       You answered 18 out of 21 correctly     █\n" + blank_row +
                "                          and have achieved the rank of        █\n" + blank_row +
                "                                   Civilian                    █\n" + blank_row +
                "                  ════════════════════════════════════════════ █\n" + blank_row +
                "                  Less than 18 out of 21 doesn't rate a rank.  █\n" + blank_row +
                "                 ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀\n"
                "\n"
                "\n"
                "                      Space to continue     Q to quit game\n"
                "\n");
  // The cursor rests behind the legend while the report waits.
  EXPECT_EQ(rig.terminal.cursor_row(), 22);
  // The legend starts in column 22 and is 17 + 5 + 14 = 36 characters long, so the cursor stops at
  // 22 + 36 = 58.
  EXPECT_EQ(rig.terminal.cursor_col(), 58);
  EXPECT_EQ(s.VALUE, ' ');
}

TEST(ScoreReport, OnlySpaceQAndLowerQEndTheWait) {
  for (int choice : {int{' '}, int{'Q'}, int{'q'}}) {
    HeadlessRig rig;
    Session s(rig.console);
    s.QUESTIONS = 3;
    s.RIGHTANS = 2;
    // The keys before the choice must be read and ignored: a wait that ended early would leave
    // more than one key in the queue and another code in VALUE. The last q is a spare that has to
    // stay unread.
    rig.terminal.push_keys({key::kEsc, key::kEnter, 'x', 'A', key::kF1, key::kDown, choice, 'q'});
    SCORE_REPORT(s);
    EXPECT_EQ(s.VALUE, choice);
    EXPECT_EQ(rig.terminal.keys_left(), 1u) << choice;  // the key after the choice is not read
    EXPECT_GE(rig.terminal.discards(), 1);              // type-ahead dropped before the wait
  }
}

}  // namespace
}  // namespace zt
