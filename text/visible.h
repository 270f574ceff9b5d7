// SPDX-License-Identifier: MIT
// Outside text (file names, arguments, the environment, system messages) made safe to print on
// a terminal, as ls and git show file names: every control character becomes visible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zt {

// Whether a line break stays a line break (a message of several lines) or shows as \n (a name,
// or a message that must stay one line).
enum class LineBreaks { Shown, Kept };

// `text` with every character that could act on a terminal, or hide or reorder what it shows,
// written as an escape: ESC as \e, tab, carriage return and line break as \t \r \n, the other
// C0 controls and DEL as \xNN, the C1 controls and the invisible format characters (direction
// overrides and isolates, zero-width characters, line and paragraph separators, the byte order
// mark) as \uNNNN, and each byte that begins no UTF-8 character as \xNN. Everything else,
// backslashes included, is left as it is.
std::string visible(std::string_view text, LineBreaks breaks = LineBreaks::Shown);

// A byte as messages name it: "0x1B".
std::string hex_byte(std::uint8_t byte);

}  // namespace zt
