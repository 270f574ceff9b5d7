// SPDX-License-Identifier: MIT
// The renderer's bytes fed straight into a terminal emulator: after any sequence of frames,
// diffs included, the emulated screen shows exactly the last frame (glyph, colours, blink,
// cursor), in every colour mode and centred in a larger terminal.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>

#include "console/terminal/renderer.h"
#include "testing/harness.h"

namespace zt::e2e {
namespace {

// What a terminal should hold for a cell's colours in one colour mode. `fg` and `bg` are plain
// function pointers, filled by captureless lambdas, and turn an attribute's colour number into the
// colour the emulator reports. `bold_for_bright` is set where foregrounds 8 to 15 are told from 0
// to 7 by the bold flag.
struct Expect {
  Colour (*fg)(int);
  Colour (*bg)(int);
  bool bold_for_bright;
};

// Both comparison functions take their wanted colours from here. In Ansi16 a foreground keeps bit
// 3, so 12 becomes 8 + ansi_colour(12), while `bg` drops that bit: a background taken from an
// attribute is only 0 to 7. A bright background therefore has to be looked up through `fg`.
Expect expectation(ColourMode mode) {
  switch (mode) {
    case ColourMode::Ansi8:
      return {[](int c) { return Colour::indexed(ansi_colour(c)); },
              [](int c) { return Colour::indexed(ansi_colour(c)); }, true};
    case ColourMode::Ansi16:
      return {[](int c) { return Colour::indexed((c & 8) + ansi_colour(c)); },
              [](int c) { return Colour::indexed(ansi_colour(c)); }, false};
    case ColourMode::Xterm256:
      return {[](int c) { return Colour::indexed(xterm256_index(c)); },
              [](int c) { return Colour::indexed(xterm256_index(c)); }, false};
    case ColourMode::TrueColour:
      return {[](int c) { return Colour::of_rgb(cga_rgb(c)); },
              [](int c) { return Colour::of_rgb(cga_rgb(c)); }, false};
  }
  // Not reached for the four modes above. The empty value holds null function pointers, so a new
  // mode needs a case of its own before a test can use it.
  return {};
}

// Compares the emulated screen with the frame; returns the first difference.
std::string difference(const Emulator& emu, const Renderer& r, const Screen& screen,
                       const GlyphTable& glyphs, ColourMode mode) {
  const Expect want = expectation(mode);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const Cell& cell = screen.at(row, col);
      // The frame's cell 0,0 lies at the renderer's origin, which moves when the terminal is
      // larger than the screen.
      const CellView got = emu.cell(r.origin_row() + row, r.origin_col() + col);
      const std::string where = "cell " + std::to_string(row) + "," + std::to_string(col) + ": ";
      const char32_t glyph = cell_glyph(cell.ch, glyphs);
      if (got.ch != glyph)
        return where + "glyph " + std::to_string(got.ch) + " for " + std::to_string(glyph);
      // An attribute holds the foreground in bits 0 to 3, the background in bits 4 to 6 and blink
      // in bit 7: 0x9E is foreground 14 on background 1, blinking.
      const int fg = cell.attr & 0x0F;
      const int bg = (cell.attr >> 4) & 7;
      if (got.bg != want.bg(bg)) return where + "background " + got.bg.str();
      if (got.blink != ((cell.attr & 0x80) != 0)) return where + "blink";
      // A blank shows no foreground, and the renderer does not spend bytes on it.
      if (glyph == U' ' || glyph == 0xA0) continue;
      if (got.fg != want.fg(fg))
        return where + "foreground " + got.fg.str() + " for " + want.fg(fg).str();
      // Bold must match both ways: foreground 12 needs it in Ansi8, and in the other modes a bold
      // cell is a difference.
      if (got.bold != (want.bold_for_bright && fg >= 8)) return where + "bold";
    }
  }
  return "";
}

