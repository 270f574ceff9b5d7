// SPDX-License-Identifier: MIT
// The picture's place in the window and its resampling: the largest 4:3 area, lines sharp at
// every size, exact repetition for whole factors, the palette only with square pixels, and the
// window pixels a changed block of the picture reaches (what a partial update sends) holding
// every pixel that changed.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "console/vga/scaler.h"

namespace zt::vga {
namespace {

// For each window size: where the picture goes, and along each axis how a one-pixel line of the
// picture shows (the exact window pixels it gets, and the blended ones at each edge), for
// every line position. Stretched by a factor f, a line gets at least the whole part of f in
// exact pixels and at most one blended pixel at each edge; shrunk, it stays one pixel thick.
struct LineShape {
  int min_exact;  // the fewest exact window pixels a line gets
  int max_exact;
  int max_blended_per_edge;
};

struct AxisShape {
  int exact = 1 << 30;
  int exact_max = 0;
  int blended_edge = 0;
  int total_max = 0;
};

// How each of the `from` lines of one axis shows through `map`.
AxisShape line_shapes(const AxisMap& map) {
  AxisShape shape;
  for (int line = 0; line < map.from(); ++line) {
    int lo = 0;
    int hi = 0;
    map.reach(line, line + 1, lo, hi);
    int exact = 0;
    int before = 0;
    int after = 0;
    for (int i = lo; i < hi; ++i) {
      bool takes = false;
      for (int k = 0; k < map.count(i); ++k) takes = takes || map.first(i) + k == line;
      if (!takes) continue;
      if (map.count(i) == 1) {
        ++exact;
      } else if (exact == 0) {
        ++before;
      } else {
        ++after;
      }
    }
    shape.exact = std::min(shape.exact, exact);
    shape.exact_max = std::max(shape.exact_max, exact);
    shape.blended_edge = std::max({shape.blended_edge, before, after});
    shape.total_max = std::max(shape.total_max, exact + before + after);
  }
  return shape;
}

TEST(Scaler, EachWindowSizeShowsLinesSharpAtTheLargestFourByThree) {
  struct Case {
    int w, h;
    Rect rect;
    LineShape columns;  // vertical lines: along x
    LineShape rows;     // horizontal lines: along y
  };
  const Case cases[] = {
      // 400 lines at 1.35: one exact row, or two, and at most one blended at each edge.
      {720, 540, {0, 0, 720, 540}, {1, 1, 0}, {1, 2, 1}},
      // The size the window opens at: rows exactly twice, 1.48 across.
      {1067, 800, {0, 0, 1067, 800}, {1, 2, 1}, {2, 2, 0}},
      // One pixel short of 1440x1080: still the largest 4:3, not a drop to 720x540.
      {1440, 1079, {0, 0, 1439, 1079}, {1, 2, 1}, {2, 3, 1}},
      {1920, 1080, {240, 0, 1440, 1080}, {2, 2, 0}, {2, 3, 1}},
      {2560, 1440, {320, 0, 1920, 1440}, {2, 3, 1}, {3, 4, 1}},
      // Below 720x540: shrunk on both axes, every line one pixel, exact where it is alone.
      {500, 301, {49, 0, 401, 301}, {0, 1, 1}, {0, 1, 1}},
      {700, 900, {0, 187, 700, 525}, {0, 1, 1}, {1, 2, 1}},
  };

  for (const Case& c : cases) {
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    SCOPED_TRACE(size);
    const Scaler scaler(c.w, c.h);
    ASSERT_EQ(scaler.rect(), c.rect);
    for (const auto& [map, want, what] : {std::tuple{&scaler.xs(), c.columns, "columns"},
                                          std::tuple{&scaler.ys(), c.rows, "rows"}}) {
      SCOPED_TRACE(what);
      const AxisShape got = line_shapes(*map);
      EXPECT_EQ(got.exact, want.min_exact);
      EXPECT_EQ(got.exact_max, want.max_exact);
      EXPECT_LE(got.blended_edge, want.max_blended_per_edge);
      // The whole part of the factor in exact pixels; shrunk, one window pixel a line.
      EXPECT_GE(got.exact, map->to() / map->from());
      if (map->to() < map->from()) {
        EXPECT_EQ(got.total_max, 1);
      }
    }
  }
}

// Whatever the window's size, the picture fills the largest 4:3 area it holds.
TEST(Scaler, ThePictureIsTheLargestFourByThreeThatFits) {
  for (int w = 160; w <= 2600; w += 37) {
    for (int h = 120; h <= 1700; h += 41) {
      const Rect r = picture_rect(w, h);
      ASSERT_TRUE(r.w == w || r.h == h) << w << "x" << h;
      ASSERT_LE(r.w, w);
      ASSERT_LE(r.h, h);
      // 4:3 to the nearest pixel.
      ASSERT_LE(std::abs(r.w * 3 - r.h * 4), 3) << w << "x" << h;
      ASSERT_EQ(r.x, (w - r.w) / 2);
      ASSERT_EQ(r.y, (h - r.h) / 2);
    }
  }
}

// The VGA's own pixels: whole multiples of 720x400 only, each window pixel one picture pixel,
// so only the 16 palette colours appear.
TEST(Scaler, SquarePixelsAreWholeScalesOfThePaletteOnly) {
  Picture p;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      p.at(x, y) = kPalette[static_cast<std::size_t>((x / 3 + y) % 16)];
  }
  struct Case {
    int w, h;
    Rect rect;
  };
  const Case cases[] = {
      {720, 540, {0, 70, 720, 400}},        {1067, 800, {173, 200, 720, 400}},
      {1440, 800, {0, 0, 1440, 800}},       {1920, 1080, {240, 140, 1440, 800}},
      {2560, 1440, {200, 120, 2160, 1200}}, {500, 301, {0, 11, 500, 278}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Scaler scaler(c.w, c.h, Aspect::Square);
    ASSERT_EQ(scaler.rect(), c.rect);
    std::vector<uint32_t> out(std::size_t(c.rect.w) * c.rect.h);
    scaler.scale(p, Rect{0, 0, c.rect.w, c.rect.h}, out.data(), c.rect.w);
    for (uint32_t v : out) {
      ASSERT_NE(std::find(kPalette.begin(), kPalette.end(), v), kPalette.end()) << std::hex << v;
    }
    const int k = c.rect.w / kWidth;
    if (k >= 1) {
      for (int y = 0; y < c.rect.h; y += 7) {
        for (int x = 0; x < c.rect.w; x += 5) {
          ASSERT_EQ(out[std::size_t(y) * c.rect.w + x], p.at(x / k, y / k)) << x << ", " << y;
        }
      }
    }
  }
}

TEST(Scaler, TheWindowOpensWhereLinesAreExact) {
  struct Case {
    int usable_w, usable_h;
    Aspect aspect;
    int w, h;
  };
  const Case cases[] = {
      {1280, 960, Aspect::Monitor, 1067, 800}, {3840, 2100, Aspect::Monitor, 1067, 800},
      {1366, 700, Aspect::Monitor, 720, 540},  {1024, 700, Aspect::Monitor, 720, 540},
      {640, 480, Aspect::Monitor, 640, 480},   {1920, 1000, Aspect::Square, 1440, 800},
      {1366, 700, Aspect::Square, 720, 400},   {600, 400, Aspect::Square, 600, 333},
  };
  for (const Case& c : cases) {
    const Rect r = opening_size(c.usable_w, c.usable_h, c.aspect);
    EXPECT_EQ(std::make_pair(r.w, r.h), std::make_pair(c.w, c.h))
        << c.usable_w << "x" << c.usable_h;
  }
}

TEST(AxisMap, SharesAddUpAndCoverThePictureInOrder) {
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{
           {720, 720}, {720, 1440}, {400, 540}, {400, 1080}, {400, 300}, {720, 400}, {400, 1}}) {
    SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
    const AxisMap m(from, to);
    uint64_t total = 0;
    for (int i = 0; i < to; ++i) {
      uint32_t sum = 0;
      for (int k = 0; k < m.count(i); ++k) sum += m.shares(i)[k];
      ASSERT_EQ(sum, static_cast<uint32_t>(from)) << i;
      total += sum;
      ASSERT_GE(m.first(i), 0);
      ASSERT_LE(m.first(i) + m.count(i), from);
      // Upscaled, a window pixel lies over at most two picture pixels.
      if (to >= from) {
        ASSERT_LE(m.count(i), 2) << i;
      }
    }
    EXPECT_EQ(total, static_cast<uint64_t>(from) * to);
    EXPECT_EQ(m.first(0), 0);
    EXPECT_EQ(m.first(to - 1) + m.count(to - 1), from);
  }
}

Picture random_picture(unsigned seed) {
  std::mt19937 rng(seed);
  Picture p;
  for (auto& px : p.pixels) px = rng() & 0xFFFFFF;
  return p;
}

std::vector<uint32_t> scaled(const Picture& p, const Rect& r) {
  std::vector<uint32_t> out(std::size_t(r.w) * r.h);
  scale_block(p, AxisMap(kWidth, r.w), AxisMap(kHeight, r.h), Rect{0, 0, r.w, r.h}, out.data(),
              r.w);
  return out;
}

TEST(ScaleBlock, AWholeFactorRepeatsEachPixel) {
  const Picture p = random_picture(1);
  const std::vector<uint32_t> out = scaled(p, Rect{0, 0, 1440, 1200});  // 2x by 3x
  for (int y = 0; y < 1200; ++y) {
    for (int x = 0; x < 1440; ++x) {
      ASSERT_EQ(out[std::size_t(y) * 1440 + x], p.at(x / 2, y / 3)) << x << ", " << y;
    }
  }
}

TEST(ScaleBlock, TheFourByThreeStretchKeepsRowsSharp) {
  // Rows of alternating black and white: at 400 -> 540 every window row is one picture row's
  // colour, or a blend of two neighbouring rows.
  Picture p;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) p.at(x, y) = (y % 2) != 0 ? 0xFFFFFF : 0;
  }
  const std::vector<uint32_t> out = scaled(p, Rect{0, 0, 720, 540});
  int pure = 0;
  for (int y = 0; y < 540; ++y) {
    const uint32_t v = out[std::size_t(y) * 720];
    const AxisMap m(400, 540);
    if (m.count(y) == 1) {
      ASSERT_EQ(v, p.at(0, m.first(y))) << y;
      ++pure;
    } else {
      const uint32_t grey = v & 0xFF;
      ASSERT_EQ(v, grey * 0x010101u) << y;
    }
    for (int x = 1; x < 720; ++x) ASSERT_EQ(out[std::size_t(y) * 720 + x], v);
  }
  EXPECT_GE(pure, 540 - 400);  // at most one blended row between two picture rows
}

