// SPDX-License-Identifier: MIT
// Places on the cell screen: a cell position, a rectangle of cells, and the truncation of the
// real-number coordinates the game's centring yields.
#pragma once

#include <algorithm>
#include <cmath>

namespace zt {

// A cell by row (0-24 on the screen) and column (0-79). Positions off the screen are allowed:
// what is drawn there is clipped.
struct CellPos {
  int row = 0;
  int col = 0;
  bool operator==(const CellPos&) const = default;
};

// A rectangle of cells, corners included: rows top..bottom, columns left..right.
struct CellRect {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  bool operator==(const CellRect&) const = default;

  CellPos top_left() const { return {top, left}; }
  // The same rectangle with its corners in order (top <= bottom, left <= right).
  CellRect ordered() const {
    return {std::min(top, bottom), std::min(left, right), std::max(top, bottom),
            std::max(left, right)};
  }
};

// Coordinates far outside the screen behave like any other off-screen position; they are held
// within this bound so that arithmetic on them stays in range.
inline constexpr int kCoordLimit = 1'000'000;

// A real-number coordinate as a cell coordinate: the fraction dropped (truncated toward zero),
// held within kCoordLimit; NaN counts as 0.
inline int cell_coord(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), double{-kCoordLimit}, double{kCoordLimit}));
}

}  // namespace zt
