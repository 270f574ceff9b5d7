// SPDX-License-Identifier: MIT
// Colour specs: the five colour pairs of the console and the text grammar that sets them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zt {

// One colour pair. `fg` is 0-15 (bit 3 bright), `bg` is 0-7: the screen stays in blink mode,
// so a bright background shows as its dark counterpart.
struct ColourPair {
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool blink = false;
  bool underline = false;

  // The PC text attribute byte: fg in bits 0-3, bg in bits 4-6, blink in bit 7.
  uint8_t attribute() const {
    return static_cast<uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0));
  }
  bool operator==(const ColourPair&) const = default;
};

// Parses one pair ("GR+/R", "n+", "/b", "w+/gr"...). Never fails: unknown characters are ignored.
ColourPair parse_pair(std::string_view text);

// The console's five pairs: standard, enhanced, border, background, unselected.
enum PairIndex : int {
  kStandard = 0,
  kEnhanced = 1,
  kBorder = 2,
  kBackground = 3,
  kUnselected = 4
};

class ColourSpec {
 public:
  // The start-up state, "W/N,N/W,N,N,N/W".
  ColourSpec();

  // Applies a spec and returns the previous one as text. The empty spec restores the start-up
  // state; a left-out or empty pair keeps its colours; pair 2 without pair 5 copies into 5.
  std::string set(std::string_view spec);

  // The current spec as text, in a form that `set` takes back unchanged.
  std::string text() const;

  const ColourPair& pair(int index) const { return pairs_[index]; }

 private:
  std::array<ColourPair, 5> pairs_;
  std::array<std::string, 5> texts_;
};

}  // namespace zt
