// The picture resampled onto the window by a box filter.
#include "console/window/scaler.h"

#include <algorithm>

namespace zt::vga {

Rect picture_rect(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const int whole = std::min(width / kShownWidth, height / kShownHeight);
  int w = 0;
  int h = 0;
  if (whole >= 1) {
    w = kShownWidth * whole;
    h = kShownHeight * whole;
  } else if (width * 3 <= height * 4) {
    w = width;
    h = width * 3 / 4;
  } else {
    h = height;
    w = height * 4 / 3;
  }
  return Rect{(width - w) / 2, (height - h) / 2, w, h};
}

// Window pixel i covers [i*from, (i+1)*from) and picture pixel s covers [s*to, (s+1)*to),
// measured in units of 1/to of a picture pixel (which is 1/from of a window pixel); their
// overlap is picture pixel s's share of window pixel i, out of `from`. Whole numbers
// throughout, so every build resamples alike.
AxisMap::AxisMap(int from, int to) : from_(from), to_(to) {
  first_.resize(to);
  count_.resize(to);
  offset_.resize(to);
  for (int i = 0; i < to; ++i) {
    const long long lo = static_cast<long long>(i) * from;
    const long long hi = lo + from;
    const int s0 = static_cast<int>(lo / to);
    const int s1 = static_cast<int>((hi + to - 1) / to);  // one past the last
    first_[i] = s0;
    count_[i] = s1 - s0;
    offset_[i] = static_cast<int>(shares_.size());
    for (int s = s0; s < s1; ++s) {
      const long long a = std::max(lo, static_cast<long long>(s) * to);
      const long long b = std::min(hi, static_cast<long long>(s + 1) * to);
      shares_.push_back(static_cast<uint32_t>(b - a));
    }
  }
}

void AxisMap::reach(int a, int b, int& lo, int& hi) const {
  // Window pixel i reaches picture pixels [i*from/to, ((i+1)*from - 1)/to].
  lo = static_cast<int>(static_cast<long long>(a) * to_ / from_);
  hi = static_cast<int>((static_cast<long long>(b) * to_ + from_ - 1) / from_);
  lo = std::clamp(lo - 1, 0, to_);
  hi = std::clamp(hi + 1, 0, to_);
}

namespace {

// One window pixel: the share-weighted average of the picture pixels it covers, rounded.
uint32_t blend(const Picture& picture, const AxisMap& xs, const AxisMap& ys, int x, int y) {
  uint64_t r = 0;
  uint64_t g = 0;
  uint64_t b = 0;
  const int fx = xs.first(x);
  const int fy = ys.first(y);
  for (int j = 0; j < ys.count(y); ++j) {
    const uint64_t wy = ys.shares(y)[j];
    for (int i = 0; i < xs.count(x); ++i) {
      const uint64_t w = wy * xs.shares(x)[i];
      const uint32_t p = picture.at(fx + i, fy + j);
      r += w * ((p >> 16) & 0xFF);
      g += w * ((p >> 8) & 0xFF);
      b += w * (p & 0xFF);
    }
  }
  const uint64_t total = static_cast<uint64_t>(xs.from()) * ys.from();
  const auto channel = [&](uint64_t v) { return static_cast<uint32_t>((v + total / 2) / total); };
  return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

}  // namespace

void scale_block(const Picture& picture, const AxisMap& xs, const AxisMap& ys, int x0, int y0,
                 int x1, int y1, uint32_t* out, int pitch) {
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = out + static_cast<std::ptrdiff_t>(y - y0) * pitch;
    const bool one_row = ys.count(y) == 1;
    for (int x = x0; x < x1; ++x) {
      // Most window pixels lie within one picture pixel: a copy.
      row[x - x0] = one_row && xs.count(x) == 1 ? picture.at(xs.first(x), ys.first(y))
                                                : blend(picture, xs, ys, x, y);
    }
  }
}

}  // namespace zt::vga
