// The 720x400 picture shown at the 4:3 shape of a PC monitor in a window of any size: where it
// goes, and its pixels resampled to that size by a box filter (every window pixel the average of
// the picture pixels it covers), which is exact pixel repetition for a whole factor and keeps
// edges sharp, with at most one blended pixel between two picture pixels, for any other factor
// above one, and smooths when the window is smaller than the picture.
#pragma once

#include <cstdint>
#include <vector>

#include "console/window/vga_text.h"

namespace zt::vga {

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Rect&) const = default;
};

// The picture's 4:3 size at a whole scale.
inline constexpr int kShownWidth = 720;
inline constexpr int kShownHeight = 540;

// Where the picture goes in a window of `width` x `height` pixels, centred: the largest whole
// multiple of 720x540 that fits, or, in a window smaller than that, the largest 4:3 rectangle.
Rect picture_rect(int width, int height);

// The picture pixels a window pixel covers along one axis, with their shares of it.
class AxisMap {
 public:
  AxisMap() = default;
  // `from` picture pixels onto `to` window pixels.
  AxisMap(int from, int to);
  int from() const { return from_; }
  int to() const { return to_; }
  // The first picture pixel window pixel `i` covers, how many it covers, and each one's share
  // in units of 1/from() (the shares of a window pixel add up to from()).
  int first(int i) const { return first_[i]; }
  int count(int i) const { return count_[i]; }
  const uint32_t* shares(int i) const { return &shares_[offset_[i]]; }
  // The window pixels [lo, hi) that picture pixels [a, b) reach.
  void reach(int a, int b, int& lo, int& hi) const;

 private:
  int from_ = 0;
  int to_ = 0;
  std::vector<int> first_;
  std::vector<int> count_;
  std::vector<int> offset_;
  std::vector<uint32_t> shares_;
};

// Resamples the window pixels [x0, x1) x [y0, y1) of the shown picture (coordinates within the
// picture's rectangle) into `out`, `pitch` pixels a row, 0xRRGGBB a pixel, the block's top-left
// pixel first.
void scale_block(const Picture& picture, const AxisMap& xs, const AxisMap& ys, int x0, int y0,
                 int x1, int y1, uint32_t* out, int pitch);

}  // namespace zt::vga
