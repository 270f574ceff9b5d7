// SPDX-License-Identifier: MIT
// The game in the terminals players have: 80x24 and 80x23, the colour modes of the terminal
// families (and the override), an ISO-8859-1 terminal, the Linux console's fonts, a terminal too
// small.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/terminal/renderer.h"
#include "questions/question_file.h"
#include "tests/e2e/game_e2e.h"
#include "text/utf8.h"

namespace zt::e2e {
namespace {

// One question only: every draw is the same question, so two games given the same keys show
// the same screens.
void write_one_question(const std::string& path, std::string_view question) {
  Result<dbf::Table> t = dbf::Table::create(path, question_schema());
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_TRUE(t->append({question, "Apple", "Banana", "Cherry", "Date", "C", "2", "N"}).ok());
  ASSERT_TRUE(t->close().ok());
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(0);
  f.put(static_cast<char>(QuestionFile::kLockValue));
}

// The first `rows` rows of two screens, text and colours; empty when they are the same.
std::string first_rows_differ(Session& a, Session& b, int rows) {
  for (int r = 0; r < rows; ++r) {
    if (a.row_text(r) != b.row_text(r)) {
      return "row " + std::to_string(r) + ":\n  " + a.row_text(r) + "\n  " + b.row_text(r);
    }
    for (int c = 0; c < kCols; ++c) {
      const CellView x = a.cell(r, c);
      const CellView y = b.cell(r, c);
      if (x.bg != y.bg || x.blink != y.blink || (x.text != " " && x.fg != y.fg)) {
        return "colours at " + std::to_string(r) + "," + std::to_string(c);
      }
    }
  }
  const bool both_visible = a.cursor_visible() && b.cursor_visible();
  if (a.cursor_visible() != b.cursor_visible() && b.cursor().row < rows) return "cursor shown";
  if (both_visible && (a.cursor().row != b.cursor().row || a.cursor().col != b.cursor().col)) {
    return "cursor position";
  }
  return "";
}

// Whether a row holds anything a player reads: any character of plain text (frames, shadows and
// blanks are not).
bool carries_text(const std::string& row) {
  return std::any_of(row.begin(), row.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// The two games show the same first `rows` rows; the 80x25 one has no text on the rows the
// shorter terminal does not show (the desktop frame's bottom edge and the instruction bar's
// shadow are there, or nothing at all), and no cursor there.
void expect_same_but_the_last_rows(Session& short_one, Session& full, int rows, const char* state) {
  std::string diff;
  const bool same = short_one.wait_until([&] {
    full.pump();
    diff = first_rows_differ(short_one, full, rows);
    return diff.empty();
  });
  EXPECT_TRUE(same) << state << ": " << diff << "\n" << short_one.describe() << full.describe();
  for (int r = rows; r < kRows; ++r) {
    EXPECT_FALSE(carries_text(full.row_text(r)))
        << state << ": row " << r << ": " << full.row_text(r);
  }
  if (full.cursor_visible()) {
    EXPECT_LT(full.cursor().row, rows) << state;
  }
}

// Two games side by side, one in a terminal of `rows` rows, one at 80x25.
struct SideBySide {
  Session& a;  // the short terminal
  Session& b;  // 80x25
  int rows;

  // Both games get `keys` (none when empty), then show `text`; with a `state`, their screens are
  // compared. False, after saying why, when a game did not show the text.
  bool step(const std::string& keys, std::string_view text, const char* state) {
    for (Session* s : {&a, &b}) s->type(keys);
    return shows(text, state);
  }
  bool press(VTermKey key, std::string_view text, const char* state) {
    for (Session* s : {&a, &b}) s->press(key);
    return shows(text, state);
  }

 private:
  bool shows(std::string_view text, const char* state) {
    for (Session* s : {&a, &b}) {
      if (!s->wait_for_text(text)) {
        ADD_FAILURE() << "\"" << text << "\" did not show\n" << s->describe();
        return false;
      }
    }
    if (state != nullptr) expect_same_but_the_last_rows(a, b, rows, state);
    return true;
  }
};

// Both games quit from the score report and give the terminal back; nothing was ever sent to a
// row below the short terminal's last one.
void quit_both(SideBySide& game) {
  for (Session* s : {&game.a, &game.b}) s->type("q");
  for (Session* s : {&game.a, &game.b}) {
    const auto status = s->wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s->describe();
    EXPECT_EQ(status->code, 0);
  }
  EXPECT_TRUE(game.a.modes_as_initial());
  EXPECT_FALSE(game.a.alt_screen());
  const std::string below = "\x1b[" + std::to_string(game.rows + 1);
  EXPECT_EQ(game.a.output().find(below + ";"), std::string::npos);
  EXPECT_EQ(game.a.output().find(below + "H"), std::string::npos);
}

// A whole game in a terminal of `rows` rows next to the same game at 80x25: every screen the
// same but for the rows the short terminal lacks.
void whole_game_in_rows(int rows) {
  GameDir dir_short;
  GameDir dir_full;
  write_one_question(dir_short.file(), "Which fruit is red and small?");
  write_one_question(dir_full.file(), "Which fruit is red and small?");
  Options o = game_in(dir_short);
  o.rows = rows;
  Session a(o);
  Session b(game_in(dir_full));
  SideBySide game{a, b, rows};

  if (!game.step("", "General Knowledge (All 6)", "category panel") ||
      !game.step("x", "Which fruit", "question")) {
    return;
  }
  EXPECT_NE(a.row_text(22).find(kKeyHelp), std::string::npos) << a.describe();
  if (rows > 23) {
    EXPECT_EQ(a.cell(23, 17).text, "▀") << "the instruction bar's shadow";
  }
  if (!game.step("c", "to continue", "right answer") || !game.step(" ", kKeyHelp, nullptr) ||
      !game.step("a", "WRONG", "wrong answer") || !game.step(" ", kKeyHelp, nullptr) ||
      !game.press(VTERM_KEY_ESCAPE, "Space to continue", "score report")) {
    return;
  }
  EXPECT_NE(a.screen_text().find("You answered 1 out of 2 correctly"), std::string::npos);
  quit_both(game);
}

TEST(TerminalKinds, AWholeGameAt80x24ShowsAllButTheFrameBottom) {
  whole_game_in_rows(24);
}

// tmux in an 80x24 window, with its status line: the instruction bar's shadow goes too.
TEST(TerminalKinds, AWholeGameAt80x23ShowsEveryRowThatCarriesText) {
  whole_game_in_rows(23);
}

// A status line that comes and goes while a question waits for its answer (tmux's status
// turned on and off): the game goes on, the screen as it was, and takes the answer.
TEST(TerminalKinds, AStatusLineComingAndGoingMidQuestion) {
  GameDir dir;
  write_one_question(dir.file(), "Which fruit is red and small?");
  Options o = game_in(dir);
  o.rows = 24;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.type("x");
  ASSERT_TRUE(s.wait_for_text("Which fruit")) << s.describe();
  s.press(VTERM_KEY_DOWN);  // the highlight on "Banana"
  ASSERT_TRUE(s.wait_until([&] { return s.cell(15, 36).bg == Colour::indexed(248); }))
      << s.describe();
  std::vector<std::string> before;
  before.reserve(23);
  for (int r = 0; r < 23; ++r) before.push_back(s.row_text(r));
  auto first_rows_as_before = [&] {
    for (int r = 0; r < 23; ++r) {
      if (s.row_text(r) != before[static_cast<std::size_t>(r)]) return false;
    }
    return s.cell(15, 36).bg == Colour::indexed(248);
  };

  s.resize(23, 80);
  ASSERT_TRUE(s.wait_until(first_rows_as_before)) << s.describe();
  EXPECT_EQ(s.screen_text().find("too small"), std::string::npos) << s.describe();
  s.press(VTERM_KEY_DOWN);  // answered while the status line is there: the highlight moves
  ASSERT_TRUE(s.wait_until([&] { return s.cell(17, 36).bg == Colour::indexed(248); }))
      << s.describe();
  s.press(VTERM_KEY_UP);

  s.resize(24, 80);
  // The emulator keeps the first rows as they were: the row that comes back shows the game's
  // redraw, the instruction bar's shadow.
  ASSERT_TRUE(s.wait_until([&] { return first_rows_as_before() && s.cell(23, 17).text == "▀"; }))
      << "the instruction bar's shadow is back\n"
      << s.describe();
  s.press(VTERM_KEY_ENTER);  // Banana: wrong
  ASSERT_TRUE(s.wait_for_text("WRONG")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("You answered 0 out of 1 correctly")) << s.describe();
  s.type("q");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0);
}

TEST(TerminalKinds, TheAlertBoxAndTheDriverNoticeAt80x23) {
  GameDir dir;
  std::ofstream(dir.file(), std::ios::binary) << "\xFDnot a question file";
  Options o = game_in(dir);
  o.rows = 23;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.type(" ");
  // The alert box with its file name (" Quit " alone is also in the key help).
  ASSERT_TRUE(s.wait_until([&] {
    const std::string text = s.screen_text();
    return text.find("ZUNKTRIV.dat") != std::string::npos &&
           text.find(" Quit ") != std::string::npos;
  })) << s.describe();
  s.press(VTERM_KEY_ENTER);
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 1);

  Options silent = game_in(dir);
  silent.rows = 23;
  silent.answer_queries = false;
  Session n(silent);
  ASSERT_TRUE(n.wait_for_text("    Press any key to return to DOS.")) << n.describe();
  EXPECT_NE(n.row_text(12).find("ANSI.SYS must be loaded"), std::string::npos);
  n.type("x");
  ASSERT_TRUE(n.wait_for_exit()) << n.describe();
}

TEST(TerminalKinds, TooSmallSaysWhatToDoAndTheGameGoesOnWhenLargeEnough) {
  GameDir dir;
  write_one_question(dir.file(), "Which fruit is red and small?");
  Options o = game_in(dir);
  o.rows = 24;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.type("x");
  ASSERT_TRUE(s.wait_for_text("Which fruit")) << s.describe();
  const std::string question = s.screen_text();

  s.resize(24, 79);
  ASSERT_TRUE(s.wait_for_text("Terminal too small")) << s.describe();
  for (const char* line : {"need 80x23, have 79x24", "Enlarge the window and it goes on by itself",
                           "or press Ctrl-C to quit"}) {
    EXPECT_NE(s.screen_text().find(line), std::string::npos) << line << "\n" << s.describe();
  }
  EXPECT_FALSE(s.cursor_visible());
  s.type("a");  // at the notice: dropped

  s.resize(24, 80);
  ASSERT_TRUE(s.wait_until([&] { return s.screen_text() == question; })) << s.describe();
  s.type("c");
  ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();

  // Ctrl-C at the notice ends the game as it says.
  s.resize(10, 40);
  ASSERT_TRUE(s.wait_for_text("Ctrl-C quits")) << s.describe();
  s.send("\x03");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 128 + SIGINT);
  EXPECT_TRUE(s.modes_as_initial());
  EXPECT_EQ(static_cast<uint8_t>(bytes_of(dir.file())[0]), QuestionFile::kLockValue);
}

// --- Colour modes ---

struct ColourCase {
  // Also the suffix of the generated test's name, so it must be unique and made of letters and
  // digits.
  const char* name;
  // Laid over the variables that game_in() sets; an entry with the same name replaces the one
  // there.
  std::map<std::string, std::string> env;
  std::vector<std::string> unset;
  ColourMode mode;
  const char* says;  // standard error
};

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// ColourCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.name;
}

