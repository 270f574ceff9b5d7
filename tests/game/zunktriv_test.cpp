// SPDX-License-Identifier: MIT
// Whole games on the headless console: the screens the player sees at each key wait, the
// question file before and after, the tones and the exit status.
#include "game/zunktriv.h"

#include <csignal>
#include <ostream>

#include "game_fixture.h"
#include "text/cp437.h"

namespace zt {
namespace {

using testing::attr;
using testing::GameRig;
using testing::Question;

// The screens as the player sees them (trailing blanks removed); the copyright sign's first
// code shows "©", its second a blank.
const char* const kCategoryPanel = R"(




     ┌──────────────────────── Select a Category ────────────────────────┐
     │                                                                   │
     │                         The First Seasons                         │
     │                                                                   │
     │                          Personnel Files                          │
     │                                                                   │
     │                         Character Quotes                          │
     │                                                                   │
     │                            Love & War                             │
     │                                                                   │
     │                        Miscellaneous ZUNK                         │
     │                                                                   │
     │                         The Last Seasons                          │
     │                                                                   │
     │                     General Knowledge (All 6)                     │
     │                                                                   │
     └───────────────────────────────────────────────────────────────────┘


)";

// The whole screen at the first answer wait of a game whose only question is kBird. The text
// starts right after the opening parenthesis because row 0 is not blank, and it ends without a
// newline after the last row; a line break added at either end would make the comparison fail.
const char* const kPlayingScreen = R"(                                 Z * U * N * K             ▄
                             T r i v i a   G a m e         █
                          v1.00 © 1990 Dale Pemberton      █
                     ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀
┌──────────────────────────────────────────────────────────────────────────────┐
│                                                                              │
│                                                                ▄             │
│                         Category: "Personnel Files"            █             │
│                                                                █             │
│                    Which of the following isn't a bird?        █             │
│                                                                █             │
│                 ═══════════════════════════════════════════    █             │
│                                                                █             │
│                                    Iris                        █             │
│                                                                █             │
│                                   Kestrel                      █             │
│                                                                █             │
│                                    Robin                       █             │
│                                                                █             │
│                                   Harrier                      █             │
│                                                                █             │
│              ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀             │
│                Use ↑↓ then ◄─┘ to make Selection  Esc to Quit ▄              │
│                ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀              │
└──────────────────────────────────────────────────────────────────────────────┘)";

// The report for one right answer out of one, lying over the playing screen. The inner shadow
// column belongs to the report panel; the outer one, and the half blocks above the bottom bar, are
// what still shows of the question box's shadow.
const char* const kReport = R"(                                 Z * U * N * K             ▄
                             T r i v i a   G a m e         █
                          v1.00 © 1990 Dale Pemberton      █
                     ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀
┌──────────────────────────────────────────────────────────────────────────────┐
│                                                                              │
│                                                                ▄             │
│                                                              ▄ █             │
│                                                              █ █             │
│                       You answered 1 out of 1 correctly      █ █             │
│                                                              █ █             │
│                         and have achieved the rank of        █ █             │
│                                                              █ █             │
│                                  Civilian                    █ █             │
│                                                              █ █             │
│                 ════════════════════════════════════════════ █ █             │
│                                                              █ █             │
│                 Less than 20 questions doesn't rate a rank.  █ █             │
│                                                              █ █             │
│                ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀ █             │
│                                                                █             │
│              ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀             │
│                     Space to continue     Q to quit game      ▄              │
│                ▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀              │
└──────────────────────────────────────────────────────────────────────────────┘)";

// The right answer is A, the one highlighted when the menu opens, so Enter alone answers
// correctly. The longest answers have 7 letters, which fixes the bars at columns 34-44 in the
// tests below.
const Question kBird{
    "Which of the following isn't a bird?", "Iris", "Kestrel", "Robin", "Harrier", "A", "2"};
// Its right answer is A too, so a script with a bare Enter scores a point whichever of the two
// questions is drawn.
const Question kSecond{"Which season came first?", "One", "Two", "Three", "Four", "a", "1"};

// Cells of one row as UTF-8, columns first..last.
std::string cells(const Screen& s, int row, int first, int last) {
  std::string bytes;
  // The cells hold CP437 codes, one byte each; they become UTF-8 only once the whole run is
  // collected.
  for (int c = first; c <= last; ++c) bytes += static_cast<char>(s.at(row, c).ch);
  return cp437_to_utf8(bytes);
}

