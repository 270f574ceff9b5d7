// SPDX-License-Identifier: MIT
// The instruction bar under the question box (row 22, columns 16-63): the key help of the
// answer menu and the two feedback panels that replace it after an answer is judged.
#pragma once

#include "console/console.h"

namespace zt {

// The bar's place on the screen.
inline constexpr int kBarRow = 22;
inline constexpr int kBarLeft = 16;
inline constexpr int kBarRight = 63;

// Draws the key help: "Use ↑↓ then ◄─┘ to make Selection  Esc to Quit".
void INSTR_BAR(Console& con);
// Draws the panel for a right answer: "☻ >> CORRECT << ☻     press Space to continue".
void CORRECT_AN(Console& con);
// Draws the panel for a wrong answer: ">> WRONG <<         press Space to continue".
void WRONG_ANS(Console& con);

}  // namespace zt