// What the emulator holds for a PC colour in a mode, and whether a bright one is bold.
Colour expected_fg(ColourMode mode, int pc) {
  switch (mode) {
    case ColourMode::Ansi8:
      // Only the hue is left in the index; brightness has to show as bold, which the test checks
      // separately.
      return Colour::indexed(ansi_colour(pc));
    case ColourMode::Ansi16:
      // Bit 3 of a PC colour is its brightness. Yellow, 14, has it set, so 8 is added to the index
      // of its hue; brown, 6, has it clear and stays at 3.
      return Colour::indexed((pc & 8) + ansi_colour(pc));
    case ColourMode::Xterm256:
      return Colour::indexed(xterm256_index(pc));
    case ColourMode::TrueColour:
      return Colour::of_rgb(cga_rgb(pc));
  }
  return {};
}

// TERM decides first, COLORTERM can raise the result and ZUNKTRIV_COLORS beats both: xterm gives
// 256 colours, with COLORTERM=truecolor it gives true colour, and with an override of 8 on top it
// gives 8. An unknown override is reported on standard error and otherwise ignored.
const ColourCase kColourCases[] = {
    {"Xterm", {{"TERM", "xterm"}}, {}, ColourMode::Xterm256, ""},
    {"XtermKitty", {{"TERM", "xterm-kitty"}}, {}, ColourMode::Xterm256, ""},
    {"Screen", {{"TERM", "screen"}}, {}, ColourMode::Xterm256, ""},
    {"Tmux", {{"TERM", "tmux"}}, {}, ColourMode::Xterm256, ""},
    {"Putty", {{"TERM", "putty"}}, {}, ColourMode::Xterm256, ""},
    {"Xterm256", {{"TERM", "xterm-256color"}}, {}, ColourMode::Xterm256, ""},
    {"RxvtUnicode", {{"TERM", "rxvt-unicode"}}, {}, ColourMode::Ansi16, ""},
    {"Xterm16", {{"TERM", "xterm-16color"}}, {}, ColourMode::Ansi16, ""},
    {"Linux", {{"TERM", "linux"}}, {}, ColourMode::Ansi8, ""},
    {"Vt220", {{"TERM", "vt220"}}, {}, ColourMode::Ansi8, ""},
    {"NoTerm", {}, {"TERM"}, ColourMode::Ansi8, ""},
    {"XtermTruecolor",
     {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}},
     {},
     ColourMode::TrueColour,
     ""},
    {"Override16",
     {{"TERM", "xterm-256color"}, {"ZUNKTRIV_COLORS", "16"}},
     {},
     ColourMode::Ansi16,
     ""},
    {"Override256OnLinux",
     {{"TERM", "linux"}, {"ZUNKTRIV_COLORS", "256"}},
     {},
     ColourMode::Xterm256,
     ""},
    {"Override8OverTruecolor",
     {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}, {"ZUNKTRIV_COLORS", "8"}},
     {},
     ColourMode::Ansi8,
     ""},
    {"Override24bit",
     {{"TERM", "vt220"}, {"ZUNKTRIV_COLORS", "24bit"}},
     {},
     ColourMode::TrueColour,
     ""},
    {"OverrideUnknown",
     {{"TERM", "xterm"}, {"ZUNKTRIV_COLORS", "lots"}},
     {},
     ColourMode::Xterm256,
     "zunktriv: ZUNKTRIV_COLORS=lots is not one of 8, 16, 256, 24bit; the colours follow TERM and "
     "COLORTERM\n"},
};

class TerminalColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(TerminalColours, TheCategoryPanelInTheModeOfTheTerminalFamily) {
  const ColourCase& c = GetParam();
  GameDir dir;
  write_one_question(dir.file(), "Which fruit is red and small?");
  Options o = game_in(dir);
  for (const auto& [k, v] : c.env) o.env[k] = v;
  o.unset = c.unset;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  // "Personnel Files" in yellow on red, "The First Seasons" on light grey.
  const CellView yellow_on_red = s.cell(9, 32);
  EXPECT_EQ(yellow_on_red.fg, expected_fg(c.mode, 14)) << yellow_on_red.fg.str();
  EXPECT_EQ(yellow_on_red.bg, expected_fg(c.mode, 4)) << yellow_on_red.bg.str();
  // With eight colours yellow and brown share an index and only bold tells them apart. In the
  // other modes the colour itself is bright, so bold must be off.
  EXPECT_EQ(yellow_on_red.bold, c.mode == ColourMode::Ansi8);
  EXPECT_EQ(s.cell(7, 31).bg, expected_fg(c.mode, 7)) << s.cell(7, 31).bg.str();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("to make Selection")) << s.describe();
  // The desktop: brown, or the terminal's own colour 3 with 8 or 16 colours.
  EXPECT_EQ(s.cell(5, 2).bg, expected_fg(c.mode, 6)) << s.cell(5, 2).bg.str();
  // The first Escape closed the category panel and left the desktop; this one ends the game.
  s.press(VTERM_KEY_ESCAPE);
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0);
  // The whole text is compared, so a case with an empty string also demands that nothing was
  // printed.
  EXPECT_EQ(s.stderr_text(), c.says);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalColours, ::testing::ValuesIn(kColourCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- An ISO-8859-1 terminal ---

TEST(TerminalKinds, AnIsoLatin1TerminalGetsNoC1ByteAndItsFramesThroughLineDrawing) {
  GameDir dir;
  // Code page 437: "Café or naïve, Müller?"
  write_one_question(dir.file(), "Caf\x82 or na\x8Bve, M\x81ller?");
  Options o = game_in(dir);
  // LANG is what the game sees, latin1 sets up the session's side; the two have to agree.
  o.env["LANG"] = "en_US.ISO-8859-1";
  o.latin1 = true;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type("x");
  ASSERT_TRUE(s.wait_for_text("Caf\u00e9 or na\u00efve, M\u00fcller?")) << s.describe();
  // The desktop's frame and the question box's double rule, through the line-drawing set.
  EXPECT_EQ(s.cell(4, 0).text, "┌");
  EXPECT_EQ(s.cell(4, 40).text, "─");
  EXPECT_EQ(s.cell(11, 30).text, "─") << "═ has no double form there";
  EXPECT_NE(s.row_text(2).find("v1.00 \u00a9 1990"), std::string::npos) << s.row_text(2);
  // The key help's arrows and Enter sign.
  EXPECT_NE(s.row_text(22).find("Use ^v then <─┘ to make Selection  Esc to Quit"),
            std::string::npos)
      << s.row_text(22);
  // The search above accepts the text anywhere in the row; this pins its first letter to column
  // 17.
  EXPECT_EQ(s.cell(22, 17).text, "U");
  // The shadows are whole cells in the shadow's colour: black on the brown desktop.
  EXPECT_EQ(s.cell(23, 17).text, " ");
  // Index 16 is the black of the 256-colour cube; the Linux console, with 8 colours, gets index 0
  // instead.
  EXPECT_EQ(s.cell(23, 17).bg, Colour::indexed(16));
  EXPECT_EQ(s.cell(21, 40).bg, Colour::indexed(16));
  EXPECT_EQ(s.cell(12, 65).bg, Colour::indexed(16)) << "the question box's right-hand shadow";

  s.type("c");
  ASSERT_TRUE(s.wait_for_text("\u00f6 >> CORRECT << \u00f6")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text("Use ^v")) << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("You answered 1 out of 1 correctly")) << s.describe();
  s.type("q");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(s.modes_as_initial());

  const std::string& out = s.output();
  // In ISO-8859-1 the bytes 0x80-0x9F are control codes. A frame glyph sent as UTF-8 would be
  // caught here: "─" is E2 94 80, and its last two bytes lie in that range. Accented letters, from
  // 0xA0 up, pass.
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<uint8_t>(out[i]);
    ASSERT_FALSE(b >= 0x80 && b < 0xA0) << "byte " << int(b) << " at " << i;
  }
  // ESC ( 0 switches to the line-drawing set, in which "l" is the upper left corner and "q" a
  // horizontal line.
  EXPECT_NE(out.find("\x1b(0lq"), std::string::npos) << "frames through the line-drawing set";
  EXPECT_NE(out.find("Caf\xe9"), std::string::npos) << "Latin-1 letters as their bytes";
  // The terminal is left in ASCII.
  EXPECT_GT(out.rfind("\x1b(B"), out.rfind("\x1b(0"));
}