// The question box's row `row` (columns 14-64) with trailing blanks removed.
std::string box_row(const Screen& s, int row) {
  std::string text = cells(s, row, 14, 64);
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole text is
  // erased and an empty string comes back. The layout cases rely on this for their empty rows.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Checks that every cell of a run has one attribute.
void expect_attr(const Screen& s, int row, int first, int last, std::string_view pair,
                 const char* what) {
  // Both ends of the run are included, and each cell that differs is reported with its own
  // position.
  for (int c = first; c <= last; ++c) {
    EXPECT_EQ(s.at(row, c).attr, attr(pair)) << what << " at (" << row << ", " << c << ")";
  }
}

// Counts screens, not occurrences: a screen adds 1 at most, however often it contains the text. As
// one screen is recorded per key wait, a screen that stays up for three waits counts three times.
std::size_t count_containing(const std::vector<std::string>& screens, std::string_view needle) {
  std::size_t n = 0;
  for (const std::string& s : screens) n += s.find(needle) != std::string::npos;
  return n;
}

// Runs a whole game from a script. A test first writes the question file and queues the keys, then
// calls play(), and looks at the recorded waits, the session, the tones and the file only after
// that. Wait 0 is the category panel and wait 1 the first answer menu; from there on the index
// follows the queued keys, one wait for each key that is read.
class GameTest : public ::testing::Test {
 protected:
  void questions(const std::vector<Question>& qs) { testing::write_question_file(rig.file, qs); }
  // Returns only when the game has ended, so the keys must lead it to an end. A QuitProgram thrown
  // by the game passes through to the test.
  int play() { return ZUNKTRIV(rig.session, copyright); }
  // at() throws when the game had fewer key waits than the test expects, so a game that ended
  // early fails the test instead of reading beyond the vector.
  const std::string& wait(std::size_t i) { return rig.terminal.wait_texts().at(i); }
  // The same wait as cells, for checks of colours and raw character codes that the text form does
  // not carry.
  const Screen& wait_screen(std::size_t i) { return rig.terminal.waits().at(i); }
  const std::vector<std::string>& waits() { return rig.terminal.wait_texts(); }
  // The final screen: blank in white on black, the cursor shown, standard glyphs.
  void expect_shut_down() {
    // What is on the screen after the game has returned, not one of the recorded waits. ASSERT_EQ
    // leaves this helper at the first wrong cell, so a screen that was not cleared gives one
    // failure and not one for each cell.
    const Screen& s = rig.terminal.shown();
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) ASSERT_EQ(s.at(r, c), (Cell{' ', 0x07})) << r << "," << c;
    EXPECT_TRUE(rig.terminal.inner().cursor_visible());
    EXPECT_EQ(rig.terminal.inner().mode_resets(), 1);
    EXPECT_EQ(rig.console.glyphs()[11], 0u);
    EXPECT_EQ(rig.console.glyphs()[12], 0u);
  }

  GameRig rig;
  CopyrightState copyright;
};

TEST_F(GameTest, CategoryPanelOpensOnABlankScreen) {
  questions({kBird});
  // Whatever the shell left on the screen is gone before the panel opens.
  rig.console.say({0, 0}, "player@host:~$ make play");
  // The x leaves the category panel, and Esc at the first question ends the game without a report.
  rig.terminal.keys({'x', key::kEsc});
  EXPECT_EQ(play(), kExitPlayed);
  EXPECT_EQ(wait(0), kCategoryPanel);

  const Screen& s = wait_screen(0);
  // The title with a blank on each side is 17 + 2 = 19 characters, columns 30-48, and has its own
  // colours within the border.
  expect_attr(s, 5, 30, 48, "w+/b", "panel title");
  expect_attr(s, 7, 26, 52, "w+/w", "first category");
  // Six rows, 9 to 19 in steps of 2; with the highlighted row 7 they make the panel's seven
  // choices.
  for (int row = 9; row <= 19; row += 2) expect_attr(s, row, 26, 52, "gr+/r", "category");
  expect_attr(s, 5, 5, 29, "GR+/R", "top border");
  // The bottom border ends at column 73, the panel's right edge. The shadow lies one row lower and
  // one column further right, which is why the next two loops run from 6 and meet in the corner
  // (22, 74).
  expect_attr(s, 21, 5, 73, "GR+/R", "bottom border");
  for (int col = 6; col <= 74; ++col)
    EXPECT_EQ(s.at(22, col).attr, 0x08) << "shadow row, column " << col;
  for (int row = 6; row <= 22; ++row)
    EXPECT_EQ(s.at(row, 74).attr, 0x08) << "shadow column, row " << row;
  EXPECT_EQ(s.at(4, 4).attr, 0x07);  // outside the panel: the default colours of the clear
}

TEST_F(GameTest, AnyKeyLeavesTheCategoryPanel) {
  // The elements of the braced list must have one type, so the letter is written as an int like
  // the key codes.
  for (int k : {key::kEsc, key::kEnter, key::kF1, key::kUp, int{'q'}}) {
    GameRig r;
    testing::write_question_file(r.file, {kBird});
    r.terminal.keys({k, key::kEsc});
    CopyrightState cs;
    EXPECT_EQ(ZUNKTRIV(r.session, cs), kExitPlayed) << k;
    // Two waits mean that the first key was used up by the panel: with Esc as the first key, the
    // game still goes on to the question. The check also guards the index in the next statement.
    ASSERT_EQ(r.terminal.wait_texts().size(), 2u) << k;
    EXPECT_EQ(r.terminal.wait_texts()[1], kPlayingScreen) << k;
  }
}

