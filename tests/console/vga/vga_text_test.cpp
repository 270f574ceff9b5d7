// SPDX-License-Identifier: MIT
// The text mode as pixels, checked against a pixel-by-pixel computation written from the VGA's
// rules (palette by its bit formula, the glyph bit for each pixel, the ninth column, blink and
// the cursor), for a table of cells; the blink and cursor timing; the font read from .hex text.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/vga/fonts.h"
#include "console/vga/vga_text.h"
#include "display/copyright.h"
#include "text/cp437.h"

namespace zt::vga {
namespace {

// The colour of attribute colour i: each of red, green, blue 2/3 when its bit is set, plus 1/3
// for bright; colour 6 has its green halved (brown).
uint32_t colour(int i) {
  const uint32_t bright = (i & 8) != 0 ? 0x55 : 0;
  uint32_t r = ((i & 4) != 0 ? 0xAA : 0) + bright;
  uint32_t g = ((i & 2) != 0 ? 0xAA : 0) + bright;
  const uint32_t b = ((i & 1) != 0 ? 0xAA : 0) + bright;
  if (i == 6) g = 0x55;
  return (r << 16) | (g << 8) | b;
}

// A pixel of the picture.
struct Pixel {
  int x;
  int y;
};

// The pixel `at` of the picture, from the rules.
uint32_t expected_pixel(const Screen& screen, const Font& font, Phase phase, Cursor cursor,
                        Pixel at) {
  const auto [x, y] = at;
  const int row = y / 16;
  const int col = x / 9;
  const int gx = x % 9;
  const int gy = y % 16;
  const Cell cell = screen.at(row, col);
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  if (cursor.visible && phase.cursor_on && cursor.row == row && cursor.col == col &&
      (gy == 13 || gy == 14)) {
    return colour(fg);
  }
  const uint8_t bits = font.glyphs[cell.ch][gy];
  bool on = gx < 8 ? ((bits >> (7 - gx)) & 1) != 0
                   : cell.ch >= 0xC0 && cell.ch <= 0xDF && (bits & 1) != 0;
  if ((cell.attr & 0x80) != 0 && !phase.blink_on) on = false;
  return on ? colour(fg) : colour(bg);
}

// A font in which every code has a glyph of its own, with pixels in both edge columns.
Font test_font() {
  Font font;
  for (int c = 0; c < 256; ++c) {
    for (int r = 0; r < 16; ++r) {
      font.glyphs[c][r] =
          static_cast<uint8_t>((c * 37 + r * 91 + (r * r) * 13) ^ (r & 1 ? 0x81 : 0));
    }
  }
  font.load(11, copyright_bitmap(SignHalf::Left, 16));
  font.load(12, copyright_bitmap(SignHalf::Right, 16));
  return font;
}

struct CellCase {
  int row;
  int col;
  uint8_t ch;
  uint8_t attr;
  const char* what;
};

const CellCase kCells[] = {
    {0, 0, 'A', 0x07, "light grey on black"},
    {0, 1, 'A', 0x01, "fg bit 0 (blue)"},
    {0, 2, 'A', 0x02, "fg bit 1 (green)"},
    {0, 3, 'A', 0x04, "fg bit 2 (red)"},
    {0, 4, 'A', 0x08, "fg bit 3 (dark grey)"},
    {0, 5, 'A', 0x10, "bg bit 4 (blue)"},
    {0, 6, 'A', 0x20, "bg bit 5 (green)"},
    {0, 7, 'A', 0x40, "bg bit 6 (red)"},
    {0, 8, 'A', 0x80, "bit 7 (blink) on black"},
    {0, 9, 'A', 0x06, "brown on black"},
    {0, 10, 'A', 0x60, "black on brown"},
    {0, 11, 'A', 0x0E, "yellow"},
    {0, 12, 'A', 0x4E, "yellow on red"},
    {0, 13, 'A', 0xCE, "blinking yellow on red"},
    {0, 14, 'A', 0xFF, "blinking white on light grey"},
    {0, 15, 'A', 0x7F, "white on light grey"},
    {1, 0, 0xB3, 0x1F, "0xB3: blank ninth column"},
    {1, 1, 0xBF, 0x1F, "0xBF: just below the line-drawing range"},
    {1, 2, 0xC0, 0x1F, "0xC0: ninth column repeats the eighth"},
    {1, 3, 0xC4, 0x1F, "0xC4"},
    {1, 4, 0xDA, 0x1F, "0xDA"},
    {1, 5, 0xDF, 0x1F, "0xDF: last of the range"},
    {1, 6, 0xE0, 0x1F, "0xE0: just above the range"},
    {1, 7, 0xDB, 0x9F, "0xDB blinking: the ninth column blinks too"},
    {2, 20, 11, 0x4F, "loaded left half of the sign"},
    {2, 21, 12, 0x4F, "loaded right half of the sign"},
    {24, 79, 0x00, 0x07, "NUL in the last cell"},
    {10, 40, 'x', 0x0A, "the cursor's cell"},
    {11, 40, 'x', 0x8A, "a blinking cell, under the cursor in one case"},
};

// Every pixel of the picture drawn for `screen` in `phase` with `cursor`, the table's cells
// first (to name the failing case), then all the others.
void expect_picture(const Screen& screen, const Font& font, Phase phase, Cursor cursor) {
  Picture picture;
  draw_cells(screen, font, phase, cursor, picture);
  const std::string state = std::string(", blink ") + (phase.blink_on ? "on" : "off") +
                            ", cursor lit " + (phase.cursor_on ? "yes" : "no") + ", cursor at (" +
                            std::to_string(cursor.row) + ", " + std::to_string(cursor.col) +
                            ") shown " + (cursor.visible ? "yes" : "no");
  for (const CellCase& c : kCells) {
    for (int gy = 0; gy < 16; ++gy) {
      for (int gx = 0; gx < 9; ++gx) {
        const int x = c.col * 9 + gx;
        const int y = c.row * 16 + gy;
        ASSERT_EQ(picture.at(x, y), expected_pixel(screen, font, phase, cursor, {x, y}))
            << c.what << " at pixel (" << gx << ", " << gy << ")" << state;
      }
    }
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(picture.at(x, y), expected_pixel(screen, font, phase, cursor, {x, y}))
          << "(" << x << ", " << y << ")" << state;
    }
  }
}

TEST(DrawCells, EveryPixelOfATableOfCellsFollowsTheRules) {
  const Font font = test_font();
  Screen screen;
  screen.fill(Cell{' ', 0x07});
  for (const CellCase& c : kCells) screen.at(c.row, c.col) = Cell{c.ch, c.attr};
  const Phase phases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  const Cursor cursors[] = {{10, 40, true}, {10, 40, false}, {11, 40, true}};
  for (const Phase phase : phases) {
    for (const Cursor cursor : cursors) expect_picture(screen, font, phase, cursor);
  }
}

TEST(DrawCells, ThePaletteIsTheVgasWithBrown) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(kPalette[i], colour(i)) << i;
  EXPECT_EQ(kPalette[6], 0xAA5500u);
}

