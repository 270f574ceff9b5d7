// SPDX-License-Identifier: MIT
// Key codes. Characters are their code page 437 code (Space 32, "Q" 81, "q" 113, Esc 27,
// Enter 13). Keys without a character are 256 plus the PC keyboard's scan code.
#pragma once

#include <optional>

namespace zt::key {

constexpr int kNone = 0;
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kEnter = 13;
constexpr int kEsc = 27;
constexpr int kSpace = 32;

constexpr int kF1 = 256 + 59;  // F1-F10 are consecutive
constexpr int kF10 = 256 + 68;
constexpr int kF11 = 256 + 133;
constexpr int kF12 = 256 + 134;
constexpr int kHome = 256 + 71;
constexpr int kUp = 256 + 72;
constexpr int kPgUp = 256 + 73;
constexpr int kLeft = 256 + 75;
constexpr int kRight = 256 + 77;
constexpr int kEnd = 256 + 79;
constexpr int kDown = 256 + 80;
constexpr int kPgDn = 256 + 81;
constexpr int kInsert = 256 + 82;
constexpr int kDelete = 256 + 83;

constexpr int function_key(int n) {
  return n <= 10 ? kF1 + n - 1 : (n == 11 ? kF11 : kF12);
}

// True for keys that carry a character (code 1-255).
constexpr bool is_character(int code) {
  return code > 0 && code < 256;
}

// The key of a character typed or pasted (from a terminal's UTF-8, or a window's text input):
// its code page 437 code. Nothing for a character code page 437 lacks, nor for the glyphs of
// the control range and 0x7F: a pasted arrow (code 27) or a note (code 13) would act as Esc,
// Enter or a Ctrl key, so a character is only a key from code 32 up.
std::optional<int> from_typed_char(char32_t cp);

// A tap or click on the screen (the browser's pointer) is a key of its own that names the cell:
// kPointer plus row * 80 plus column. The light-bar menu moves to a prompt tapped and chooses
// the prompt tapped again; every other wait takes it as a key without a character.
constexpr int kPointer = 0x10000;
constexpr int kScreenCells = 80 * 25;
constexpr int pointer_at(int row, int col) {
  return kPointer + row * 80 + col;
}
constexpr bool is_pointer(int code) {
  return code >= kPointer && code < kPointer + kScreenCells;
}
constexpr int pointer_row(int code) {
  return (code - kPointer) / 80;
}
constexpr int pointer_col(int code) {
  return (code - kPointer) % 80;
}

}  // namespace zt::key
