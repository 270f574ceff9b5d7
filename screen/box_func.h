// SPDX-License-Identifier: MIT
// The box toolkit (BOX_FUNC): framed boxes that open with a short animation, an optional
// dimming shadow and an optional centred title, handing back an image of the screen region
// they cover so that the caller can put the screen back later.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace zt {

// Frame codes of GETBOX.
inline constexpr int B_SINGLE = 1;
inline constexpr int B_DOUBLE = 2;
inline constexpr int B_SINGLE_D = 3;  // single horizontal, double vertical lines
inline constexpr int B_DOUBLE_S = 4;  // double horizontal, single vertical lines
inline constexpr int B_THICK = 5;
inline constexpr int B_DOUBLE_BR = 6;  // double lines on the right and bottom
inline constexpr int B_DOUBLE_TL = 7;  // double lines on the top and left
inline constexpr int B_MUSIC = 8;
inline constexpr int B_HEART = 9;
inline constexpr int B_DIAMOND = 10;

// The cell pattern that dims a cell: a placeholder for the character, which is kept, and the
// attribute 0x08 (dark grey on black, no blink).
inline constexpr std::string_view GREY_ON_BL{" \x08", 2};

// The frame string of a frame code 1-10 (eight border glyphs and a blank fill), or nothing for
// any other value; a code with a fraction matches none.
std::optional<std::string> GETBOX(double BTYPE);

// The rectangle that BOXSCR saves for a box: the box with its shadow row and column where
// these lie on the screen; nothing when the box does not lie within the screen.
std::optional<CellRect> box_save_rect(const CellRect& box);

// Saves the box together with its shadow row and column where these lie on the screen; nothing
// when the box reaches below row 24 or right of column 79 (or above row 0 / left of column 0).
std::optional<ScreenImage> BOXSCR(Console& console, const CellRect& box);

// Dims the strip below the box and the strip to its right (each shifted one cell down and
// right), keeping the characters; one save and one restore per strip. Always returns true.
bool BOXSHADOW(Console& console, const CellRect& box);

// How a box opener draws its box: the box parameters after its corners.
struct BoxStyle {
  std::string_view COLOR;     // the colour of the frame and the interior
  int SPEED = 0;              // the pause after or before each animation frame, in idle steps
  double BOXTYPE = B_SINGLE;  // the frame code 1-10 (GETBOX)
  bool SHADOW = false;        // dim the cells below and right of the box when it is complete
  // Giving BTITLE or BCOLOR (or both) writes the title centred on the top border: in BCOLOR when
  // given, else in COLOR; an empty title writes nothing but still moves the output position.
  std::optional<std::string_view> BTITLE = std::nullopt;
  std::optional<std::string_view> BCOLOR = std::nullopt;
};

// The four box openers. They differ only in how the box grows:
//   EBOX  outwards from the centre cell in all four directions, pausing after each frame;
//   MBOX  upwards and downwards from the middle row at full width, pausing before each frame;
//   PBOX  upwards from the bottom row at full width, pausing before each frame;
//   DBOX  downwards from the top row at full width, pausing before each frame.
// SPEED below 1 gives no pause. Afterwards the caller's colour is current and the cursor is
// shown. Returns what BOXSCR saved before drawing.
std::optional<ScreenImage> EBOX(Console& console, const CellRect& box, const BoxStyle& style);
std::optional<ScreenImage> MBOX(Console& console, const CellRect& box, const BoxStyle& style);
std::optional<ScreenImage> PBOX(Console& console, const CellRect& box, const BoxStyle& style);
std::optional<ScreenImage> DBOX(Console& console, const CellRect& box, const BoxStyle& style);

}  // namespace zt
