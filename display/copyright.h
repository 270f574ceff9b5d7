// SPDX-License-Identifier: MIT
// The copyright sign in two character cells: two character codes get the glyphs of the left and
// right half of a circled C, and the two-character text that shows the sign is returned.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "console/console.h"

namespace zt {

// The four glyph bitmaps stored back to back, one byte per scan line from the top, bit 7 the
// leftmost pixel: 16-row left, 16-row right, 8-row left, 8-row right.
inline constexpr std::array<uint8_t, 48> kCopyrightBitmaps = {
    // 16-row left half
    0x00,
    0x07,
    0x1C,
    0x30,
    0x63,
    0x66,
    0x66,
    0x66,
    0x63,
    0x30,
    0x1C,
    0x07,
    0x00,
    0x00,
    0x00,
    0x00,
    // 16-row right half
    0x00,
    0xE0,
    0x38,
    0x0C,
    0xC6,
    0x66,
    0x06,
    0x66,
    0xC6,
    0x0C,
    0x38,
    0xE0,
    0x00,
    0x00,
    0x00,
    0x00,
    // 8-row left half
    0x0F,
    0x18,
    0x33,
    0x36,
    0x36,
    0x33,
    0x18,
    0x0F,
    // 8-row right half
    0xF0,
    0x18,
    0xCC,
    0x0C,
    0x0C,
    0xCC,
    0x18,
    0xF0,
};

// The text returned where glyphs cannot be loaded (note the trailing blank).
inline constexpr std::string_view kCopyrightFallback = "Copyright ";

// Which half of the sign a bitmap draws.
enum class SignHalf { Left, Right };

// The bitmap of one half for a font of `height` scan lines: the 8-row bitmaps for an 8-line
// font, the 16-row bitmaps for any other height (a 14-line font uses their first 14 rows).
std::span<const uint8_t> copyright_bitmap(SignHalf half, uint16_t height);

// The character generator the sign is loaded into.
class CharGenerator {
 public:
  virtual ~CharGenerator() = default;
  // Whether this adapter can load glyphs at all (asked once per run).
  virtual bool can_load_glyphs() = 0;
  // Scan lines per character of the current font.
  virtual uint16_t font_height() = 0;
  // Loads one glyph of `height` rows from `bitmap` for character `code`.
  virtual void load_glyph(uint8_t code, uint16_t height, SignHalf half,
                          std::span<const uint8_t> bitmap) = 0;
  // Makes the loaded font the only active one.
  virtual void activate_font() = 0;
};

// The console's glyph table as the character generator. The bitmaps go to a device that draws
// glyphs from bitmaps (the VGA window, whose font is 16 lines high); a terminal cannot take
// them, so there a loaded left half shows as "©" and a loaded right half as a blank, until the
// screen mode is set again. Terminal fonts are taken to be 16 lines high too.
class ConsoleCharGenerator final : public CharGenerator {
 public:
  static constexpr uint16_t kFontHeight = 16;

  explicit ConsoleCharGenerator(Console& console) : console_(console) {}
  bool can_load_glyphs() override { return console_.glyphs_loadable(); }
  uint16_t font_height() override { return kFontHeight; }
  void load_glyph(uint8_t code, uint16_t height, SignHalf half,
                  std::span<const uint8_t> bitmap) override;
  void activate_font() override {}

 private:
  Console& console_;
};

// What COPYRIGHT keeps between calls; the program holds one for the whole run.
struct CopyrightState {
  uint8_t first_call = 1;    // 1 until the first call starts
  uint16_t font_height = 0;  // as the adapter last reported it
  uint8_t status = 1;        // 1: glyphs in use; 2: the adapter cannot load glyphs
  uint8_t left_code = 215;   // receives the left half
  uint8_t right_code = 255;  // receives the right half
};

// On the first call, tests the adapter, takes the codes from the arguments (fraction dropped,
// low 8 bits; a missing argument keeps its code) and loads the two halves. A later call
// without arguments only returns the result; one with arguments ignores their values and loads
// the glyphs again with the stored codes. The result is the text of the two codes, ending at
// the first zero code, or "Copyright " when the adapter cannot load glyphs.
std::string COPYRIGHT(CharGenerator& adapter, CopyrightState& state,
                      std::optional<double> left = std::nullopt,
                      std::optional<double> right = std::nullopt);

// The same on the console's glyph table.
std::string COPYRIGHT(Console& console, CopyrightState& state,
                      std::optional<double> left = std::nullopt,
                      std::optional<double> right = std::nullopt);

}  // namespace zt