// Makes one random edit to the screen or the glyph table. Both keep their contents between calls,
// so successive frames differ by a few edits, which is what exercises the renderer's diffs.
void scribble(std::mt19937& rng, Screen& screen, GlyphTable& glyphs) {
  const int kind = static_cast<int>(rng() % 4);
  const int row = static_cast<int>(rng() % kRows);
  const int col = static_cast<int>(rng() % kCols);
  const auto attr = static_cast<uint8_t>(rng());
  // With 80 columns, a run of 30 from column 70 writes only columns 70 to 79.
  if (kind == 0) {  // a run of text, maybe past the right edge (clipped)
    const int len = 1 + static_cast<int>(rng() % 30);
    for (int i = 0; i < len && col + i < kCols; ++i)
      screen.at(row, col + i) = Cell{static_cast<uint8_t>(rng()), attr};
  } else if (kind == 1) {  // a filled rectangle
    const int h = 1 + static_cast<int>(rng() % 8);
    const int w = 1 + static_cast<int>(rng() % 30);
    for (int r = row; r < std::min(kRows, row + h); ++r)
      for (int c = col; c < std::min(kCols, col + w); ++c) screen.at(r, c) = Cell{' ', attr};
  } else if (kind == 2) {  // scattered cells
    for (int i = 0; i < 20; ++i)
      screen.at(static_cast<int>(rng() % kRows), static_cast<int>(rng() % kCols)) =
          Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
  } else {  // a glyph override comes or goes
    // No cell changes here, yet cells already on the screen with this code may now look different,
    // so a diff of the cells alone would miss it.
    glyphs[rng() % 256] = (rng() % 2) ? U'©' : 0;
  }
}

class RendererInEmulator : public ::testing::TestWithParam<ColourMode> {};

TEST_P(RendererInEmulator, RandomFramesEndUpExactlyOnScreen) {
  const ColourMode mode = GetParam();
  // A fixed seed for each mode, so a failing frame comes back on the next run.
  std::mt19937 rng(20240 + static_cast<unsigned>(mode));
  Emulator emu({kRows, kCols});
  emu.feed(terminal_setup_sequence());
  Renderer r(mode);
  Screen screen;
  GlyphTable glyphs{};
  for (int frame = 0; frame < 300; ++frame) {
    // From 0 to 5 edits: with none, only the cursor may have changed since the frame before.
    const int edits = static_cast<int>(rng() % 6);
    for (int i = 0; i < edits; ++i) scribble(rng, screen, glyphs);
    const int cursor_row = static_cast<int>(rng() % kRows);
    const int cursor_col = static_cast<int>(rng() % kCols);
    const bool visible = rng() % 3 != 0;
    // Frames 50, 147 and 244. The foreign text overwrites cells and leaves a red foreground set,
    // so what the renderer remembers of the terminal no longer holds; invalidate() has to come
    // before the next render.
    if (frame % 97 == 50) {
      // Someone else wrote to the terminal (the driver probe's clean-up text).
      emu.feed("\r    \x1b[31m");
      r.invalidate();
    }
    emu.feed(r.render(Frame{screen, cursor_row, cursor_col, visible, glyphs}));
    const std::string diff = difference(emu, r, screen, glyphs, mode);
    ASSERT_EQ(diff, "") << "frame " << frame;
    ASSERT_EQ(emu.cursor_visible(), visible) << "frame " << frame;
    // A hidden cursor may rest anywhere, so its place is compared only when it shows.
    if (visible) {
      ASSERT_EQ(emu.cursor().row, cursor_row) << "frame " << frame;
      ASSERT_EQ(emu.cursor().col, cursor_col) << "frame " << frame;
    }
  }
  // Random cells include codes 7 and 27. Sent raw, they could ring the bell or start a sequence
  // that sets the title.
  EXPECT_EQ(emu.bells(), 0);
  EXPECT_EQ(emu.title(), "");
}