// --- The Linux console ---

// The code points of every Unicode table of Debian's Lat15-* and Uni2-* console fonts that all
// of them have; empty when the fonts or psfgettable are not installed.
std::set<char32_t> glyphs_of_every_console_font(std::string& fonts_read) {
  std::set<char32_t> common;
  // An empty set can't stand for "no font read yet", since intersecting with it would leave
  // nothing; the flag makes the first font the starting set. After that {A,B,C} and {B,C,D} leave
  // {B,C}.
  bool first = true;
  const std::filesystem::path dir = "/usr/share/consolefonts";
  if (!std::filesystem::is_directory(dir)) return {};
  const zt::testing::TempDir tmp("zt-fonts");
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!(name.rfind("Lat15-", 0) == 0 || name.rfind("Uni2-", 0) == 0)) continue;
    // ".psf.gz" has seven characters. The length is tested first because size() - 7 would wrap
    // round for a shorter name and make substr() throw.
    if (name.size() < 7 || name.substr(name.size() - 7) != ".psf.gz") continue;
    const std::string psf = tmp.file("font.psf");
    const std::string table = tmp.file("font.table");
    std::string cmd = "gzip -dc '" + entry.path().string();
    cmd.append("' > '").append(psf).append("' && psfgettable '").append(psf).append("' '");
    cmd.append(table).append("' >/dev/null 2>&1");
    // A failure of either command, or a missing psfgettable, gives a non-zero status. One
    // unreadable font discards the whole result, so the test is skipped instead of checking
    // against part of the fonts.
    if (std::system(cmd.c_str()) != 0) return {};
    std::ifstream in(table);
    std::set<char32_t> has;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // A line may name several code points for one glyph: "U+0041 U+0391" adds 0x41 and 0x391.
      // stoul() stops at the first character that isn't a hex digit.
      for (std::size_t at = line.find("U+"); at != std::string::npos;
           at = line.find("U+", at + 2)) {
        has.insert(static_cast<char32_t>(std::stoul(line.substr(at + 2), nullptr, 16)));
      }
    }
    if (has.empty()) return {};
    if (first) {
      common = has;
      first = false;
    } else {
      std::set<char32_t> both;
      for (char32_t g : common)
        if (has.count(g)) both.insert(g);
      common = both;
    }
    fonts_read += name + " ";
  }
  return common;
}

