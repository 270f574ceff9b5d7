// The VGA text mode as pixels, and its font read from a Unifont .hex file.
#include "console/window/vga_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/cp437.h"

namespace zt::vga {
namespace {

// Turns Unifont .hex text into a font of 256 glyphs and paints text cells with it as 32-bit
// pixels. The reader goes line by line: hex digits become bytes, bytes become a glyph, and the
// glyph is stored under each character code that shows its code point. The drawing side keeps no
// state of its own: elapsed time gives the blink and cursor phases, and the painter takes phase,
// cursor and cells as arguments and writes only the region asked for.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a run of hex digits; none when a digit is bad or the count is odd.
std::optional<std::vector<uint8_t>> hex_bytes(std::string_view digits) {
  // An empty run passes and gives no bytes, which glyph_of then turns down by its size.
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_digit(digits[i]);
    const int lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

// A 16-pixel row narrowed to 8: each pair of columns gives one pixel, lit when either is.
uint8_t narrow(uint8_t left, uint8_t right) {
  const unsigned wide = (unsigned{left} << 8) | right;
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    // Pair i sits at bits 15-2i and 14-2i of the joined row, so the shift brings it to the bottom.
    // A left byte of 0x40 gives 0x80, and a right byte of 0x01 gives 0x01.
    if ((wide >> (14 - 2 * i)) & 3u) out = static_cast<uint8_t>(out | (0x80u >> i));
  }
  return out;
}

// The glyph of a .hex line's bitmap: 16 bytes (8 wide) or 32 (16 wide).
std::optional<Glyph> glyph_of(const std::vector<uint8_t>& bytes) {
  Glyph g{};
  if (bytes.size() == 16) {
    std::copy(bytes.begin(), bytes.end(), g.begin());
    return g;
  }
  if (bytes.size() == 32) {
    for (std::size_t r = 0; r < g.size(); ++r) g[r] = narrow(bytes[2 * r], bytes[2 * r + 1]);
    return g;
  }
  return std::nullopt;
}

std::string code_point_name(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

}  // namespace

// Replaces the whole glyph: rows past its height are dropped, and rows not given come out blank.
void Font::load(uint8_t code, std::span<const uint8_t> rows) {
  Glyph g{};
  std::copy_n(rows.begin(), std::min<std::size_t>(rows.size(), g.size()), g.begin());
  glyphs[code] = g;
}

Result<Font> read_unifont_hex(std::istream& in) {
  // Which codes want each code point (0x00 and 0x20 both show the blank).
  std::unordered_map<char32_t, std::vector<uint8_t>> wanted;
  // Codes that share a code point share one entry, so the map holds fewer entries than there are
  // codes.
  for (int code = 0; code < 256; ++code) {
    wanted[cp437_to_unicode(static_cast<uint8_t>(code))].push_back(static_cast<uint8_t>(code));
  }
  Font font;
  std::size_t found = 0;
  std::string line;
  int number = 0;
  // The loop can stop before the end of the file, and lines after that point are neither read nor
  // checked.
  while (found < wanted.size() && std::getline(in, line)) {
    ++number;
    // A file with CRLF line ends would otherwise leave an odd character on the bitmap and fail it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    // The limit of eight digits also keeps 8 - colon below from wrapping round. Blank lines are
    // skipped but still counted, so the numbers in messages match the file.
    if (line.empty() || colon == std::string::npos || colon == 0 || colon > 8) {
      if (line.empty()) continue;
      return Error{"line " + std::to_string(number) + " is not a glyph (\"code:bitmap\")"};
    }
    // Padding to eight digits makes the count even and gives exactly the four bytes of a char32_t:
    // "0041" becomes "00000041", then 0x41.
    const auto cp_bytes = hex_bytes(std::string(8 - colon, '0') + line.substr(0, colon));
    if (!cp_bytes) return Error{"line " + std::to_string(number) + " has a bad code point"};
    char32_t cp = 0;
    for (uint8_t b : *cp_bytes) cp = (cp << 8) | b;
    const auto it = wanted.find(cp);
    // Skipped before the bitmap is decoded, so a bad bitmap for a character the font does not use
    // is no error.
    if (it == wanted.end()) continue;
    const auto bitmap = hex_bytes(std::string_view(line).substr(colon + 1));
    const auto glyph = bitmap ? glyph_of(*bitmap) : std::nullopt;
    if (!glyph) return Error{"line " + std::to_string(number) + " has a bad bitmap"};
    for (uint8_t code : it->second) font.glyphs[code] = *glyph;
    ++found;
    // An empty list marks the code point as served for the check below. The entry itself stays,
    // because the loop's bound is the size of the map.
    it->second.clear();
  }
  // The map has no order, so when several glyphs are missing, which one is named is arbitrary.
  for (const auto& [cp, codes] : wanted) {
    if (!codes.empty()) return Error{"it has no glyph for " + code_point_name(cp)};
  }
  return font;
}

Result<Font> load_unifont_hex(const char* path) {
  std::ifstream in(path);
  if (!in) return Error{std::string(path) + ": cannot be read (" + std::strerror(errno) + ")"};
  Result<Font> font = read_unifont_hex(in);
  if (!font) return Error{std::string(path) + ": " + font.error()};
  return font;
}

// Blinking flips every 16 frames and the cursor every 8, both starting on. At frame 20, 20 / 16 =
// 1 is odd, so blinking characters are hidden, while 20 / 8 = 2 is even, so the cursor shows.
Phase phase_at(std::chrono::nanoseconds since_start) {
  const auto frame = static_cast<long long>(
      std::floor(std::chrono::duration<double>(since_start).count() * kFrameRate));
  return Phase{(frame / 16) % 2 == 0, (frame / 8) % 2 == 0};
}

std::chrono::nanoseconds next_phase_change(std::chrono::nanoseconds since_start, bool blink_only) {
  const double frames = std::chrono::duration<double>(since_start).count() * kFrameRate;
  // Multiples of 16 are multiples of 8 too, so the shorter period catches both kinds of change.
  // From frame 20 the next change is frame 24, or frame 32 for blinking alone.
  const double period = blink_only ? 16 : 8;
  const double next = (std::floor(frames / period) + 1) * period;
  const auto at =
      std::chrono::nanoseconds(static_cast<long long>(std::ceil(next / kFrameRate * 1e9)));
  // The result is later than since_start even if rounding lands on it, so a wait built on it does
  // not end at once over and over.
  return std::max(at, since_start + std::chrono::nanoseconds(1));
}

void draw_cells(const Screen& screen, const Font& font, Phase phase, Cursor cursor,
                Picture& picture, CellRect region) {
  // A region reaching past the screen is cut to it, and an empty or reversed one draws nothing.
  region.top = std::clamp(region.top, 0, kRows);
  region.bottom = std::clamp(region.bottom, 0, kRows);
  region.left = std::clamp(region.left, 0, kCols);
  region.right = std::clamp(region.right, 0, kCols);
  for (int row = region.top; row < region.bottom; ++row) {
    for (int col = region.left; col < region.right; ++col) {
      const Cell cell = screen.at(row, col);
      // Bit 7 is the blink flag, which leaves three bits for the background. Attribute 0x9E is
      // background 1, foreground 14, blinking.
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
          // The glyph is not drawn on the cursor's lines, so the bar covers the character there
          // over the full cell width.
          continue;
        }
        const unsigned bits = glyph[y];
        for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80u >> x)) != 0 ? fg : bg;
        // A glyph has only eight bits a row. The ninth pixel copies the eighth for the codes that
        // repeat it, so their shapes meet the next cell, and is background for the others.
        out[8] = ninth && (bits & 1u) != 0 ? fg : bg;
      }
    }
  }
}

}  // namespace zt::vga
