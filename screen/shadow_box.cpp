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

void SHADOW_BOX(Console& console, int top, int left, int bottom, int right,
                std::string_view background, std::string_view shadow_color,
                std::optional<std::string_view> border) {
  // "/b" works as well as "b": the doubled slash still leaves a black foreground.
  // Appended, not `"/" + std::string(...)`: GCC 12 at -O3 warns of an overlapping copy inside
  // that operator (-Wrestrict, a false positive of its inlining).
  std::string spec = "/";
  spec += background;
  console.set_color(spec);
  console.clear(top, left, bottom, right);

  if (border) {
    const std::string style = lower_case(*border);
    if (style == "single") {
      console.frame(top, left, bottom, right, FrameArg{1.0});
    } else if (style == "double") {
      console.frame(top, left, bottom, right, FrameArg{2.0});
    }
  }

  // The shadow colour is left current on purpose: callers set their own colour before writing.
  console.set_color(shadow_color);
  console.say(top, right + 1, std::string(1, kLowerHalf));
  for (int RIGHT_SIDE = top + 1; RIGHT_SIDE <= bottom; ++RIGHT_SIDE) {
    console.say(RIGHT_SIDE, right + 1, std::string(1, kFullBlock));
  }
  // right - left + 1 glyphs from left+1 cover the corner cell below the right-hand strip, and
  // leave the output position at (bottom+1, right+2).
  const int width = right - left + 1;
  console.say(bottom + 1, left + 1,
              std::string(width > 0 ? static_cast<std::size_t>(width) : 0, kUpperHalf));
}

}  // namespace zt