TEST_P(RendererInEmulator, ResizedTerminalsShowTheScreenCentredOnBlack) {
  const ColourMode mode = GetParam();
  std::mt19937 rng(99);
  Emulator emu({kRows, kCols});
  emu.feed(terminal_setup_sequence());
  Renderer r(mode);
  Screen screen;
  for (int i = 0; i < kRows * kCols; ++i)
    screen.at(i / kCols, i % kCols) =
        Cell{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
  const GlyphTable glyphs{};
  // 24x80 and 10x10 are too small and get the notice. The size after each of them checks that the
  // screen comes back whole over it, and the second 25x80 returns to a size already used.
  const std::pair<int, int> sizes[] = {{25, 80},  {40, 132}, {26, 81}, {24, 80},
                                       {30, 100}, {25, 80},  {10, 10}, {50, 200}};
  for (auto [rows, cols] : sizes) {
    // Emulator and renderer must agree on the size before any bytes are made, or the origin would
    // be computed for another terminal.
    emu.resize(rows, cols);
    r.set_size(rows, cols);
    if (!r.fits()) {
      emu.feed(r.render_notice());
      EXPECT_NE(emu.screen_text().find("need 80x25"), std::string::npos) << rows << "x" << cols;
      continue;
    }
    screen.at(static_cast<int>(rng() % kRows), 3) = Cell{'#', 0x1E};
    emu.feed(r.render(Frame{screen, 0, 0, false, glyphs}));
    ASSERT_EQ(difference(emu, r, screen, glyphs, mode), "") << rows << "x" << cols;
    const Colour black = expectation(mode).bg(0);
    // Everything round the screen must be blank and black, with nothing left over from an earlier
    // size. At 26x81 that is 2106 - 2000 = 106 cells; at 25x80 there are none.
    for (int row = 0; row < rows; ++row) {
      for (int col = 0; col < cols; ++col) {
        const bool inside = row >= r.origin_row() && row < r.origin_row() + kRows &&
                            col >= r.origin_col() && col < r.origin_col() + kCols;
        if (inside) continue;
        const CellView c = emu.cell(row, col);
        ASSERT_EQ(c.text, " ") << rows << "x" << cols << " at " << row << "," << col;
        ASSERT_EQ(c.bg, black) << rows << "x" << cols << " at " << row << "," << col;
      }
    }
  }
}

// --- The glyph sets of real terminals ---

// What libvterm shows for a letter of the DEC line-drawing set (≤ and ≥ as their slanted forms).
char32_t line_drawing_glyph(char32_t letter) {
  static const std::map<char32_t, char32_t> kSet = {
      {'q', U'─'}, {'x', U'│'}, {'l', U'┌'}, {'k', U'┐'}, {'m', U'└'}, {'j', U'┘'}, {'t', U'├'},
      {'u', U'┤'}, {'w', U'┬'}, {'v', U'┴'}, {'n', U'┼'}, {'a', U'▒'}, {'f', U'°'}, {'g', U'±'},
      {'y', U'⩽'}, {'z', U'⩾'}, {'{', U'π'}, {'}', U'£'}, {'~', U'·'}, {'`', U'◆'},
  };
  const auto it = kSet.find(letter);
  // An unlisted letter becomes a question mark, which shows up as a glyph difference unless the
  // emulator shows one too.
  return it == kSet.end() ? U'?' : it->second;
}

// Compares the emulated screen with the frame as the glyph set and the colour mode draw it;
// returns the first difference.
std::string set_difference(const Emulator& emu, const Screen& screen, const GlyphTable& glyphs,
                           const GlyphSet& set, ColourMode mode) {
  const Expect want = expectation(mode);
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const Cell& cell = screen.at(row, col);
      // No origin is added: the emulator here is exactly the size of the screen.
      const CellView got = emu.cell(row, col);
      const std::string where = "cell " + std::to_string(row) + "," + std::to_string(col) + ": ";
      const GlyphOutput out = set.map(cell_glyph(cell.ch, glyphs));
      int fg = cell.attr & 0x0F;
      int bg = (cell.attr >> 4) & 7;
      const bool blink = (cell.attr & 0x80) != 0;
      char32_t glyph = out.code;
      if (out.kind == GlyphOutput::Kind::LineDrawing) glyph = line_drawing_glyph(out.code);
      // A block becomes a blank on a background of its foreground colour when the set has no code
      // for it, or when it does not blink and the mode can show that colour as a background.
      // Attribute 0x1C in Ansi16 gives a blank on colour 12. In Ansi8, where 12 needs bold, the
      // block's own code stays on background 1; with code 0 it is a blank on 12 & 7 = 4.
      if (out.kind == GlyphOutput::Kind::Block &&
          (out.code == 0 || (!blink && (mode != ColourMode::Ansi8 || fg < 8)))) {
        glyph = U' ';
        bg = mode == ColourMode::Ansi8 ? fg & 7 : fg;
      }
      if (got.ch != glyph)
        return where + "glyph " + std::to_string(got.ch) + " for " + std::to_string(glyph);
      // A bright background (a block drawn as a blank) reads as the bright foreground would.
      const Colour want_bg = bg < 8 ? want.bg(bg) : want.fg(bg);
      if (got.bg != want_bg) return where + "background " + got.bg.str();
      if (got.blink != blink) return where + "blink";
      if (glyph == U' ' || glyph == 0xA0) continue;
      if (got.fg != want.fg(fg)) return where + "foreground " + got.fg.str();
    }
  }
  return "";
}

