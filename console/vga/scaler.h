// SPDX-License-Identifier: MIT
// The 720x400 picture shown in a window of any size, and its pixels resampled to that size.
//
// At the 4:3 shape of a PC monitor (Aspect::Monitor) the picture fills the largest 4:3 area the
// window holds. Along an axis that it is stretched on by a factor f, each picture pixel gets the
// whole part of f in exact window pixels, and the window pixels left over go between two picture
// pixels, each an exact copy or an even blend of the two: a whole factor repeats every pixel,
// and no line ever has more than one blended pixel at an edge. Along an axis it is shrunk on, each
// picture pixel goes whole into the window pixel that holds its centre, and a window pixel is the
// average of the one or few picture pixels it holds: no line is lost, a line stays one window
// pixel thick, and wherever a window pixel holds one picture pixel it is that pixel, exactly.
//
// With the VGA's own square pixels (Aspect::Square) the picture is 720x400 times a whole
// number, every window pixel one picture pixel: only the palette's colours are shown. Below
// 720x400 each window pixel takes the picture pixel under its centre.
#pragma once

#include <cstdint>
#include <vector>

#include "console/vga/vga_text.h"

namespace zt::vga {

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const Rect&) const = default;
};

// The shape of the picture's pixels.
enum class Aspect : uint8_t {
  Monitor,  // the 4:3 monitor: 720x400 shown at 4:3
  Square,   // the VGA's pixels as they are: 720x400 times a whole number
};

// The picture at 4:3 with 400 lines a whole-number scale of 2: the size a window opens at
// where the display has room.
inline constexpr int kOpenHeight = 800;
inline constexpr int kOpenWidth = 1067;
// The smallest of the usual 4:3 sizes, the first size on a display too small for 800 lines.
inline constexpr int kShownWidth = 720;
inline constexpr int kShownHeight = 540;

// Where the picture goes in a window of `width` x `height` pixels, centred: the largest 4:3
// rectangle that fits (Monitor), or the largest whole multiple of 720x400, or below that the
// largest 9:5 rectangle (Square).
Rect picture_rect(int width, int height, Aspect aspect = Aspect::Monitor);

// The size a window opens at on a display whose usable area is `usable_w` x `usable_h` (less
// the window's frame): with Monitor, 800 picture lines (1067x800) where they fit, else 720x540,
// else the largest 4:3 size that fits; with Square, 1440x800 where it fits, else 720x400, else
// the largest 9:5 size.
Rect opening_size(int usable_w, int usable_h, Aspect aspect = Aspect::Monitor);

// The picture pixels a window pixel takes along one axis, with their shares of it.
class AxisMap {
 public:
  AxisMap() = default;
  // `from` picture pixels onto `to` window pixels; `exact`: each window pixel one picture
  // pixel (the one under its centre), never a blend.
  AxisMap(int from, int to, bool exact = false);
  int from() const { return from_; }
  int to() const { return to_; }
  // The first picture pixel window pixel `i` takes, how many it takes, and each one's share in
  // units of 1/from() (the shares of a window pixel add up to from()).
  int first(int i) const { return first_[i]; }
  int count(int i) const { return count_[i]; }
  const uint32_t* shares(int i) const { return &shares_[offset_[i]]; }
  // The window pixels [lo, hi) whose value picture pixels [a, b) take part in.
  void reach(int a, int b, int& lo, int& hi) const;

 private:
  void stretch(int from, int to);
  void add(int i, int first, const std::vector<uint32_t>& shares);
  void find_reach();

  int from_ = 0;
  int to_ = 0;
  std::vector<int> first_;
  std::vector<int> count_;
  std::vector<int> offset_;
  std::vector<uint32_t> shares_;
  std::vector<int> reach_lo_;  // for each picture pixel
  std::vector<int> reach_hi_;
};

// Resamples the window pixels of `block` (coordinates within the picture's rectangle) of the
// shown picture into `out`, `pitch` pixels a row, 0xRRGGBB a pixel, the block's top-left pixel
// first.
void scale_block(const Picture& picture, const AxisMap& xs, const AxisMap& ys, const Rect& block,
                 uint32_t* out, int pitch);

// The picture's place and resampling in a window of one size.
class Scaler {
 public:
  Scaler() = default;
  Scaler(int width, int height, Aspect aspect = Aspect::Monitor);
  // Where the picture is in the window.
  const Rect& rect() const { return rect_; }
  const AxisMap& xs() const { return xs_; }
  const AxisMap& ys() const { return ys_; }
  // The block of the picture's rectangle (its own coordinates) whose pixels the cells' pixels
  // take part in: what must be sent again when they change.
  Rect reach(CellRect cells) const;
  // Resamples `block` (the picture's rectangle's coordinates) into `out`, `pitch` pixels a row.
  void scale(const Picture& picture, const Rect& block, uint32_t* out, int pitch) const;

 private:
  Rect rect_;
  AxisMap xs_;
  AxisMap ys_;
};

}  // namespace zt::vga
