// SPDX-License-Identifier: MIT
// The 80x25 cell screen: code page 437 character bytes with PC attribute bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zt {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// A saved screen region: two bytes a cell (character, attribute), rows from the top, left to right.
using ScreenImage = std::string;

class Screen {
 public:
  Cell& at(int row, int col) { return cells_[row * kCols + col]; }
  const Cell& at(int row, int col) const { return cells_[row * kCols + col]; }
  void fill(Cell c) { cells_.fill(c); }
  bool operator==(const Screen&) const = default;

 private:
  std::array<Cell, std::size_t{kRows} * kCols> cells_{};
};

// Code page 437 glyph overrides: a character code shown with another glyph until the screen
// mode is set again. 0 means "no override".
using GlyphTable = std::array<char32_t, 256>;

// Everything a display needs to show one frame.
struct Frame {
  const Screen& screen;
  int cursor_row;
  int cursor_col;
  bool cursor_visible;
  const GlyphTable& glyphs;
};

}  // namespace zt
