// The picture's place in the window and its resampling: whole multiples of 720x540 where they
// fit, the 4:3 shape always, exact repetition for whole factors, sharp edges above one, every
// window pixel an average of the picture pixels it covers, and the window pixels a changed
// block of the picture reaches (what a partial update sends) holding every pixel that changed.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/window/scaler.h"

namespace zt::vga {
namespace {

TEST(PictureRect, WholeMultiplesWhenTheyFitElseTheLargestFourByThree) {
  struct Case {
    int w, h;
    Rect want;
  };
  const Case cases[] = {
      {720, 540, {0, 0, 720, 540}},
      {800, 600, {40, 30, 720, 540}},
      {1439, 1079, {359, 269, 720, 540}},
      {1440, 1080, {0, 0, 1440, 1080}},
      {1920, 1080, {240, 0, 1440, 1080}},
      {3840, 2160, {480, 0, 2880, 2160}},
      {640, 480, {0, 0, 640, 480}},
      {500, 300, {50, 0, 400, 300}},
      {700, 900, {0, 187, 700, 525}},
      {719, 1000, {0, 230, 719, 539}},
      {0, 0, {0, 0, 0, 0}},
      {1, 1, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(picture_rect(c.w, c.h), c.want) << c.w << "x" << c.h;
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
  scale_block(p, AxisMap(kWidth, r.w), AxisMap(kHeight, r.h), 0, 0, r.w, r.h, out.data(), r.w);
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
    scale_block(after, xs, ys, x0, y0, x1, y1, block.data(), x1 - x0);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        ASSERT_EQ(block[std::size_t(y - y0) * (x1 - x0) + (x - x0)], b[std::size_t(y) * r.w + x]);
      }
    }
  }
}

}  // namespace
}  // namespace zt::vga
