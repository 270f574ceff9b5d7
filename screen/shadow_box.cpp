// SPDX-License-Identifier: MIT
// The panel primitive with its half-block drop shadow.
#include "screen/shadow_box.h"

#include <string>

namespace zt {
namespace {

constexpr char kLowerHalf = '\xDC';
constexpr char kFullBlock = '\xDB';
constexpr char kUpperHalf = '\xDF';

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

void SHADOW_BOX(Console& console, const CellRect& panel, const PanelStyle& style) {
  const auto [top, left, bottom, right] = panel;
  // "/b" works as well as "b": the doubled slash still leaves a black foreground.
  // Appended, not `"/" + std::string(...)`: GCC 12 at -O3 warns of an overlapping copy inside
  // that operator (-Wrestrict, a false positive of its inlining).
  std::string spec = "/";
  spec += style.background;
  console.set_color(spec);
  console.clear(panel);

  if (style.border) {
    const std::string border = lower_case(*style.border);
    if (border == "single") {
      console.frame(panel, FrameStyle::numbered(1));
    } else if (border == "double") {
      console.frame(panel, FrameStyle::numbered(2));
    }
  }

  // The shadow colour is left current on purpose: callers set their own colour before writing.
  console.set_color(style.shadow_color);
  console.say({top, right + 1}, std::string(1, kLowerHalf));
  for (int RIGHT_SIDE = top + 1; RIGHT_SIDE <= bottom; ++RIGHT_SIDE) {
    console.say({RIGHT_SIDE, right + 1}, std::string(1, kFullBlock));
  }
  // right - left + 1 glyphs from left+1 cover the corner cell below the right-hand strip, and
  // leave the output position at (bottom+1, right+2).
  const int width = right - left + 1;
  console.say({bottom + 1, left + 1},
              std::string(width > 0 ? static_cast<std::size_t>(width) : 0, kUpperHalf));
}

}  // namespace zt