TEST_F(GameTest, PlayingScreenIsDrawnInOnePiece) {
  questions({kBird});
  rig.terminal.keys({' ', key::kEsc});
  play();
  EXPECT_EQ(wait(1), kPlayingScreen);

  const Screen& s = wait_screen(1);
  expect_attr(s, 0, 20, 58, "gr+/r", "title line 1");
  expect_attr(s, 1, 20, 58, "gr+/r", "title line 2");
  expect_attr(s, 2, 20, 58, "W+/r", "version line");
  // The text form shows these two cells as the sign and a blank, so only the raw codes tell that
  // both halves are in place.
  EXPECT_EQ(s.at(2, 32).ch, 11);  // the copyright sign's two codes
  EXPECT_EQ(s.at(2, 33).ch, 12);
  EXPECT_EQ(s.at(0, 59).attr, attr("n+"));  // the title panel's shadow on the black screen
  expect_attr(s, 3, 21, 59, "n+", "title shadow");
  expect_attr(s, 4, 0, 79, "w+/gr", "desktop frame");
  expect_attr(s, 5, 1, 78, "w+/gr", "desktop");
  expect_attr(s, 6, 14, 64, "/b", "question box");
  // The box covers columns 14-64, and its shadow is moved by one: column 65 on the right, and
  // 15-65 in the row below.
  EXPECT_EQ(s.at(6, 65).attr, attr("n/gr"));
  expect_attr(s, 21, 15, 65, "n/gr", "question box shadow");
  expect_attr(s, 23, 17, 64, "n/gr", "bar shadow");
  // Title, question and rule share a field of 43 columns, 18-60; the colour runs across the whole
  // field and not just under the text.
  expect_attr(s, 7, 18, 60, "w+/b", "category title");
  expect_attr(s, 9, 18, 60, "r+/b", "question");
  expect_attr(s, 11, 18, 60, "n/b", "rule");
  // The answer menu: A highlighted across its whole bar, the others in the standard pair.
  expect_attr(s, 13, 34, 44, "b/w", "highlighted answer");
  expect_attr(s, 15, 34, 44, "w+/b", "answer B");
  // The bars are as wide as the longest answer plus 4, here 7 + 4 = 11 columns, 34-44. The cells
  // on both sides must still have the box's own colours.
  expect_attr(s, 13, 33, 33, "/b", "left of the bars");
  expect_attr(s, 13, 45, 45, "/b", "right of the bars");

  // No frame ever showed part of the playing screen: once the title is there, so is all the rest.
  for (const std::string& frame : rig.terminal.frames()) {
    // Frames without the title come from before or after the playing screen and prove nothing
    // here. The other frames must hold the key help as well, which is true only because Esc ends
    // this game before a verdict or a report can take the help's place.
    if (frame.find("Z * U * N * K") == std::string::npos) continue;
    EXPECT_NE(frame.find("Use ↑↓ then ◄─┘ to make Selection  Esc to Quit"), std::string::npos)
        << frame;
    EXPECT_NE(frame.find("└──────"), std::string::npos) << frame;
  }
}

TEST_F(GameTest, VersionLineFallsBackToTheWordWhereGlyphsCannotBeLoaded) {
  questions({kBird});
  // Has to be set before play(), since the game chooses between the sign and the word while it
  // runs.
  rig.terminal.inner().glyphs_loadable_ = false;
  rig.terminal.keys({' ', key::kEsc});
  play();
  // The wording is 35 characters in a 39-column panel, hence two blanks on each side.
  EXPECT_EQ(cells(wait_screen(1), 2, 20, 58), "  v1.00 Copyright 1990 Dale Pemberton  ");
  // The line is cut at the panel's 39 columns: 6 for the version, 30 for the given text and 3 left
  // for the year, which loses its last digit. No blank is put between the given text and the year.
  EXPECT_EQ(version_line(std::string(30, 'c')), "v1.00 " + std::string(30, 'c') + "199");
}

struct LayoutCase {
  const char* name;
  std::string question;
  // Text and not a number, because it goes into the file as it stands; the cases include values
  // outside 1-6, which get the title "General Knowledge".
  std::string category;
  // The question box's rows 7 to 12, columns 14-64, trailing blanks removed.
  std::array<std::string, 6> rows;
};

// Takes a screen column and turns it into the leading blanks of a box_row() result, which starts
// at column 14: at(18, ...) puts 4 blanks in front.
std::string at(int box_col, std::string_view text) {
  return std::string(box_col - 14, ' ') + std::string(text);
}

// 43 glyphs, the full width of columns 18-60, so it has no margin of its own.
const std::string kRule = at(18, "═══════════════════════════════════════════");
// Words of four letters and a blank, so a blank stands at every fifth position. A prefix of 39, 69
// or 70 characters then has a known length and known places to break, and the cases add one x to
// reach the length they need.
const std::string kWords =
    "abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd";

// Names the case in test listings (instead of a dump of its bytes).
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.name;
}

