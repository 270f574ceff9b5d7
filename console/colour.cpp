// SPDX-License-Identifier: MIT
// Colour specs: parsing one pair and applying a comma-separated spec of up to five pairs.
#include "console/colour.h"

#include <cstddef>

namespace zt {
namespace {

// Ordered as PairIndex; the constructor walks this table together with pairs_ and texts_, so all
// three must keep the same length.
constexpr std::array<std::string_view, 5> kStartTexts = {"W/N", "N/W", "N", "N", "N/W"};

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A pair text that holds nothing but blanks counts as left empty: it keeps its colours.
bool blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

// Colour letters OR their bits into `building`, and a slash hands that value over as the
// foreground. For "GR+/B", G and R make 2|4 = 6, the slash stores 6, B builds background 1, and
// the plus turns 6 into 14, so the attribute is 0x1E.
ColourPair parse_pair(std::string_view text) {
  ColourPair pair;
  uint8_t fg = 0;
  uint8_t building = 0;     // the colour being built, 0-15 (a number may carry the bright bit)
  bool background = false;  // a slash, I or X was seen: the background is being built
  bool bright = false;
  bool blink = false;
  bool underline = false;

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = upper(text[i]);
    switch (c) {
      case 'B':
        building = static_cast<uint8_t>(building | 1);
        break;
      case 'G':
        building = static_cast<uint8_t>(building | 2);
        break;
      case 'R':
        building = static_cast<uint8_t>(building | 4);
        break;
      case 'W':
        building = static_cast<uint8_t>(building | 7);
        break;
      case 'N':
        building = 0;
        break;
      case 'U':
        underline = true;
        break;
      case '+':
        bright = true;
        break;
      case '*':
        blink = true;
        break;
      case '/':
        // Each further slash overwrites the foreground: "R/G/B" ends as 2 on 1.
        fg = building;
        building = 0;
        background = true;
        break;
      case 'I':
        fg = 0;
        building = 7;
        background = true;
        break;
      case 'X':
        fg = 0;
        building = 0;
        background = true;
        break;
      default:
        if (c >= '0' && c <= '9') {
          unsigned n = 0;
          while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Reducing at each digit gives the same remainder as the whole number would, without
            // overflow: "23" becomes 7.
            n = (n * 10 + static_cast<unsigned>(text[i] - '0')) % 16;
            ++i;
          }
          // The inner loop stopped one past the last digit; without this step back, the outer ++i
          // would skip a character.
          --i;
          // A number replaces letters before it, while letters after it add bits: "R1" is 1, "1R"
          // is 5.
          building = static_cast<uint8_t>(n);
        }
        break;  // anything else is ignored
    }
  }

  if (background) {
    pair.fg = fg;
    pair.bg = static_cast<uint8_t>(building & 0x07);  // blink mode: a bright background shows dark
  } else {
    pair.fg = building;
    pair.bg = 0;
  }
  // Applied last, so a plus brightens the foreground wherever it stands, even after the slash.
  if (bright) pair.fg = static_cast<uint8_t>(pair.fg | 0x08);
  pair.fg = static_cast<uint8_t>(pair.fg & 0x0F);
  pair.blink = blink;
  pair.underline = underline;
  return pair;
}

ColourSpec::ColourSpec() {
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    texts_[i] = std::string(kStartTexts[i]);
    pairs_[i] = parse_pair(kStartTexts[i]);
  }
}

// Only a zero-length spec resets; one of blanks or bare commas changes nothing. Pieces after the
// fifth are ignored.
std::string ColourSpec::set(std::string_view spec) {
  std::string previous = text();
  if (spec.empty()) {
    *this = ColourSpec();
    return previous;
  }

  bool set_enhanced = false;
  bool set_unselected = false;
  std::size_t index = 0;
  std::size_t start = 0;
  while (index < pairs_.size()) {
    const std::size_t comma = spec.find(',', start);
    const std::string_view piece = spec.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (!blank(piece)) {
      pairs_[index] = parse_pair(piece);
      texts_[index] = std::string(piece);
      if (index == kEnhanced) set_enhanced = true;
      if (index == kUnselected) set_unselected = true;
    }
    ++index;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // The text is copied with the colours, so that text() names pair 5 explicitly and setting it
  // back does not trigger this copy.
  if (set_enhanced && !set_unselected) {
    pairs_[kUnselected] = pairs_[kEnhanced];
    texts_[kUnselected] = texts_[kEnhanced];
  }
  return previous;
}

// No stored text is ever blank, so the result has five filled pieces and replaces every pair when
// given to set().
std::string ColourSpec::text() const {
  std::string out;
  std::size_t length = texts_.size() - 1;  // the commas
  for (const std::string& t : texts_) length += t.size();
  out.reserve(length);
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (i > 0) out += ',';
    out += texts_[i];
  }
  return out;
}

}  // namespace zt
