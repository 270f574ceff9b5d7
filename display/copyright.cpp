// SPDX-License-Identifier: MIT
// The copyright sign made of two redefined character glyphs.
#include "display/copyright.h"

#include <cmath>

namespace zt {
namespace {

// The low 8 bits of a number's whole part; no value for something that is not a number.
std::optional<uint8_t> low_byte(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // From 2^60 on every double is a multiple of 256; below 2^62 the whole part fits in 64 bits,
  // and its two's complement low byte is that of a negative number too.
  constexpr double kMultipleOf256 = 4611686018427387904.0;  // 2^62
  if (std::fabs(value) >= kMultipleOf256) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(value)) & 0xFFU);
}

void load_sign(CharGenerator& adapter, CopyrightState& state) {
  state.font_height = adapter.font_height();
  adapter.load_glyph(state.left_code, state.font_height, SignHalf::Left,
                     copyright_bitmap(SignHalf::Left, state.font_height));
  adapter.load_glyph(state.right_code, state.font_height, SignHalf::Right,
                     copyright_bitmap(SignHalf::Right, state.font_height));
  adapter.activate_font();
}

std::string result(const CopyrightState& state) {
  if (state.status != 1) return std::string(kCopyrightFallback);
  // The two codes are followed by a zero end mark and read as a text up to the first zero.
  std::string text;
  if (state.left_code == 0) return text;
  text += static_cast<char>(state.left_code);
  if (state.right_code == 0) return text;
  text += static_cast<char>(state.right_code);
  return text;
}

}  // namespace

std::span<const uint8_t> copyright_bitmap(SignHalf half, uint16_t height) {
  const std::span<const uint8_t> all(kCopyrightBitmaps);
  if (height == 8) return half == SignHalf::Left ? all.subspan(32, 8) : all.subspan(40, 8);
  return half == SignHalf::Left ? all.subspan(0, 16) : all.subspan(16, 16);
}

void ConsoleCharGenerator::load_glyph(uint8_t code, uint16_t, SignHalf half,
                                      std::span<const uint8_t> bitmap) {
  console_.set_glyph(code, half == SignHalf::Left ? U'\u00A9' : U' ', bitmap);
}

std::string COPYRIGHT(CharGenerator& adapter, CopyrightState& state, std::optional<double> left,
                      std::optional<double> right) {
  if (state.first_call) {
    state.first_call = 0;
    if (!adapter.can_load_glyphs()) {
      // The arguments are not read and the adapter is not touched again for the whole run.
      state.status = 2;
      return result(state);
    }
    if (left) {
      if (const auto code = low_byte(*left)) state.left_code = *code;
    }
    if (right) {
      if (const auto code = low_byte(*right)) state.right_code = *code;
    }
    load_sign(adapter, state);
    return result(state);
  }
  // A later call with arguments puts the glyphs back (after a font reload, say) with the codes
  // of the first call; without arguments it touches the adapter not at all.
  if ((left || right) && state.status == 1) load_sign(adapter, state);
  return result(state);
}

std::string COPYRIGHT(Console& console, CopyrightState& state, std::optional<double> left,
                      std::optional<double> right) {
  ConsoleCharGenerator adapter(console);
  return COPYRIGHT(adapter, state, left, right);
}

}  // namespace zt