// Every code point in a UTF-8 text.
std::set<char32_t> code_points(std::string_view text) {
  std::set<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char u = decode_utf8(text, i);
    if (u.valid() && u.cp >= 0x20) out.insert(u.cp);
    i += u.size;
  }
  return out;
}

// Gathers the code points from the screens and the raw output of two games, then looks each one up
// in the set shared by the fonts. Using the shared set makes the result hold whichever of those
// fonts the console has loaded.
TEST(TerminalKinds, TheLinuxConsoleGetsOnlyGlyphsOfDebiansConsoleFonts) {
  std::string fonts;
  const std::set<char32_t> font = glyphs_of_every_console_font(fonts);
  if (font.empty()) {
    GTEST_SKIP() << "Debian's console fonts or psfgettable are missing (scripts/setup.sh installs "
                    "console-setup-linux and kbd)";
  }
  std::cout << "fonts: " << fonts << "\n" << font.size() << " glyphs in all of them" << std::endl;

  GameDir dir;
  // Besides letters the question has code page 437 symbols, block characters and Greek letters, so
  // the question's text is put to the test along with the game's own frames.
  write_one_question(dir.file(), "Caf\x82 \x03 \x10\x11 \xDF\xDC\xB1\xE0\xE4?");
  Options o = game_in(dir);
  o.env["TERM"] = "linux";
  Session s(o);
  std::set<char32_t> seen;
  auto look = [&] {
    for (char32_t g : code_points(s.screen_text())) seen.insert(g);
  };
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  look();
  s.type("x");
  ASSERT_TRUE(s.wait_for_text("Caf\u00e9")) << s.describe();
  look();
  // The key help keeps its arrows and gets the fonts' left-pointing triangle for its Enter sign.
  EXPECT_NE(s.row_text(22).find("Use ↑↓ then ◀─┘ to make Selection  Esc to Quit"),
            std::string::npos)
      << s.row_text(22);
  EXPECT_EQ(s.cell(22, 17).text, "U");
  // The shadows: whole cells, in black on the desktop, in dark grey (bold black) under the title.
  EXPECT_EQ(s.cell(23, 17).text, " ");
  EXPECT_EQ(s.cell(23, 17).bg, Colour::indexed(0));
  // Bold brightens the foreground, not the background, so with 8 colours dark grey needs a full
  // block drawn in bold black. A black shadow can be a blank cell with a black background.
  EXPECT_EQ(s.cell(3, 30).text, "█");
  EXPECT_TRUE(s.cell(3, 30).bold);
  s.type("c");
  ASSERT_TRUE(s.wait_for_text("ö >> CORRECT << ö")) << s.describe();
  look();
  s.type(" ");
  // Only the start of the key help is sought, because its Enter sign is drawn differently on this
  // terminal.
  ASSERT_TRUE(s.wait_for_text(kKeyHelp.substr(0, 8))) << s.describe();
  s.type("a");
  ASSERT_TRUE(s.wait_for_text("WRONG")) << s.describe();
  look();
  s.type(" ");
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("You answered 1 out of 2 correctly")) << s.describe();
  look();
  s.type("q");
  ASSERT_TRUE(s.wait_for_exit()) << s.describe();

  // The alert box too.
  std::ofstream(dir.file(), std::ios::binary | std::ios::trunc) << "\xFDnot a question file";
  // The same options again, so this game too runs with TERM=linux. The first game has already
  // exited, which leaves the question file free to be replaced.
  Session a(o);
  ASSERT_TRUE(a.wait_for_text(kCategoryTitle)) << a.describe();
  a.type(" ");
  ASSERT_TRUE(a.wait_for_text(" Quit ")) << a.describe();
  for (char32_t g : code_points(a.screen_text())) seen.insert(g);
  a.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(a.wait_for_exit()) << a.describe();

  // Whatever was ever written, not only what the screens above held.
  for (char32_t g : code_points(s.output())) seen.insert(g);
  // Catches glyphs that were drawn and overwritten between two looks at the screen.
  for (char32_t g : code_points(a.output())) seen.insert(g);
  for (char32_t g : seen) {
    // A non-fatal check, so one run lists every glyph that is missing from the fonts.
    EXPECT_TRUE(font.count(g)) << "U+" << std::hex << static_cast<uint32_t>(g)
                               << " is not in every font";
  }
}

}  // namespace
}  // namespace zt::e2e