// One glyph set to test. `make` builds the set inside the test, and `name` becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct SetCase {
  const char* name;
  GlyphSet (*make)();
  bool latin1;  // the emulator decodes ISO-8859-1
};

// GoogleTest finds this by argument-dependent lookup; without it, a failure would print the struct
// as raw bytes.
void PrintTo(const SetCase& c, std::ostream* os) {
  *os << c.name;
}

class GlyphSetsInEmulator : public ::testing::TestWithParam<std::tuple<SetCase, ColourMode>> {};

TEST_P(GlyphSetsInEmulator, RandomFramesEndUpOnScreenAsTheSetDrawsThem) {
  const auto& [set_case, mode] = GetParam();
  const GlyphSet set = set_case.make();
  std::mt19937 rng(777 + static_cast<unsigned>(mode));
  Emulator emu({kRows, kCols});
  // Set before the first bytes go in, so that the emulator decodes all of them the same way.
  emu.set_latin1(set_case.latin1);
  emu.feed(terminal_setup_sequence());
  Renderer r(mode, RendererOptions{set});
  Screen screen;
  GlyphTable glyphs{};
  for (int frame = 0; frame < 200; ++frame) {
    const int edits = static_cast<int>(rng() % 6);
    for (int i = 0; i < edits; ++i) scribble(rng, screen, glyphs);
    // Frames 30, 91 and 152. After ESC ( 0 a plain q would show as a line, so the renderer must
    // also select its character set anew once invalidated.
    if (frame % 61 == 30) {
      // Someone else wrote to the terminal, and with an 8-bit set left the line-drawing set on.
      emu.feed(set.utf8() ? "\r    \x1b[31m" : "\r    \x1b(0");
      r.invalidate();
    }
    const std::string out = r.render(Frame{screen, 0, 0, false, glyphs});
    // In an 8-bit set, bytes 0x80 to 0x9F are C1 controls that a terminal may act on. In UTF-8
    // they are ordinary continuation bytes, so those sets are exempt.
    for (char c : out) {
      const auto b = static_cast<uint8_t>(c);
      ASSERT_FALSE(!set.utf8() && b >= 0x80 && b < 0xA0) << "C1 byte in frame " << frame;
    }
    emu.feed(out);
    ASSERT_EQ(set_difference(emu, screen, glyphs, set, mode), "") << "frame " << frame;
  }
}

// Ascii also runs with the Latin-1 decoder, since its codes are a subset of that set. The last two
// sets leave the emulator on its other decoding.
const SetCase kSets[] = {
    {"Latin1", [] { return GlyphSet::eight_bit("ISO-8859-1"); }, true},
    {"Ascii", [] { return GlyphSet::eight_bit("ANSI_X3.4-1968"); }, true},
    {"LinuxConsole", [] { return GlyphSet::linux_console(); }, false},
    {"SolidBlocks", [] { return GlyphSet(true); }, false},
};

// These strings end up in test names, so they must stay distinct and free of punctuation.
std::string mode_name(ColourMode mode) {
  switch (mode) {
    case ColourMode::Ansi8:
      return "Ansi8";
    case ColourMode::Ansi16:
      return "Ansi16";
    case ColourMode::Xterm256:
      return "Xterm256";
    case ColourMode::TrueColour:
      return "TrueColour";
  }
  return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Modes, RendererInEmulator,
                         ::testing::Values(ColourMode::Ansi8, ColourMode::Ansi16,
                                           ColourMode::Xterm256, ColourMode::TrueColour),
                         [](const auto& param_info) { return mode_name(param_info.param); });

// Four sets by four modes make 16 instances, named like Latin1_Ansi8.
INSTANTIATE_TEST_SUITE_P(Sets, GlyphSetsInEmulator,
                         ::testing::Combine(::testing::ValuesIn(kSets),
                                            ::testing::Values(ColourMode::Ansi8, ColourMode::Ansi16,
                                                              ColourMode::Xterm256,
                                                              ColourMode::TrueColour)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) + "_" +
                                  mode_name(std::get<1>(param_info.param));
                         });

}  // namespace
}  // namespace zt::e2e

namespace zt {
// How a colour mode shows in test names and messages.
void PrintTo(ColourMode mode, std::ostream* os) {
  *os << e2e::mode_name(mode);
}
}  // namespace zt
