// SPDX-License-Identifier: MIT
// The VGA text mode as pixels.
#include "console/vga/vga_text.h"

#include <algorithm>

namespace zt::vga {

void Font::load(uint8_t code, std::span<const uint8_t> rows) {
  Glyph g{};
  std::copy_n(rows.begin(), std::min<std::size_t>(rows.size(), g.size()), g.begin());
  glyphs[code] = g;
}

namespace {

// The text mode's frames: a frame every 800 x 449 dots of the 25.175 MHz dot clock, which is
// 1007 frames every 14.368 s. Counted in whole numbers (no floating point, so no maths library),
// split so that nothing overflows.
constexpr long long kFrames = 1007;
constexpr long long kNanos = 14'368'000'000;

long long frame_at(std::chrono::nanoseconds t) {
  const long long ns = t.count();
  return ns / kNanos * kFrames + ns % kNanos * kFrames / kNanos;
}

// When frame `frame` starts, rounded up to the next nanosecond.
std::chrono::nanoseconds start_of(long long frame) {
  const long long rest = frame % kFrames * kNanos;
  return std::chrono::nanoseconds(frame / kFrames * kNanos + (rest + kFrames - 1) / kFrames);
}

}  // namespace

Phase phase_at(std::chrono::nanoseconds since_start) {
  const long long frame = frame_at(since_start);
  return Phase{(frame / 16) % 2 == 0, (frame / 8) % 2 == 0};
}

std::chrono::nanoseconds next_phase_change(std::chrono::nanoseconds since_start, bool blink_only) {
  const long long period = blink_only ? 16 : 8;
  const long long next = (frame_at(since_start) / period + 1) * period;
  return std::max(start_of(next), since_start + std::chrono::nanoseconds(1));
}

void draw_cells(const Screen& screen, const Font& font, Phase phase, Cursor cursor,
                Picture& picture, CellRect region) {
  region.top = std::clamp(region.top, 0, kRows);
  region.bottom = std::clamp(region.bottom, 0, kRows);
  region.left = std::clamp(region.left, 0, kCols);
  region.right = std::clamp(region.right, 0, kCols);
  for (int row = region.top; row < region.bottom; ++row) {
    for (int col = region.left; col < region.right; ++col) {
      const Cell cell = screen.at(row, col);
      const uint32_t bg = kPalette[(cell.attr >> 4) & 0x07];
      const bool hidden = (cell.attr & 0x80) != 0 && !phase.blink_on;
      const uint32_t fg = hidden ? bg : kPalette[cell.attr & 0x0F];
      const Glyph& glyph = font.glyphs[cell.ch];
      const bool ninth = repeats_ninth_column(cell.ch);
      const bool lit = cursor.visible && phase.cursor_on && cursor.row == row && cursor.col == col;
      for (int y = 0; y < kCellHeight; ++y) {
        uint32_t* out = &picture.at(col * kCellWidth, row * kCellHeight + y);
        if (lit && y >= kCursorTop && y <= kCursorBottom) {
          // The cursor takes its colour from the attribute, blinking characters or not.
          std::fill_n(out, kCellWidth, kPalette[cell.attr & 0x0F]);
          continue;
        }
        const unsigned bits = glyph[y];
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80u >> x)) != 0 ? fg : bg;
        out[8] = ninth && (bits & 1u) != 0 ? fg : bg;
      }
    }
  }
}

}  // namespace zt::vga
