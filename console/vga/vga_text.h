// SPDX-License-Identifier: MIT
// The VGA's 80x25 colour text mode as pixels: 9x16 cells on a 720x400 picture, the 16-colour
// palette, the character generator's glyphs, attribute blink and the underline cursor. Pure
// functions of their arguments, so a test can check every pixel.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "console/screen_model.h"
#include "text/result.h"

namespace zt::vga {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
inline constexpr int kWidth = kCols * kCellWidth;    // 720
inline constexpr int kHeight = kRows * kCellHeight;  // 400

// The 16 colours of the attribute byte as 0xRRGGBB (colour 6 is brown, not dark yellow).
inline constexpr std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// One glyph: a byte a scan line from the top, bit 7 the leftmost of its 8 pixels.
using Glyph = std::array<uint8_t, kCellHeight>;

// The character generator: a glyph for each of the 256 codes.
struct Font {
  std::array<Glyph, 256> glyphs{};
  bool operator==(const Font&) const = default;
  // Gives `code` the glyph of `rows`; rows past 16 are dropped, missing rows are blank.
  void load(uint8_t code, std::span<const uint8_t> rows);
};

// Where the blink counters of the VGA stand: the cursor is lit for 8 of every 16 frames and
// blinking characters show their foreground for 16 of every 32, at the 400-line text mode's
// refresh of about 70 frames a second.
struct Phase {
  bool blink_on = true;   // characters with attribute bit 7 show their foreground
  bool cursor_on = true;  // the cursor is lit
  bool operator==(const Phase&) const = default;
};
inline constexpr double kFrameRate = 25'175'000.0 / (800.0 * 449.0);  // 70.09 Hz
Phase phase_at(std::chrono::nanoseconds since_start);
// When the phase changes next after `since_start`: the next cursor toggle, or with
// `blink_only` (no cursor shown) the next blink toggle.
std::chrono::nanoseconds next_phase_change(std::chrono::nanoseconds since_start,
                                           bool blink_only = false);

// Where the cursor is and whether the console shows it.
struct Cursor {
  int row = 0;
  int col = 0;
  bool visible = false;
  bool operator==(const Cursor&) const = default;
};
// The scan lines of the underline cursor (the 16-line font's default shape).
inline constexpr int kCursorTop = 13;
inline constexpr int kCursorBottom = 14;

// The 720x400 picture, 0xRRGGBB a pixel, row by row.
struct Picture {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(std::size_t{kWidth} * kHeight);
  uint32_t at(int x, int y) const { return pixels[std::size_t(y) * kWidth + x]; }
  uint32_t& at(int x, int y) { return pixels[std::size_t(y) * kWidth + x]; }
  bool operator==(const Picture&) const = default;
};

// A block of cells: rows [top, bottom), columns [left, right).
struct CellRect {
  int top = 0;
  int left = 0;
  int bottom = kRows;
  int right = kCols;
  bool empty() const { return top >= bottom || left >= right; }
};

// Whether code `ch` extends its eighth pixel column into the ninth (the line-drawing codes
// 0xC0-0xDF, so that frames and shadows join); every other code has a blank ninth column.
constexpr bool repeats_ninth_column(uint8_t ch) {
  return ch >= 0xC0 && ch <= 0xDF;
}

// Draws the cells of `region` into `picture` as the VGA shows them: foreground colour
// attribute bits 0-3, background bits 4-6, bit 7 blink (foreground shown as background while
// the phase's blink is off), the cursor lit in its cell's foreground colour.
void draw_cells(const Screen& screen, const Font& font, Phase phase, Cursor cursor,
                Picture& picture, CellRect region = {});

}  // namespace zt::vga
