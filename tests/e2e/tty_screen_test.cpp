// SPDX-License-Identifier: MIT
// The terminal back end's screen on an emulated terminal: code page 437 glyphs, the 16 colours
// in every colour mode, blink, escape sequences in screen content, centring in a larger
// terminal and the pause behind the too-small notice.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/harness.h"

namespace zt::e2e {
namespace {

// Builds the options that run the probe program with `scene` as its one argument; the terminal
// size stays at the default of Options unless the caller sets rows and cols afterwards.
Options probe(const std::string& scene, std::map<std::string, std::string> env = {}) {
  Options o;
  o.argv = {build_path("bin/console_probe"), scene};
  o.env = std::move(env);
  return o;
}

// Ends a probe that waits for a key and checks it ended well.
void finish(Session& s) {
  s.type("q");
  const auto st = s.wait_for_exit();
  // ASSERT_TRUE leaves only this helper, not the calling test. It has to stand before the lines
  // below, which dereference st.
  ASSERT_TRUE(st) << s.describe();
  EXPECT_EQ(st->code, 0) << s.describe();
  EXPECT_EQ(s.stderr_text(), "");
}

// The reference table kept beside the unit tests: byte -> code point.
std::array<char32_t, 256> reference_cp437() {
  std::array<char32_t, 256> table{};
  std::ifstream in(std::string(ZT_SOURCE_DIR) + "/tests/text/cp437.tsv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("byte", 0) == 0) continue;
    std::istringstream fields(line);
    std::string byte_text, unicode_text;
    std::getline(fields, byte_text, '\t');
    std::getline(fields, unicode_text, '\t');
    table[static_cast<std::size_t>(std::stoi(byte_text, nullptr, 16))] =
        static_cast<char32_t>(std::stoul(unicode_text.substr(2), nullptr, 16));
  }
  return table;
}

TEST(TtyScreen, EveryCodePage437GlyphIncludingTheControlRange) {
  const auto table = reference_cp437();
  ASSERT_EQ(table[0x01], U'☺') << "tests/text/cp437.tsv not read";
  Session s(probe("glyphs"));
  ASSERT_TRUE(s.wait_for_text("done")) << s.describe();
  for (int code = 0; code < 256; ++code) {
    const CellView c = s.cell(2 + code / 32, (code % 32) * 2);
    if (code == 0xDB) {
      // The full block is a blank in its colour (light grey here), so no font leaves gaps in it.
      EXPECT_EQ(c.text, " ") << "code " << code << " shows " << c.text;
      EXPECT_EQ(c.bg, Colour::indexed(248)) << c.bg.str();
      continue;
    }
    EXPECT_EQ(static_cast<uint32_t>(c.ch),
              static_cast<uint32_t>(table[static_cast<std::size_t>(code)]))
        << "code " << code << " shows " << c.text;
  }
  // The control codes among them did nothing to the terminal.
  EXPECT_EQ(s.row_text(0).substr(0, 6), "glyphs");
  EXPECT_EQ(s.bells(), 0);
  EXPECT_TRUE(s.alt_screen());
  finish(s);
}

struct ColourModeCase {
  const char* name;
  std::map<std::string, std::string> env;
  // What the emulator holds for a PC foreground / background colour.
  Colour (*fg)(int);
  Colour (*bg)(int);
  // True where the terminal has no bright foregrounds of its own: colours 8 to 15 must then show
  // as the colour eight lower, in bold.
  bool bold_for_bright;
};

void PrintTo(const ColourModeCase& c, std::ostream* os) {
  *os << c.name;
}

// Palette indices by PC colour number. They start at 16 because terminals commonly let a theme
// change the first sixteen entries.
constexpr std::array<int, 16> kXterm256 = {16,  19, 34, 37, 124, 127, 130, 248,
                                           240, 63, 83, 87, 203, 207, 227, 231};
// The same colours as 0xRRGGBB. Entry 6 is brown, with its green halved to 0x55, not the dark
// yellow 0xAAAA00.
constexpr std::array<uint32_t, 16> kCga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
// PC colour numbers put blue in bit 0 and red in bit 2; ANSI numbers the other way round.
constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The environment alone selects the mode; the last case differs from the first only by COLORTERM.
// With 16 colours, PC colour 9 becomes 8 + kAnsi[1] = 12. With 8 colours, 14 becomes kAnsi[6] = 3
// and is told from colour 6 by bold. Backgrounds are asked for 0 to 7 only, so the bg functions
// can index kAnsi without a mask.
const ColourModeCase kModes[] = {
    {"256 colours",
     {{"TERM", "xterm-256color"}},
     [](int c) { return Colour::indexed(kXterm256[c]); },
     [](int c) { return Colour::indexed(kXterm256[c]); },
     false},
    {"16 colours",
     {{"TERM", "xterm-16color"}},
     [](int c) { return Colour::indexed(c < 8 ? kAnsi[c] : 8 + kAnsi[c - 8]); },
     [](int c) { return Colour::indexed(kAnsi[c]); },
     false},
    {"8 colours",
     {{"TERM", "linux"}},
     [](int c) { return Colour::indexed(kAnsi[c & 7]); },
     [](int c) { return Colour::indexed(kAnsi[c]); },
     true},
    {"24-bit colours",
     {{"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
     [](int c) { return Colour::of_rgb(kCga[c]); },
     [](int c) { return Colour::of_rgb(kCga[c]); },
     false},
};

class TtyColours : public ::testing::TestWithParam<ColourModeCase> {};

TEST_P(TtyColours, SixteenForegroundsOnEightBackgroundsAndBlink) {
  const ColourModeCase& mode = GetParam();
  Session s(probe("colours", mode.env));
  ASSERT_TRUE(s.wait_for_text("done")) << s.describe();
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      // One row for a background and three columns for a foreground: foreground 9 on background 3
      // is at row 5, column 27.
      const CellView c = s.cell(2 + bg, fg * 3);
      ASSERT_EQ(c.text, "X") << "fg " << fg << " bg " << bg;
      EXPECT_EQ(c.fg, mode.fg(fg)) << "fg " << fg << " bg " << bg << ": " << c.fg.str();
      EXPECT_EQ(c.bg, mode.bg(bg)) << "fg " << fg << " bg " << bg << ": " << c.bg.str();
      EXPECT_EQ(c.bold, mode.bold_for_bright && fg >= 8) << "fg " << fg << " bg " << bg;
      EXPECT_FALSE(c.blink) << "fg " << fg << " bg " << bg;
    }
  }
  // Blinking yellow on blue, then dark grey on black and bright white on brown.
  const CellView blink = s.cell(11, 0);
  EXPECT_EQ(blink.text, "B");
  EXPECT_TRUE(blink.blink);
  EXPECT_EQ(blink.fg, mode.fg(14));
  EXPECT_EQ(blink.bg, mode.bg(1));
  EXPECT_EQ(s.cell(12, 0).fg, mode.fg(8));
  EXPECT_EQ(s.cell(12, 0).bg, mode.bg(0));
  EXPECT_EQ(s.cell(13, 0).fg, mode.fg(15));
  EXPECT_EQ(s.cell(13, 0).bg, mode.bg(6));
  EXPECT_FALSE(s.cell(13, 0).blink);
  finish(s);
}

INSTANTIATE_TEST_SUITE_P(Modes, TtyColours, ::testing::ValuesIn(kModes),
                         [](const auto& param_info) {
                           // GoogleTest does not accept spaces or hyphens in test names, so
                           // "24-bit colours" becomes "24_bit_colours".
                           std::string n = param_info.param.name;
                           for (char& c : n)
                             if (c == ' ' || c == '-') c = '_';
                           return n;
                         });

// The indices are written out here instead of taken from kXterm256, so a wrong edit to that table
// cannot hide a change in these three colours.
TEST(TtyScreen, DarkGreyBrownAndWhiteOnBrownOnA256ColourTerminal) {
  Session s(probe("colours", {{"TERM", "xterm-256color"}}));
  ASSERT_TRUE(s.wait_for_text("done")) << s.describe();
  EXPECT_EQ(s.cell(12, 0).fg, Colour::indexed(240)) << "dark grey";
  EXPECT_EQ(s.cell(13, 0).bg, Colour::indexed(130)) << "brown";
  EXPECT_EQ(s.cell(13, 0).fg, Colour::indexed(231)) << "bright white";
  finish(s);
}

TEST(TtyScreen, EscapeSequencesInScreenContentShowAsGlyphs) {
  Session s(probe("inject"));
  ASSERT_TRUE(s.wait_for_text("done")) << s.describe();
  // The glyphs are the code page 437 pictures of control bytes: ← is ESC, • is BEL, ¢ is 0x9B (the
  // one-byte form of ESC [), and ♪◙◘⌂ are CR, LF, BS and DEL. Five line ends in the text and 19
  // after it make 24, which separate 25 rows.
  EXPECT_EQ(s.screen_text(),
            "inject\n"
            "kept\n"
            "\n"
            "A←]0;pwned•B←[2J←[?1049l←[31mC¢1;1H←cD←[6n♪◙◘⌂E\n"
            "\n"
            "done" +
                std::string(19, '\n'))
      << s.describe();
  EXPECT_EQ(s.title(), "");
  EXPECT_EQ(s.bells(), 0);
  EXPECT_TRUE(s.alt_screen());
  // Column 30 is the ¢ just after the text "←[31mC", where a colour change that took effect would
  // show.
  EXPECT_EQ(s.cell(3, 30).fg, s.cell(3, 0).fg) << "the colour did not change";
  // Nothing but the renderer's own control bytes went out.
  for (unsigned char b : s.output()) {
    const bool allowed = b >= 0x20 || b == 0x1B || b == '\r' || b == '\n' || b == '\b';
    ASSERT_TRUE(allowed) << "control byte " << int(b) << " in the output";
  }
  // The loop lets ESC through because the renderer needs it, so a title sequence or a cursor
  // position request has to be looked for by its text.
  EXPECT_EQ(s.output().find("\x1b]"), std::string::npos);
  EXPECT_EQ(s.output().find("\x1b[6n"), std::string::npos);
  finish(s);
}

TEST(TtyScreen, CursorStandsAtTheOutputPosition) {
  Session s(probe("keys"));
  ASSERT_TRUE(s.wait_for_text("count=0")) << s.describe();
  // The cursor may reach its place in a later read than the text, so this waits for it instead of
  // checking once.
  ASSERT_TRUE(s.wait_until([&] { return s.cursor().row == 1 && s.cursor().col == 20; }))
      << s.describe();
  EXPECT_TRUE(s.cursor_visible());
  finish(s);
}

TEST(TtyScreen, LargerTerminalCentresTheScreenOnBlack) {
  Options o = probe("keys");
  o.rows = 31;
  o.cols = 100;
  Session s(o);
  // The frame may reach the emulator in more than one read: the cursor is placed at its end.
  ASSERT_TRUE(s.wait_until([&] {
    return s.row_text(4).find("count=0") != std::string::npos && s.cursor().row == 4 &&
           s.cursor().col == 30;
  })) << s.describe();
  // The 80x25 screen starts at row 3, column 10.
  EXPECT_EQ(s.row_text(3).substr(0, 14), std::string(10, ' ') + "keys");
  EXPECT_EQ(s.row_text(4).substr(10, 7), "count=0");
  EXPECT_EQ(s.cursor().row, 4);
  EXPECT_EQ(s.cursor().col, 30);
  for (auto [r, c] : {std::pair{0, 0}, {30, 99}, {15, 5}, {15, 95}}) {
    EXPECT_EQ(s.cell(r, c).bg, Colour::indexed(16)) << "border cell " << r << "," << c;
  }
  EXPECT_EQ(s.cell(3, 10).bg, Colour::indexed(16)) << "the screen itself is black too";
  finish(s);
}

TEST(TtyScreen, TooSmallPausesBehindANoticeAndResumesWithAFullRedraw) {
  Session s(probe("keys"));
  ASSERT_TRUE(s.wait_for_text("count=0")) << s.describe();
  s.type("a");
  ASSERT_TRUE(s.wait_for_text("count=1")) << s.describe();

  s.resize(22, 80);  // 80x23 is enough: one row fewer is not
  ASSERT_TRUE(s.wait_for_text("Terminal too small")) << s.describe();
  EXPECT_EQ(s.screen_text().find("count="), std::string::npos) << "only the notice shows";
  EXPECT_FALSE(s.cursor_visible());
  s.type("b");  // typed at the notice: dropped

  s.resize(12, 30);
  ASSERT_TRUE(s.wait_for_text("have 30x12")) << s.describe();
  s.resize(3, 10);
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(1).find("need") != std::string::npos; }))
      << s.describe();

  s.resize(30, 90);
  // The redraw may reach the emulator in more than one read: the cursor is shown at its end.
  ASSERT_TRUE(s.wait_until([&] {
    return s.row_text(3).substr(5, 7) == "count=1" && s.cursor_visible();
  })) << s.describe();
  EXPECT_EQ(s.row_text(2).substr(5, 4), "keys");
  EXPECT_EQ(s.row_text(4).substr(5, 3), "97 ") << "the key at the notice was dropped";
  EXPECT_EQ(s.screen_text().find("small"), std::string::npos);
  EXPECT_TRUE(s.cursor_visible());

  s.type("c");
  ASSERT_TRUE(s.wait_for_text("count=2")) << s.describe();
  EXPECT_EQ(s.row_text(4).substr(5, 6), "97 99 ");
  finish(s);
}

}  // namespace
}  // namespace zt::e2e
