// SPDX-License-Identifier: MIT
// The picture resampled onto the window.
#include "console/vga/scaler.h"

#include <algorithm>

namespace zt::vga {
namespace {

// The largest rectangle of shape `num`:`den` (width:height) in `width` x `height`, its sides
// rounded to the nearest pixel, centred.
Rect largest_of_shape(int width, int height, int num, int den) {
  int w = 0;
  int h = 0;
  if (static_cast<long long>(width) * den >= static_cast<long long>(height) * num) {
    h = height;
    w = std::min(width, static_cast<int>((2LL * height * num + den) / (2LL * den)));
  } else {
    w = width;
    h = std::min(height, static_cast<int>((2LL * width * den + num) / (2LL * num)));
  }
  return Rect{(width - w) / 2, (height - h) / 2, w, h};
}

Rect centred(int width, int height, int w, int h) {
  return Rect{(width - w) / 2, (height - h) / 2, w, h};
}

}  // namespace

Rect picture_rect(int width, int height, Aspect aspect) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (aspect == Aspect::Monitor) return largest_of_shape(width, height, 4, 3);
  const int whole = std::min(width / kWidth, height / kHeight);
  if (whole >= 1) return centred(width, height, kWidth * whole, kHeight * whole);
  return largest_of_shape(width, height, kWidth, kHeight);
}

Rect opening_size(int usable_w, int usable_h, Aspect aspect) {
  const auto fits = [&](int w, int h) { return w <= usable_w && h <= usable_h; };
  if (aspect == Aspect::Monitor) {
    if (fits(kOpenWidth, kOpenHeight)) return Rect{0, 0, kOpenWidth, kOpenHeight};
    if (fits(kShownWidth, kShownHeight)) return Rect{0, 0, kShownWidth, kShownHeight};
  } else {
    if (fits(2 * kWidth, 2 * kHeight)) return Rect{0, 0, 2 * kWidth, 2 * kHeight};
    if (fits(kWidth, kHeight)) return Rect{0, 0, kWidth, kHeight};
  }
  Rect r = picture_rect(std::max(usable_w, 1), std::max(usable_h, 1), aspect);
  r.w = std::max(r.w, 1);
  r.h = std::max(r.h, 1);
  return Rect{0, 0, r.w, r.h};
}

// Whole numbers throughout, so that every build resamples alike.
AxisMap::AxisMap(int from, int to, bool exact) : from_(from), to_(to) {
  first_.resize(to);
  count_.resize(to);
  offset_.resize(to);
  if (exact) {
    // The picture pixel under each window pixel's centre.
    for (int i = 0; i < to; ++i) {
      add(i, static_cast<int>((2LL * i + 1) * from / (2LL * to)), {static_cast<uint32_t>(from)});
    }
  } else if (to >= from) {
    stretch(from, to);
  } else {
    // Picture pixel s goes to the window pixel that holds its centre, (s + 1/2) * to / from;
    // as to < from, every window pixel holds one at least. Equal shares, the remainder of
    // `from` going to the first ones.
    int s = 0;
    std::vector<uint32_t> shares;
    for (int i = 0; i < to; ++i) {
      const int first = s;
      while (s < from && static_cast<int>((2LL * s + 1) * to / (2LL * from)) == i) ++s;
      const int n = std::max(s - first, 1);
      shares.assign(static_cast<std::size_t>(n), static_cast<uint32_t>(from / n));
      for (int k = 0; k < from % n; ++k) ++shares[static_cast<std::size_t>(k)];
      add(i, std::min(first, from - 1), shares);
    }
  }
  find_reach();
}

