// SPDX-License-Identifier: MIT
// The character generator's glyphs read from font files: GNU Unifont's .hex text, the Linux
// console's PC Screen Fonts (.psf, versions 1 and 2), and, through readers the caller gives,
// gzip-compressed files and TrueType/OpenType fonts. Each code page 437 code gets the glyph of
// its Unicode code point (console/cp437.h), so a font in any order serves. Pure functions of
// the bytes, apart from read_font_file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/vga/vga_text.h"
#include "text/result.h"

namespace zt::vga {

// The formats told apart by a file's first bytes.
enum class FontFormat : uint8_t { Unknown, UnifontHex, Psf1, Psf2, Gzip, Outline };
FontFormat font_format(std::span<const uint8_t> bytes);

// The codes every font must have a glyph for: the printable ASCII characters and the shading,
// line-drawing codes and the full block (0xB3-0xDB) that the screens are made of. A font may lack
// the others (the control range's glyphs, accented letters, Greek and maths): where the reader is
// given a `missing` list, their code points go there and their glyphs stay blank; without one,
// any glyph missing is an error, as it is for these.
bool essential_code(uint8_t code);

// Reads the 8x16 glyphs from a font in GNU Unifont's .hex form ("2591:" and 32 hex digits a
// line). A 16-pixel-wide glyph is narrowed to 8 by joining each pair of columns. An error
// names what is missing or malformed.
Result<Font> read_unifont_hex(std::string_view text, std::vector<char32_t>* missing = nullptr);

// Reads a PC Screen Font (version 1 or 2). Glyphs up to 9 pixels wide and 16 high serve: the
// eighth column is the last kept (the text mode makes the ninth), a shorter glyph is centred in
// the 16 lines. With a Unicode table each code gets the glyph of its code point; without one,
// glyph n serves code n, as on the console.
Result<Font> read_psf(std::span<const uint8_t> bytes, std::vector<char32_t>* missing = nullptr);

// The glyph table as 256 x 16 bytes, code after code, a byte a scan line (bit 7 the leftmost
// pixel): the form a build packs into a program that cannot read font files itself.
inline constexpr std::size_t kGlyphTableBytes = std::size_t{256} * kCellHeight;
std::array<uint8_t, kGlyphTableBytes> glyph_table(const Font& font);
Font font_of_glyph_table(std::span<const uint8_t, kGlyphTableBytes> table);

// The largest font file read.
inline constexpr std::size_t kMaxFontBytes = std::size_t{32} << 20;

// Reads a font file whole: only a regular file of at most `limit` bytes, opened without
// blocking (a FIFO or a device is refused, not waited on), read in pieces that a termination
// request (console/signals.h) cuts short. An error names the file and says what is wrong.
Result<std::vector<uint8_t>> read_font_file(const std::string& path,
                                            std::size_t limit = kMaxFontBytes);

// The readers of what this library does not decode itself; either may be empty.
struct FontDecoders {
  // The bytes a gzip stream holds, at most `limit` of them (more is an error).
  std::function<Result<std::vector<uint8_t>>(std::span<const uint8_t> gz, std::size_t limit)>
      gunzip;
  // The glyphs of a TrueType or OpenType font (`missing` as for read_psf).
  std::function<Result<Font>(std::span<const uint8_t> font, std::vector<char32_t>* missing)>
      outline;
};

// Reads the font in `bytes`, whatever its format, decompressing a gzip file first (`missing` as
// for read_psf).
Result<Font> read_font(std::span<const uint8_t> bytes, const FontDecoders& decoders,
                       std::vector<char32_t>* missing = nullptr);

// Reads the font file at `path`: read_font_file, then read_font. Errors name the file. With a
// `note`, a font that lacks glyphs the screens can do without serves, and `note` says which
// (one line); without, it must have them all.
Result<Font> load_font(const std::string& path, const FontDecoders& decoders,
                       std::string* note = nullptr);

}  // namespace zt::vga
