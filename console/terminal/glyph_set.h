// SPDX-License-Identifier: MIT
// How the screen's glyphs reach a terminal: the character set the terminal decodes (UTF-8, or
// an 8-bit set with the DEC line-drawing set beside it) and the glyphs its fonts can show (all
// of Unicode, or those of the Linux console's fonts), with a stand-in for each glyph that the
// terminal cannot show. Pure: tests build any set without touching the locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt {

// How one glyph is written.
struct GlyphOutput {
  enum class Kind : uint8_t {
    // `code` as it stands: a code point in a UTF-8 set, a byte value in an 8-bit set.
    Text,
    // `code` is the letter that shows the glyph in the DEC Special Graphics set ('q' for ─).
    LineDrawing,
    // A block of the glyph's foreground colour: a blank in that colour where the colour mode can
    // show it as a background; else `code` as Text (0: no glyph for it, the blank all the same).
    Block,
  };
  Kind kind = Kind::Text;
  char32_t code = U' ';
  bool operator==(const GlyphOutput&) const = default;
};

class GlyphSet {
 public:
  enum class Base : uint8_t {
    Unicode,       // UTF-8, every glyph as itself
    LinuxConsole,  // UTF-8, only the glyphs of Debian's Linux console fonts (Lat15, Uni2)
    EightBit,      // an 8-bit character set and the DEC line-drawing set
  };

  // UTF-8 with every glyph as itself: the full block too, unless `solid_blocks`, which draws it
  // as a blank in its colour (fonts whose block glyphs leave gaps between rows look striped).
  GlyphSet() = default;
  explicit GlyphSet(bool solid_blocks) : solid_blocks_(solid_blocks) {}

  // UTF-8 for the Linux console: glyphs its fonts lack become stand-ins they have; every block
  // glyph (the half blocks included) is a block of its colour.
  static GlyphSet linux_console();

  // The 8-bit character set `codeset` (a name iconv knows, as nl_langinfo(CODESET) gives it):
  // a glyph the set has is its byte, so long as that byte is not in 0x80-0x9F (C1 controls to
  // most terminals); else its DEC line-drawing form where that set has one; else a stand-in of
  // the set's own (a base letter for an accented one), always down to plain ASCII. Every block
  // glyph is a block of its colour. An unknown codeset is taken as plain ASCII.
  static GlyphSet eight_bit(const std::string& codeset);

  Base base() const { return base_; }
  bool utf8() const { return base_ != Base::EightBit; }

  // How `glyph` (a code point from the code page 437 table or a glyph override) is written.
  GlyphOutput map(char32_t glyph) const;

  // Whether the Linux console's fonts have `glyph` (as far as the screen's glyphs go).
  static bool linux_fonts_have(char32_t glyph);

 private:
  // The 8-bit set's byte for `glyph`; 0 when it has none that may be sent.
  uint8_t byte_for(char32_t glyph) const;
  GlyphOutput map_linux(char32_t glyph) const;
  GlyphOutput map_eight_bit(char32_t glyph) const;

  Base base_ = Base::Unicode;
  bool solid_blocks_ = false;
  std::vector<std::pair<char32_t, uint8_t>> bytes_;  // EightBit: glyph -> byte, sorted
};

// The character set of the locale that the environment names (LC_ALL, LC_CTYPE, LANG), as
// nl_langinfo(CODESET) tells it, without changing the program's own locale. A name whose codeset
// part is UTF-8 ("xx_YY.utf8") is UTF-8 without the locale being loaded, and a locale that is not
// installed is known by the codeset part of its name ("xx_YY.ISO-8859-1"); no name, or one
// without a codeset, is the C locale ("ANSI_X3.4-1968").
std::string locale_codeset();

// Whether a codeset name is UTF-8 ("UTF-8", "utf8"), or ASCII, the C and POSIX locales' set.
// Both get UTF-8 output: a C locale is most often a UTF-8 terminal reached over ssh.
bool codeset_is_utf8(std::string_view codeset);
bool codeset_is_ascii(std::string_view codeset);

// The glyph set for a terminal named `term` (TERM; may be null) in a locale of `codeset`:
// an 8-bit set for an 8-bit locale, the Linux console's set for TERM=linux, else Unicode with
// solid blocks.
GlyphSet glyph_set_for(const char* term, std::string_view codeset);

}  // namespace zt