// Each picture pixel gets k = to / from whole window pixels of its own. The window pixels left
// over (to - k * from of them, fewer than the picture pixels) go one at a time between two
// picture pixels, wherever the picture pixels' true edges (at p * to / from) have drifted half a
// window pixel ahead of where the exact ones end: a pixel there is the picture pixel before it
// when three quarters of it lie over that one, else the even blend of the two. So a line is k or
// k + 1 window pixels, with at most one blended pixel at each edge, and no edge lies more than
// a window pixel from its true place. Positions are in units of 1/from of a window pixel.
void AxisMap::stretch(int from, int to) {
  const int k = to / from;
  const auto half = static_cast<uint32_t>(from / 2);
  const std::vector<uint32_t> whole{static_cast<uint32_t>(from)};
  const std::vector<uint32_t> even{half, static_cast<uint32_t>(from) - half};
  int x = 0;
  for (int p = 0; p < from; ++p) {
    for (int j = 0; j < k && x < to; ++j) add(x++, p, whole);
    const long long edge = static_cast<long long>(p + 1) * to;  // p's true end
    const long long ahead = edge - static_cast<long long>(x) * from;
    if (p + 1 == from) {
      while (x < to) add(x++, p, whole);  // the last picture pixel takes what is left
    } else if (2 * ahead >= from && x < to) {
      if (4 * ahead >= 3LL * from) {
        add(x++, p, whole);
      } else {
        add(x++, p, even);
      }
    }
  }
}

void AxisMap::add(int i, int first, const std::vector<uint32_t>& shares) {
  first_[i] = first;
  count_[i] = static_cast<int>(shares.size());
  offset_[i] = static_cast<int>(shares_.size());
  shares_.insert(shares_.end(), shares.begin(), shares.end());
}

void AxisMap::find_reach() {
  reach_lo_.assign(static_cast<std::size_t>(from_), to_);
  reach_hi_.assign(static_cast<std::size_t>(from_), 0);
  for (int i = 0; i < to_; ++i) {
    for (int s = first_[i]; s < first_[i] + count_[i]; ++s) {
      reach_lo_[s] = std::min(reach_lo_[s], i);
      reach_hi_[s] = std::max(reach_hi_[s], i + 1);
    }
  }
}

void AxisMap::reach(int a, int b, int& lo, int& hi) const {
  a = std::clamp(a, 0, from_);
  b = std::clamp(b, 0, from_);
  lo = to_;
  hi = 0;
  // A picture pixel that no window pixel takes (shrunk without blending) reaches nothing; the
  // ends of the range are found among those that do.
  for (int s = a; s < b; ++s) {
    lo = std::min(lo, reach_lo_[s]);
    hi = std::max(hi, reach_hi_[s]);
  }
  if (lo >= hi) lo = hi = 0;
}

namespace {

// One window pixel: the share-weighted average of the picture pixels it takes, rounded.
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

void scale_block(const Picture& picture, const AxisMap& xs, const AxisMap& ys, const Rect& block,
                 uint32_t* out, int pitch) {
  const int x0 = block.x;
  const int y0 = block.y;
  const int x1 = block.x + block.w;
  const int y1 = block.y + block.h;
  for (int y = y0; y < y1; ++y) {
    uint32_t* row = out + static_cast<std::ptrdiff_t>(y - y0) * pitch;
    if (ys.count(y) == 1) {
      // Most window pixels lie within one picture pixel: a copy.
      const uint32_t* src = &picture.pixels[static_cast<std::size_t>(ys.first(y)) * kWidth];
      for (int x = x0; x < x1; ++x) {
        row[x - x0] = xs.count(x) == 1 ? src[xs.first(x)] : blend(picture, xs, ys, x, y);
      }
      continue;
    }
    for (int x = x0; x < x1; ++x) row[x - x0] = blend(picture, xs, ys, x, y);
  }
}

Scaler::Scaler(int width, int height, Aspect aspect)
    : rect_(picture_rect(width, height, aspect)),
      xs_(kWidth, rect_.w, aspect == Aspect::Square),
      ys_(kHeight, rect_.h, aspect == Aspect::Square) {}

Rect Scaler::reach(CellRect cells) const {
  int x0 = 0;
  int x1 = 0;
  int y0 = 0;
  int y1 = 0;
  xs_.reach(cells.left * kCellWidth, cells.right * kCellWidth, x0, x1);
  ys_.reach(cells.top * kCellHeight, cells.bottom * kCellHeight, y0, y1);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

void Scaler::scale(const Picture& picture, const Rect& block, uint32_t* out, int pitch) const {
  scale_block(picture, xs_, ys_, block, out, pitch);
}

}  // namespace zt::vga
