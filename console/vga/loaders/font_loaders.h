// SPDX-License-Identifier: MIT
// The font decoders that need a library of the system, loaded at run time only when a font
// asks for one: FreeType for TrueType and OpenType fonts, zlib for gzip-compressed files. A
// program that never reads such a font never maps either library.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "console/vga/fonts.h"

namespace zt::vga {

// The Debian packages of the libraries.
inline constexpr const char* kFreeTypePackage = "libfreetype6";

// Decoders that load FreeType and zlib the first time they are used (console/vga/fonts.h).
FontDecoders run_time_font_decoders();

// Rasterises the code page 437 glyphs of a TrueType or OpenType font without anti-aliasing, 16
// pixels high, through FreeType loaded at run time. The font must have cells of one width, at
// most 9 pixels, and the glyphs console/vga/fonts.h calls essential (`missing` as there):
// glyphs are cut to the 9x16 cell, the ninth column left to the text mode.
Result<Font> read_outline_font(std::span<const uint8_t> bytes,
                               std::vector<char32_t>* missing = nullptr);

}  // namespace zt::vga
