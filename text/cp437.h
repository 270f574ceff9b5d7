// SPDX-License-Identifier: MIT
// Code page 437 as the PC text screen shows it, and conversions to and from Unicode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace zt {

// The glyph of a character byte as a Unicode code point (0x00 shows as a blank;
// 0x01-0x1F and 0x7F are graphic glyphs, never control codes).
char32_t cp437_to_unicode(uint8_t byte);

// The byte whose glyph is `cp`, if code page 437 has it.
std::optional<uint8_t> unicode_to_cp437(char32_t cp);

// A code page 437 text shown as UTF-8.
std::string cp437_to_utf8(std::string_view text);

}  // namespace zt