TEST(ScaleBlock, AnEvenColourStaysEvenAtAnySize) {
  Picture p;
  p.pixels.assign(p.pixels.size(), 0xAA5500);
  for (const Rect r : {Rect{0, 0, 400, 300}, Rect{0, 0, 733, 550}, Rect{0, 0, 2160, 1620}}) {
    for (uint32_t v : scaled(p, r)) ASSERT_EQ(v, 0xAA5500u) << r.w << "x" << r.h;
  }
}

// What a partial update relies on: after a block of cells changes, the window pixels that
// reach() names for it are the only ones whose value changes.
TEST(ScaleBlock, ReachHoldsEveryWindowPixelAChangeTouches) {
  for (const Rect r : {Rect{0, 0, 720, 540}, Rect{0, 0, 1440, 1080}, Rect{0, 0, 400, 300},
                       Rect{0, 0, 1111, 833}}) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
    const Picture before = random_picture(2);
    Picture after = before;
    const CellRect cells{7, 13, 9, 20};
    const int px0 = cells.left * kCellWidth;
    const int px1 = cells.right * kCellWidth;
    const int py0 = cells.top * kCellHeight;
    const int py1 = cells.bottom * kCellHeight;
    for (int y = py0; y < py1; ++y) {
      for (int x = px0; x < px1; ++x) after.at(x, y) ^= 0xFFFFFF;
    }
    const AxisMap xs(kWidth, r.w);
    const AxisMap ys(kHeight, r.h);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    xs.reach(px0, px1, x0, x1);
    ys.reach(py0, py1, y0, y1);
    const std::vector<uint32_t> a = scaled(before, r);
    const std::vector<uint32_t> b = scaled(after, r);
    for (int y = 0; y < r.h; ++y) {
      for (int x = 0; x < r.w; ++x) {
        const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
        if (!inside) {
          ASSERT_EQ(a[std::size_t(y) * r.w + x], b[std::size_t(y) * r.w + x]) << x << ", " << y;
        }
      }
    }
    // And a block scaled on its own is what the whole picture has there.
    std::vector<uint32_t> block(std::size_t(x1 - x0) * (y1 - y0));
    scale_block(after, xs, ys, Rect{x0, y0, x1 - x0, y1 - y0}, block.data(), x1 - x0);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        ASSERT_EQ(block[std::size_t(y - y0) * (x1 - x0) + (x - x0)], b[std::size_t(y) * r.w + x]);
      }
    }
  }
}

}  // namespace
}  // namespace zt::vga