// GameTest is already a test fixture, so only the parameter interface is added. TestWithParam
// would bring in a second Test base class.
class LayoutTest : public GameTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, QuestionBoxShowsTitleQuestionAndRule) {
  const LayoutCase& c = GetParam();
  // The answers are those of kBird, so the menu has the same place in each case and only the rows
  // above it vary.
  questions({Question{c.question, "Iris", "Kestrel", "Robin", "Harrier", "A", c.category}});
  rig.terminal.keys({' ', key::kEsc});
  play();
  const Screen& s = wait_screen(1);
  // Rows 7 to 12 are compared including the empty ones, so a line that slipped to a neighbouring
  // row or was left standing is noticed.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(box_row(s, 7 + i), c.rows[i]) << c.name << ", row " << 7 + i;
  // The answers stand on rows 13, 15, 17 and 19 whatever the layout.
  EXPECT_EQ(box_row(s, 13), at(37, "Iris"));
  // Each answer is centred in its bar of 11 columns from 34: Harrier has 7 letters and starts at
  // 34 + 2 = 36, Iris has 4 and starts at 34 + 3 = 37.
  EXPECT_EQ(box_row(s, 19), at(36, "Harrier"));
}

// The cases sit on both sides of the limits: 39 + 1 = 40 characters stay on one line, 41 and 70
// take two, 71 take three. Each line is centred in the 43 columns from 18, so 40 characters start
// at 18 + 1 = 19. The rule follows in row 11 after one or two lines and moves down to row 12 after
// three.
INSTANTIATE_TEST_SUITE_P(
    Questions, LayoutTest,
    ::testing::Values(
        LayoutCase{"forty_one_line",
                   kWords.substr(0, 39) + "x",
                   "1",
                   {at(25, "Category: \"The First Seasons\""), "",
                    at(19, kWords.substr(0, 39) + "x"), "", kRule, ""}},
        LayoutCase{"forty_one_two_lines",
                   kWords.substr(0, 40) + "x",
                   "4",
                   {at(28, "Category: \"Love & War\""), "", at(30, "abcd abcd abcd abcd"),
                    at(29, "abcd abcd abcd abcd x"), kRule, ""}},
        LayoutCase{"seventy_two_lines",
                   kWords.substr(0, 69) + "x",
                   "5",
                   {at(24, "Category: \"Miscellaneous ZUNK\""), "", at(22, kWords.substr(0, 34)),
                    at(22, kWords.substr(0, 34) + "x"), kRule, ""}},
        LayoutCase{"seventy_one_three_lines",
                   kWords.substr(0, 70) + "x",
                   "6",
                   {at(25, "Category: \"The Last Seasons\""), "", at(25, kWords.substr(0, 29)),
                    at(25, kWords.substr(0, 29)), at(34, "abcd abcd x"), kRule}},
        LayoutCase{
            "comma_ends_line_one",
            "Which three words did he say, and to whom, at the very end?",
            "2",
            {at(26, "Category: \"Personnel Files\""), "", at(25, "Which three words did he say,"),
             at(24, " and to whom, at the very end?"), kRule, ""}},
        // Category 3's title is 26 characters and starts in column 26. A line longer than 43
        // characters is cut; with no break between 30 and 59 the second line stays empty.
        LayoutCase{
            "long_line_cut",
            "abc " + std::string(60, 'x') + " tail of the question",
            "3",
            {at(26, "Category: \"Who Said What?\""), "", at(18, "abc " + std::string(39, 'x')), "",
             at(29, "tail of the question"), kRule}},
        // A category outside 1-6, and questions with no blank or comma after the middle: broken
        // at an earlier blank when the rest fits its line, else cut after the middle character.
        LayoutCase{"no_break_after_the_middle",
                   "Spell it: " + std::string(40, 'z'),
                   "9",
                   {at(25, "Category: \"General Knowledge\""), "", at(35, "Spell it:"),
                    at(19, std::string(40, 'z')), kRule, ""}},
        LayoutCase{"no_break_at_all",
                   std::string(30, 'y') + std::string(30, 'z'),
                   "0",
                   {at(25, "Category: \"General Knowledge\""), "", at(24, std::string(30, 'y')),
                    at(24, std::string(30, 'z')), kRule, ""}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A bar is the widest answer plus 4, centred in the 51 columns of the box with the half dropped.
// With 20 letters the width is 24, the free space 27, the left margin 13, and the bar starts at 14
// + 13 = 27.
TEST_F(GameTest, AnswerBarsAreCentredInTheBoxAtTheirWidestAnswer) {
  struct BarCase {
    std::array<std::string, 4> answers;
    int column;
    int width;
  };
  const BarCase cases[] = {
      {{std::string(10, 'a'), std::string(12, 'b'), std::string(12, 'c'), std::string(20, 'd')},
       27,
       24},
      {{std::string(11, 'a'), "b", "c", "d"}, 32, 15},
      {{std::string(40, 'a'), "b", "c", "d"}, 17, 44},
  };
  for (const BarCase& c : cases) {
    GameRig r;
    testing::write_question_file(
        r.file, {Question{"Q?", c.answers[0], c.answers[1], c.answers[2], c.answers[3]}});
    r.terminal.keys({' ', key::kEsc});
    CopyrightState cs;
    ZUNKTRIV(r.session, cs);
    // Wait 0 is the category panel, so the menu is on the second recorded screen.
    const Screen& s = r.terminal.waits().at(1);
    expect_attr(s, 13, c.column, c.column + c.width - 1, "b/w", "highlighted bar");
    // The columns next to the bar must still show the box; together with the run above they fix
    // both the start and the width.
    EXPECT_EQ(s.at(13, c.column - 1).attr, attr("/b")) << c.column;
    EXPECT_EQ(s.at(13, c.column + c.width).attr, attr("/b")) << c.column;
    expect_attr(s, 19, c.column, c.column + c.width - 1, "w+/b", "bar D");
    // MAXLEN holds the width of the bar with its 4 extra columns, not the length of the longest
    // answer.
    EXPECT_EQ(r.session.round.MAXLEN, c.width);
  }
}

TEST_F(GameTest, AnswersWiderThanTheScreenAreClippedNotWrapped) {
  // A question file of its own making may have wider answer fields than the demo set.
  std::vector<dbf::FieldSpec> schema(question_schema().begin(), question_schema().end());
  // Changes a copy of the schema, so the widths apply to this file only; the other fields keep
  // theirs.
  for (auto& f : schema)
    if (f.name.starts_with("ANSWER_")) f.width = 100;
  {
    // The table is built by hand because its schema differs from the usual one. It is closed
    // before play(), so that the game opens a finished file.
    Result<dbf::Table> t = dbf::Table::create(rig.file, schema);
    ASSERT_TRUE(t.ok()) << t.error();
    const std::string longest = "L" + std::string(98, 'o') + "R";
    // Eight values in the order of the schema: question, four answers, right answer, category and
    // the viewed mark.
    ASSERT_TRUE(t->append({"Q?", longest, "Beta", "Gamma", "Delta", "A", "1", "N"}).ok());
    ASSERT_TRUE(t->close().ok());
  }
  rig.terminal.keys({' ', key::kEsc});
  play();
  const Screen& s = wait_screen(1);
  // The bar would be 100 + 4 = 104 columns wide on a screen of 80. It starts at column 0 instead
  // of left of it, so the first letter is still visible.
  EXPECT_EQ(s.at(13, 0).ch, 'L');  // the bar starts at the screen's left edge ...
  expect_attr(s, 13, 0, 79, "b/w", "clipped bar");
  // ... and nothing of it runs on into the next row.
  EXPECT_EQ(s.at(14, 0).ch, 0xB3);
  // Next to the desktop frame's left edge the row between two answers is blank; text wrapped from
  // row 13 would have landed here.
  EXPECT_EQ(s.at(14, 1).ch, ' ');
  EXPECT_EQ(box_row(s, 15), at(38, "Beta"));
}

TEST_F(GameTest, RightAnswerSoundsHighShowsCorrectAndCounts) {
  // CORRECT in lower case is judged like the capital letter.
  questions({Question{kBird.question, "Iris", "Kestrel", "Robin", "Harrier", "a", "2"}});
  // Enter takes the highlighted A, Space leaves the verdict, Esc declines the next question and q
  // ends the game at the report.
  rig.terminal.keys({' ', key::kEnter, ' ', key::kEsc, 'q'});
  play();
  const Screen& s = wait_screen(2);  // the continue wait
  EXPECT_EQ(cells(s, 22, 16, 63), " ☻ >> CORRECT << ☻     press Space to continue  ");
  // The star in the colour pair stands for blinking. The run covers just the 7 letters of the
  // word, not the arrows around it.
  expect_attr(s, 22, 22, 28, "gr+*/r", "verdict");
  expect_attr(s, 13, 34, 44, "b/w", "the chosen answer stays highlighted");
  ASSERT_EQ(rig.speaker.tones.size(), 1u);
  EXPECT_EQ(rig.speaker.tones[0].hz, 523);
  EXPECT_EQ(rig.speaker.tones[0].duration, kTick);
  // Read after the whole game: the second round, left with Esc, has not been added to either
  // total.
  EXPECT_EQ(rig.session.RIGHTANS, 1);
  EXPECT_EQ(rig.session.QUESTIONS, 1);
}

TEST_F(GameTest, WrongAnswerSoundsLowShowsWrongAndOnlySpaceGoesOn) {
  questions({kBird, kSecond});
  // 'k' chooses Kestrel by its first letter (B), a wrong answer.
  rig.terminal.keys({' ', 'k', key::kEnter, key::kEsc, 'Q', 'A', 'q', ' ', key::kEsc, 'q'});
  play();
  const Screen& s = wait_screen(2);
  EXPECT_EQ(cells(s, 22, 16, 63), "   >> WRONG <<         press Space to continue  ");
  expect_attr(s, 22, 22, 26, "gr+*/r", "verdict");
  expect_attr(s, 15, 34, 44, "b/w", "the chosen answer stays highlighted");
  // The right answer is not pointed out after a wrong one: A is back in the standard pair and only
  // the chosen bar is lit.
  expect_attr(s, 13, 34, 44, "w+/b", "answer A");
  // Two tones, the second lower than the first: 164 Hz for four ticks, then 130 Hz for one.
  ASSERT_EQ(rig.speaker.tones.size(), 2u);
  EXPECT_EQ(rig.speaker.tones[0].hz, 164);
  EXPECT_EQ(rig.speaker.tones[0].duration, 4 * kTick);
  EXPECT_EQ(rig.speaker.tones[1].hz, 130);
  EXPECT_EQ(rig.speaker.tones[1].duration, kTick);
  // Enter, Esc, Q, A and q changed nothing: six waits on the same screen, then the next round.
  for (std::size_t i = 3; i <= 7; ++i) EXPECT_EQ(wait(i), wait(2)) << i;
  EXPECT_NE(wait(8).find("Use ↑↓ then ◄─┘ to make Selection  Esc to Quit"), std::string::npos);
  EXPECT_EQ(rig.session.RIGHTANS, 0);
  // A wrong answer counts as a question asked; the next round, left with Esc, does not.
  EXPECT_EQ(rig.session.QUESTIONS, 1);
}

TEST_F(GameTest, KeysTypedDuringTheTonesAndTheReportAreDropped) {
  questions({kBird, kSecond});
  // Space pressed 10 ms after Enter comes during the tone; "q" pressed as the report is drawn.
  rig.terminal.keys({' ', key::kEnter});
  // This Space must be lost with the type-ahead. The Space queued after it is the one that ends
  // the continue wait.
  rig.terminal.key_after(' ', Millis{10});
  rig.terminal.keys({' ', key::kEsc});
  rig.terminal.key_after('q', Millis{0});
  rig.terminal.keys({'Q'});
  EXPECT_EQ(play(), kExitPlayed);
  EXPECT_EQ(count_containing(waits(), "CORRECT <<"), 1u);
  EXPECT_EQ(count_containing(waits(), "You answered 1 out of 1 correctly"), 1u);
  // The capital letter proves the point: had the early q been kept, it would have ended the report
  // and VALUE would hold the small one.
  EXPECT_EQ(rig.session.VALUE, 'Q');
}

TEST_F(GameTest, EscOnTheFirstRoundEndsWithoutAReport) {
  questions({kBird, kSecond});
  rig.terminal.keys({' ', key::kEsc});
  EXPECT_EQ(play(), kExitPlayed);
  // The panel and one answer menu. A report would have added a third wait.
  EXPECT_EQ(waits().size(), 2u);
  EXPECT_EQ(count_containing(waits(), "You answered"), 0u);
  EXPECT_EQ(rig.session.QUESTIONS, 0);
  // Esc takes the drawn question out of the count again, so this total is back at 0 just like
  // QUESTIONS.
  EXPECT_EQ(rig.session.TOTVIEWED, 0);
  expect_shut_down();
  // 0xFD in the first byte is the locked state, in which the file rests between sessions.
  EXPECT_EQ(testing::first_byte(rig.file), 0xFD);
  EXPECT_EQ(testing::viewed_marks(rig.file), "NN");  // the withdrawn question is not marked
  EXPECT_TRUE(rig.speaker.tones.empty());
}

TEST_F(GameTest, ReportComesAgainWithUnchangedTotalsAfterSpaceAndEsc) {
  questions({kBird, kSecond});
  // One key for each wait: panel, answer, continue, Esc at round two, Space at the report, Esc at
  // the next question, Q at the second report. That makes the seven waits checked below, with the
  // reports at 4 and 6.
  rig.terminal.keys({' ', key::kEnter, ' ', key::kEsc, ' ', key::kEsc, 'Q'});
  EXPECT_EQ(play(), kExitPlayed);
  ASSERT_EQ(waits().size(), 7u);
  EXPECT_EQ(wait(4), kReport);
  EXPECT_EQ(wait(6), kReport);
  // Between them, Space brought back the key help and the next question cleared the report.
  EXPECT_NE(wait(5).find("Use ↑↓ then ◄─┘ to make Selection  Esc to Quit"), std::string::npos);
  EXPECT_EQ(wait(5).find("You answered"), std::string::npos);

  const Screen& s = wait_screen(4);
  // Columns 24-56 are the 33 characters of the line for 1 out of 1; a longer total would move and
  // widen this run.
  expect_attr(s, 9, 24, 56, "W+/g", "first line");
  expect_attr(s, 13, 33, 44, "W+/R", "rank");
  expect_attr(s, 13, 32, 32, "/g", "left of the rank");
  expect_attr(s, 15, 18, 61, "W+/g", "rule");
  expect_attr(s, 17, 17, 61, "W+/g", "remark");
  expect_attr(s, 7, 16, 62, "/g", "panel");
  expect_attr(s, 19, 17, 63, "n+/b", "panel shadow");
  // The legend is built from runs in two colour pairs, the keys brighter than their explanations.
  // These six runs cover the bar from column 22 to 63 without a gap.
  expect_attr(s, 22, 22, 26, "gr+/r", "Space");
  expect_attr(s, 22, 27, 38, "w+/r", "to continue");
  expect_attr(s, 22, 39, 42, "/r", "gap");
  // Q itself stands in column 44; the blank before it already has the key's colours.
  expect_attr(s, 22, 43, 44, "gr+/r", "Q");
  expect_attr(s, 22, 45, 57, "w+/r", "to quit game");
  expect_attr(s, 22, 58, 63, "/r", "rest of the bar");
  EXPECT_EQ(rig.session.QUESTIONS, 1);
  EXPECT_EQ(rig.session.RIGHTANS, 1);
  EXPECT_EQ(testing::viewed_marks(rig.file), "YN");  // cook asked; the second given back
}

TEST_F(GameTest, TotalsKeepCountingAcrossReports) {
  // Enter takes A, which is right for the first two questions and wrong for the third, whose
  // answer is B.
  questions({kBird, kSecond, Question{"Third?", "x", "y", "z", "w", "B", "3"}});
  rig.terminal.keys({' ', key::kEnter, ' ', key::kEsc, ' ', key::kEnter, ' ', key::kEsc, 'q'});
  play();
  EXPECT_EQ(count_containing(waits(), "You answered 1 out of 1 correctly"), 1u);
  // Which question comes second is left open, so both totals are accepted; the sum of 1 demands
  // that exactly one of them was shown, once.
  EXPECT_EQ(count_containing(waits(), "You answered 1 out of 2 correctly") +
                count_containing(waits(), "You answered 2 out of 2 correctly"),
            1u);
  EXPECT_EQ(rig.session.QUESTIONS, 2);
}

TEST_F(GameTest, QuitAtTheReportShutsDownAndLocksTheFile) {
  for (const int quit : {int{'Q'}, int{'q'}}) {
    GameRig r;
    // Two questions, so that one can be answered and another given back before the report: the
    // marks must read YN at the end.
    testing::write_question_file(r.file, {kBird, kSecond});
    r.terminal.keys({' ', key::kEnter, ' ', key::kEsc, key::kEnter, key::kEsc, 'x', quit});
    CopyrightState cs;
    EXPECT_EQ(ZUNKTRIV(r.session, cs), kExitPlayed);
    // Enter, Esc and x at the report changed nothing.
    const auto& w = r.terminal.wait_texts();
    ASSERT_EQ(w.size(), 8u);
    EXPECT_NE(w[4].find("You answered 1 out of 1 correctly"), std::string::npos);
    // Waits 5 to 7 follow Enter, Esc and x; the same text as in wait 4 shows that the report
    // stayed up unchanged.
    for (std::size_t i = 5; i < 8; ++i) EXPECT_EQ(w[i], w[4]) << i;
    EXPECT_EQ(r.session.VALUE, quit);
    EXPECT_EQ(testing::first_byte(r.file), 0xFD);
    EXPECT_EQ(testing::viewed_marks(r.file), "YN");
    // The checks of expect_shut_down() are repeated here because that helper looks at the
    // fixture's rig, and this loop plays on its own.
    const Screen& s = r.terminal.shown();
    for (int row = 0; row < kRows; ++row)
      for (int c = 0; c < kCols; ++c) ASSERT_EQ(s.at(row, c), (Cell{' ', 0x07}));
    EXPECT_TRUE(r.terminal.inner().cursor_visible());
    EXPECT_EQ(r.terminal.inner().mode_resets(), 1);
    EXPECT_EQ(r.console.glyphs()[11], 0u);
  }
}

TEST_F(GameTest, TerminalWithoutAnswerGetsTheNoticeAndTheFileIsUntouched) {
  questions({kBird});
  // Taken before the game starts, so that the comparison at the end covers the whole file, the
  // lock byte included.
  const std::string before = testing::file_bytes(rig.file);
  // The terminal stays silent when it is asked for the cursor position, and the game then ends
  // behind a notice instead of opening the category panel.
  rig.terminal.inner().answers_probe_ = false;
  rig.terminal.keys({'x'});
  EXPECT_NE(play(), kExitPlayed);
  ASSERT_EQ(waits().size(), 1u);
  EXPECT_EQ(wait(0), std::string(12, '\n') +
                         "                    ANSI.SYS must be loaded by CONFIG.SYS in\n"
                         "                     order for Zunk Trivia to work properly.\n"
                         "\n"
                         "                        Press any key to return to DOS." +
                         std::string(9, '\n'));
  // The notice's first line is 40 characters long, columns 20-59.
  expect_attr(wait_screen(0), 12, 20, 59, "w+/n", "notice");
  EXPECT_EQ(wait_screen(0).at(0, 0).attr, 0x07);  // cleared in the default colours first
  ASSERT_EQ(rig.speaker.tones.size(), 3u);
  for (const auto& t : rig.speaker.tones) {
    EXPECT_EQ(t.hz, 320);
    EXPECT_EQ(t.duration, 2 * kTick);
  }
  // ESC [6n is the standard request for the cursor position. The return and the blanks sent after
  // it overwrite whatever a terminal that does not understand the request has printed in its
  // place.
  EXPECT_NE(rig.terminal.inner().raw().find("\x1b[6n\r    "), std::string::npos);
  EXPECT_EQ(testing::file_bytes(rig.file), before);
  // The screen is blanked (in bright white on black); the mode is not set again.
  const Screen& s = rig.terminal.shown();
  // Not the grey of a normal end: the notice path leaves the screen in the notice's own colours,
  // which is why expect_shut_down() would not fit here.
  for (int row = 0; row < kRows; ++row)
    for (int c = 0; c < kCols; ++c) ASSERT_EQ(s.at(row, c), (Cell{' ', attr("w+/n")}));
  EXPECT_EQ(rig.terminal.inner().mode_resets(), 0);
}

struct SignalCase {
  const char* name;
  // One key for each wait that is passed normally. With an empty list the signal arrives at the
  // very first wait.
  std::vector<int> keys_before;  // then the signal
  int signo;
  bool file_touched;  // false: the file must be exactly as before
  const char* marks;  // when touched: the marks afterwards
  // Defaults to true, so only the case that wants the notice has to name it.
  bool probe_answered = true;
};

// Names the case in test listings (instead of a dump of its bytes).
void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.name;
}

// Built like LayoutTest: the game fixture plus the parameter interface, so that there is only one
// Test base.
class SignalTest : public GameTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, RunsTheNormalShutDownAndReportsTheSignal) {
  const SignalCase& c = GetParam();
  questions({kBird, kSecond});
  const std::string before = testing::file_bytes(rig.file);
  // Set before play(), because the probe comes ahead of the first key wait.
  rig.terminal.inner().answers_probe_ = c.probe_answered;
  for (int k : c.keys_before) rig.terminal.keys({k});
  // Queued behind the keys, so it strikes at the wait that follows the last of them.
  rig.terminal.signal(c.signo);
  // The usual shell convention for a program ended by a signal: SIGTERM is 15, so the status is
  // 143.
  EXPECT_EQ(play(), 128 + c.signo) << c.name;
  // Until the category panel has been left, not even the lock byte may differ. Later the file has
  // been unlocked and marked, so only the lock and the marks are compared.
  if (!c.file_touched) {
    EXPECT_EQ(testing::file_bytes(rig.file), before) << c.name;
  } else {
    EXPECT_EQ(testing::first_byte(rig.file), 0xFD) << c.name;
    EXPECT_EQ(testing::viewed_marks(rig.file), c.marks) << c.name;
  }
  // The notice ends with other colours and without a mode reset, so the normal final screen is
  // expected only where the probe was answered.
  if (c.probe_answered) expect_shut_down();
}

// One case for each kind of wait in the game. A signal does not give the drawn question back as
// Esc does, so the answer menu leaves YN. In the report case the second question had already been
// given back by Esc, which leaves YN as well.
INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTest,
    ::testing::Values(
        SignalCase{"category_panel", {}, SIGTERM, false, ""},
        // The drawn question stays marked: the mark is in the file as soon as it is drawn.
        SignalCase{"answer_menu", {' '}, SIGHUP, true, "YN"},
        SignalCase{"continue_wait", {' ', key::kEnter}, SIGINT, true, "YN"},
        SignalCase{"report", {' ', key::kEnter, ' ', key::kEsc}, SIGHUP, true, "YN"},
        SignalCase{"notice", {}, SIGINT, false, "", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(GameTest, QuitInTheAlertBoxLeavesTheFileAsItWas) {
  // Not a table at all, but locked like one between sessions.
  const std::string junk =
      "\xFD"
      "this is not a question file";
  // The stream is a temporary, closed at the end of the statement, so the bytes are on the file
  // before the game opens it.
  std::ofstream(rig.file, std::ios::binary) << junk;
  // The Space leaves the category panel; the file is opened only after that, so the alert box is
  // the second wait.
  rig.terminal.keys({' ', key::kEnter});  // Enter takes "Quit", the first choice of the alert
  try {
    play();
    // Records the failure and goes on, so the file is still compared below even if no exception
    // came.
    ADD_FAILURE() << "the game went on without a question file";
  } catch (const QuitProgram& quit) {
    // Quitting in an alert box leaves the game by an exception with status 1, unlike Q at the
    // report, which returns kExitPlayed.
    EXPECT_EQ(quit.status, 1);
    EXPECT_FALSE(quit.message.empty());
  }
  // The comparison includes the first byte, so the file must also end up locked, as it was before.
  EXPECT_EQ(testing::file_bytes(rig.file), junk);
}

}  // namespace
}  // namespace zt