TEST(DrawCells, ARegionDrawsOnlyItsCells) {
  const Font font = test_font();
  Screen screen;
  screen.fill(Cell{0xDB, 0x4E});
  Picture picture;
  picture.pixels.assign(picture.pixels.size(), 0x123456);
  draw_cells(screen, font, Phase{}, Cursor{}, picture, CellRect{3, 5, 4, 7});
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool inside = y / 16 == 3 && x / 9 >= 5 && x / 9 < 7;
      if (inside) {
        ASSERT_EQ(picture.at(x, y), expected_pixel(screen, font, Phase{}, Cursor{}, {x, y}));
      } else {
        ASSERT_EQ(picture.at(x, y), 0x123456u) << "(" << x << ", " << y << ")";
      }
    }
  }
}

// --- Timing ---

std::chrono::nanoseconds at_frame(double frame) {
  return std::chrono::nanoseconds(static_cast<long long>(frame / kFrameRate * 1e9));
}

TEST(Phase, CursorEverySixteenFramesAndBlinkEveryThirtyTwo) {
  struct Case {
    double frame;
    Phase want;
  };
  const Case cases[] = {
      {0.5, {true, true}},    {7.5, {true, true}},   {8.5, {true, false}},
      {15.5, {true, false}},  {16.5, {false, true}}, {24.5, {false, false}},
      {31.5, {false, false}}, {32.5, {true, true}},  {32.0 * 1000 + 20.5, {false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phase_at(at_frame(c.frame)), c.want) << "frame " << c.frame;
  }
  EXPECT_NEAR(kFrameRate, 70.086, 0.001);
}

TEST(Phase, TheNextChangeIsTheNextCursorToggle) {
  const double first_ms =
      std::chrono::duration<double, std::milli>(next_phase_change(std::chrono::nanoseconds{}))
          .count();
  EXPECT_NEAR(first_ms, 114.1, 0.1);
  for (double frame : {0.0, 3.0, 8.0, 8.2, 100.7}) {
    const auto t = at_frame(frame);
    const auto next = next_phase_change(t);
    EXPECT_GT(next, t);
    EXPECT_NE(phase_at(next + std::chrono::microseconds(10)), phase_at(t)) << frame;
    EXPECT_EQ(phase_at(next - std::chrono::microseconds(10)), phase_at(t)) << frame;
    // Without a cursor only the blink matters: its next toggle.
    const auto blink = next_phase_change(t, true);
    EXPECT_GE(blink, next);
    EXPECT_NE(phase_at(blink + std::chrono::microseconds(10)).blink_on, phase_at(t).blink_on);
    EXPECT_EQ(phase_at(blink - std::chrono::microseconds(10)).blink_on, phase_at(t).blink_on);
  }
}

// --- The font ---

// A .hex text with a glyph for every code page 437 glyph: code point cp gets rows of its low
// byte plus the row number.
struct HexFontOptions {
  char32_t leave_out = 0;  // a code point given no glyph
  char32_t wide = 0;       // a code point given a double-width glyph
};

std::string hex_font(const HexFontOptions& options = {}) {
  const char32_t leave_out = options.leave_out;
  const char32_t wide = options.wide;
  std::string text = "0000:00000000000000000000000000000000\n";  // glyphs nobody wants are skipped
  std::vector<char32_t> cps;
  cps.reserve(256);
  for (int c = 0; c < 256; ++c) cps.push_back(cp437_to_unicode(static_cast<uint8_t>(c)));
  std::sort(cps.begin(), cps.end());
  cps.erase(std::unique(cps.begin(), cps.end()), cps.end());
  for (char32_t cp : cps) {
    if (cp == leave_out) continue;
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04X:", static_cast<unsigned>(cp));
    text += buf;
    for (int r = 0; r < 16; ++r) {
      std::snprintf(buf, sizeof buf, cp == wide ? "C003" : "%02X", (cp + r) & 0xFF);
      text += buf;
    }
    text += cp == 0x263A ? "\r\n" : "\n";
  }
  return text;
}

TEST(UnifontHex, EachCodeGetsTheGlyphOfItsCodePoint) {
  const Result<Font> font = read_unifont_hex(hex_font({.wide = 0x2592}));
  ASSERT_TRUE(font.ok()) << font.error();
  for (int c = 0; c < 256; ++c) {
    const char32_t cp = cp437_to_unicode(static_cast<uint8_t>(c));
    if (cp == 0x2592) continue;
    for (int r = 0; r < 16; ++r) {
      ASSERT_EQ(font->glyphs[c][r], static_cast<uint8_t>((cp + r) & 0xFF)) << c << " row " << r;
    }
  }
  // A 16-pixel-wide glyph is narrowed: columns 0-1 and 14-15 lit give pixels 0 and 7.
  EXPECT_EQ(font->glyphs[0xB1][0], 0x81);
  // NUL and the blank share U+0020.
  EXPECT_EQ(font->glyphs[0x00], font->glyphs[0x20]);
}

TEST(UnifontHex, WhatIsMissingOrMalformedIsNamed) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {hex_font({.leave_out = 0x2592}), "it has no glyph for U+2592"},
      {"", "it has no glyph for U+"},
      {"0041:0000\n" + hex_font(), "line 1 has a bad bitmap"},
      {"0041:00000000000000000000000000000G00\n" + hex_font(), "line 1 has a bad bitmap"},
      {"\nnot a glyph\n" + hex_font(), "line 2 is not a glyph"},
      {"00x1:00000000000000000000000000000000\n", "line 1 has a bad code point"},
  };
  for (const Case& c : cases) {
    const Result<Font> font = read_unifont_hex(c.text);
    ASSERT_FALSE(font.ok()) << c.error;
    EXPECT_NE(font.error().find(c.error), std::string::npos) << font.error();
  }
}

TEST(UnifontHex, TheInstalledFontHasEveryGlyph) {
  const char* path = "/usr/share/unifont/unifont.hex";  // Debian's unifont package
  const Result<Font> font = load_font(path, {});
  if (!font.ok() && !std::ifstream(path)) {
    GTEST_SKIP() << path << " is missing (scripts/setup.sh installs unifont)";
  }
  ASSERT_TRUE(font.ok()) << font.error();
  const Glyph a = {0x00, 0x00, 0x00, 0x00, 0x18, 0x24, 0x24, 0x42,
                   0x42, 0x7E, 0x42, 0x42, 0x42, 0x42, 0x00, 0x00};
  EXPECT_EQ(font->glyphs['A'], a);
  // The horizontal line reaches the cell's right edge, so the ninth column joins it.
  EXPECT_NE(font->glyphs[0xC4][7] & 1, 0);
  Glyph block;
  block.fill(0xFF);
  EXPECT_EQ(font->glyphs[0xDB], block);
  EXPECT_EQ(font->glyphs[0x00], Glyph{});
  const Result<Font> missing = load_font("/nonexistent/unifont.hex", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("/nonexistent/unifont.hex: cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace zt::vga
