// SPDX-License-Identifier: MIT
// The box toolkit: frame table, saved regions, dimming shadows and the four box openers.
#include "screen/box_func.h"

#include <array>

namespace zt {
namespace {

// How an opener grows its box.
enum class Growth { Explode, Middle, Raise, Drop };

// The pause between two frames: SPEED idle steps, none below 1.
void pause_frame(Console& console, int SPEED) {
  if (SPEED >= 1) console.pause_steps(SPEED);
}

// Explode: rows grow by one each way per frame and columns by the width-to-height quotient, so
// height and width reach the full box together. The columns are real numbers so that the
// fractions accumulate; their fractions are dropped when drawing.
void explode_frames(Console& console, const CellRect& box, int SPEED, const FrameStyle& how) {
  const auto [TOP, LEFT, BOTTOM, RIGHT] = box;
  const int SEED1 = (BOTTOM - TOP) / 2;
  const int SEED2 = (RIGHT - LEFT) / 2;
  int T = TOP + SEED1;
  int B = T;
  double L = LEFT + SEED2;
  double R = L;
  // The loop cannot start with SEED1 = 0 (T would equal TOP), so the quotient is safe.
  while (T > TOP && L > LEFT && B < BOTTOM && R < RIGHT) {
    console.frame({T, cell_coord(L), B, cell_coord(R)}, how);
    T = T - 1;
    L = L - static_cast<double>(SEED2) / SEED1;
    B = B + 1;
    R = R + static_cast<double>(SEED2) / SEED1;
    pause_frame(console, SPEED);
  }
  console.frame(box, how);
}

// Middle: full width from the start, growing a row up and a row down per frame.
void middle_frames(Console& console, const CellRect& box, int SPEED, const FrameStyle& how) {
  const int h = box.bottom - box.top;
  int T = static_cast<int>(box.top + h / 2.0);
  int B = T;
  while (T > box.top && B < box.bottom) {
    pause_frame(console, SPEED);
    console.frame({T, box.left, B, box.right}, how);
    T = T - 1;
    B = B + 1;
  }
  console.frame(box, how);
}

// Raise grows the box up from its bottom row, Drop down from its top row; the last frame drawn
// is the full box, so there is no closing frame.
void raise_frames(Console& console, const CellRect& box, int SPEED, const FrameStyle& how) {
  for (int T = box.bottom; T >= box.top; --T) {
    pause_frame(console, SPEED);
    console.frame({T, box.left, box.bottom, box.right}, how);
  }
}

void drop_frames(Console& console, const CellRect& box, int SPEED, const FrameStyle& how) {
  for (int B = box.top; B <= box.bottom; ++B) {
    pause_frame(console, SPEED);
    console.frame({box.top, box.left, B, box.right}, how);
  }
}

// A title argument (or a title colour after it) puts the title on the top border, centred on
// the box's middle column. An empty title writes nothing but still moves the output position.
void box_title(Console& console, const CellRect& box, const BoxStyle& style) {
  if (!style.BTITLE && !style.BCOLOR) return;
  if (style.BCOLOR) console.set_color(*style.BCOLOR);
  const std::string_view title = style.BTITLE.value_or(std::string_view{});
  const double LENSCR = (box.right - box.left) / 2.0 + box.left;
  console.say({box.top, cell_coord(LENSCR - static_cast<double>(title.size()) / 2.0)}, title);
}

// The course all four openers share; only the animation differs.
std::optional<ScreenImage> open_box(Console& console, Growth growth, const CellRect& box,
                                    const BoxStyle& style) {
  // The region is saved before anything is drawn, so the caller gets the screen as it was.
  std::optional<ScreenImage> RETSCR = BOXSCR(console, box);
  const std::string OLDCOLOR = console.color();
  // Without a frame string the console draws its plain single-line frame, which has no fill.
  const std::optional<std::string> BOXFRAME = GETBOX(style.BOXTYPE);
  const FrameStyle how = BOXFRAME ? FrameStyle::of(*BOXFRAME) : FrameStyle{};

  console.set_color(style.COLOR);
  console.set_cursor(false);

  switch (growth) {
    case Growth::Explode:
      explode_frames(console, box, style.SPEED, how);
      break;
    case Growth::Middle:
      middle_frames(console, box, style.SPEED, how);
      break;
    case Growth::Raise:
      raise_frames(console, box, style.SPEED, how);
      break;
    case Growth::Drop:
      drop_frames(console, box, style.SPEED, how);
      break;
  }

  if (style.SHADOW) BOXSHADOW(console, box);
  box_title(console, box, style);

  // The openers are the only routines that give the caller its colour back.
  console.set_color(OLDCOLOR);
  console.set_cursor(true);
  return RETSCR;
}

}  // namespace

std::optional<std::string> GETBOX(double BTYPE) {
  // Built afresh on every call, as the toolkit keeps nothing between calls.
  const std::array<std::string_view, 10> frames = {
      "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3\x20",  // B_SINGLE
      "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA\x20",  // B_DOUBLE
      "\xD6\xC4\xB7\xBA\xBD\xC4\xD3\xBA\x20",  // B_SINGLE_D
      "\xD5\xCD\xB8\xB3\xBE\xCD\xD4\xB3\x20",  // B_DOUBLE_S
      "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\x20",  // B_THICK
      "\xDA\xC4\xB7\xBA\xBC\xCD\xD4\xB3\x20",  // B_DOUBLE_BR
      "\xC9\xCD\xB8\xB3\xD9\xC4\xD3\xBA\x20",  // B_DOUBLE_TL
      "\x0E\x0E\x0E\x0E\x0E\x0E\x0E\x0E\x20",  // B_MUSIC
      "\x03\x03\x03\x03\x03\x03\x03\x03\x20",  // B_HEART
      "\x04\x04\x04\x04\x04\x04\x04\x04\x20",  // B_DIAMOND
  };
  for (int code = B_SINGLE; code <= B_DIAMOND; ++code) {
    if (BTYPE == code) return std::string(frames[code - 1]);
  }
  return std::nullopt;
}

std::optional<CellRect> box_save_rect(const CellRect& box) {
  // The edge tests use the fixed last row and column of the 80x25 screen.
  constexpr int kLastRow = 24;
  constexpr int kLastCol = 79;
  const auto [TOP, LEFT, BOTTOM, RIGHT] = box;
  if (TOP < 0 || LEFT < 0 || BOTTOM > kLastRow || RIGHT > kLastCol) return std::nullopt;
  return CellRect{TOP, LEFT, BOTTOM < kLastRow ? BOTTOM + 1 : BOTTOM,
                  RIGHT < kLastCol ? RIGHT + 1 : RIGHT};
}

std::optional<ScreenImage> BOXSCR(Console& console, const CellRect& box) {
  const std::optional<CellRect> rect = box_save_rect(box);
  if (!rect) return std::nullopt;
  return console.save(*rect);
}

bool BOXSHADOW(Console& console, const CellRect& box) {
  constexpr int kLastRow = 24;
  constexpr int kLastCol = 79;
  const auto [TOP, LEFT, BOTTOM, RIGHT] = box;
  // One save and one restore per strip: the characters stay, the attributes become 0x08.
  const auto dim = [&console](const CellRect& strip) {
    ScreenImage image = console.save(strip);
    for (std::size_t i = 1; i < image.size(); i += 2) image[i] = GREY_ON_BL[1];
    console.restore(strip, image);
  };
  // A box reaching above or left of the screen gets no shadow, like one reaching past its
  // bottom or right edge.
  if (TOP < 0 || LEFT < 0) return true;
  if (BOTTOM < kLastRow && RIGHT < kLastCol) {
    dim({BOTTOM + 1, LEFT + 1, BOTTOM + 1, RIGHT + 1});
    dim({TOP + 1, RIGHT + 1, BOTTOM + 1, RIGHT + 1});
  } else if (BOTTOM == kLastRow && RIGHT < kLastCol) {
    dim({TOP + 1, RIGHT + 1, BOTTOM, RIGHT + 1});
  } else if (BOTTOM < kLastRow && RIGHT == kLastCol) {
    dim({BOTTOM + 1, LEFT + 1, BOTTOM + 1, RIGHT});
  }
  return true;
}

std::optional<ScreenImage> EBOX(Console& console, const CellRect& box, const BoxStyle& style) {
  return open_box(console, Growth::Explode, box, style);
}

std::optional<ScreenImage> MBOX(Console& console, const CellRect& box, const BoxStyle& style) {
  return open_box(console, Growth::Middle, box, style);
}

std::optional<ScreenImage> PBOX(Console& console, const CellRect& box, const BoxStyle& style) {
  return open_box(console, Growth::Raise, box, style);
}

std::optional<ScreenImage> DBOX(Console& console, const CellRect& box, const BoxStyle& style) {
  return open_box(console, Growth::Drop, box, style);
}

}  // namespace zt
