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
// fractions accumulate; the console drops them when drawing.
void explode_frames(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT, int SPEED,
                    const FrameArg& how) {
  const int SEED1 = (BOTTOM - TOP) / 2;
  const int SEED2 = (RIGHT - LEFT) / 2;
  int T = TOP + SEED1;
  int B = T;
  double L = LEFT + SEED2;
  double R = L;
  // The loop cannot start with SEED1 = 0 (T would equal TOP), so the quotient is safe.
  while (T > TOP && L > LEFT && B < BOTTOM && R < RIGHT) {
    console.frame(T, L, B, R, how);
    T = T - 1;
    L = L - static_cast<double>(SEED2) / SEED1;
    B = B + 1;
    R = R + static_cast<double>(SEED2) / SEED1;
    pause_frame(console, SPEED);
  }
  console.frame(TOP, LEFT, BOTTOM, RIGHT, how);
}

// Middle: full width from the start, growing a row up and a row down per frame.
void middle_frames(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT, int SPEED,
                   const FrameArg& how) {
  const int h = BOTTOM - TOP;
  int T = static_cast<int>(TOP + h / 2.0);
  int B = T;
  while (T > TOP && B < BOTTOM) {
    pause_frame(console, SPEED);
    console.frame(T, LEFT, B, RIGHT, how);
    T = T - 1;
    B = B + 1;
  }
  console.frame(TOP, LEFT, BOTTOM, RIGHT, how);
}

// Raise grows the box up from its bottom row, Drop down from its top row; the last frame drawn
// is the full box, so there is no closing frame.
void raise_frames(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT, int SPEED,
                  const FrameArg& how) {
  for (int T = BOTTOM; T >= TOP; --T) {
    pause_frame(console, SPEED);
    console.frame(T, LEFT, BOTTOM, RIGHT, how);
  }
}

void drop_frames(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT, int SPEED,
                 const FrameArg& how) {
  for (int B = TOP; B <= BOTTOM; ++B) {
    pause_frame(console, SPEED);
    console.frame(TOP, LEFT, B, RIGHT, how);
  }
}

// A title argument (or a title colour after it) puts the title on the top border, centred on
// the box's middle column. An empty title writes nothing but still moves the output position.
void box_title(Console& console, int TOP, int LEFT, int RIGHT,
               std::optional<std::string_view> BTITLE, std::optional<std::string_view> BCOLOR) {
  if (!BTITLE && !BCOLOR) return;
  if (BCOLOR) console.set_color(*BCOLOR);
  const std::string_view title = BTITLE.value_or(std::string_view{});
  const double LENSCR = (RIGHT - LEFT) / 2.0 + LEFT;
  console.say(TOP, LENSCR - static_cast<double>(title.size()) / 2.0, title);
}

// The course all four openers share; only the animation differs. It takes the openers' own ten
// arguments after the console and the growth, hence twelve parameters.
std::optional<ScreenImage> open_box(  // NOLINT(readability-function-size): the openers' arguments
    Console& console, Growth growth, int TOP, int LEFT, int BOTTOM, int RIGHT,
    std::string_view COLOR, int SPEED, double BOXTYPE, bool SHADOW,
    std::optional<std::string_view> BTITLE, std::optional<std::string_view> BCOLOR) {
  // The region is saved before anything is drawn, so the caller gets the screen as it was.
  std::optional<ScreenImage> RETSCR = BOXSCR(console, TOP, LEFT, BOTTOM, RIGHT);
  const std::string OLDCOLOR = console.color();
  // Without a frame string the console draws its plain single-line frame, which has no fill.
  const std::optional<std::string> BOXFRAME = GETBOX(BOXTYPE);
  const FrameArg how = BOXFRAME ? FrameArg{*BOXFRAME} : FrameArg{};

  console.set_color(COLOR);
  console.set_cursor(false);

  switch (growth) {
    case Growth::Explode:
      explode_frames(console, TOP, LEFT, BOTTOM, RIGHT, SPEED, how);
      break;
    case Growth::Middle:
      middle_frames(console, TOP, LEFT, BOTTOM, RIGHT, SPEED, how);
      break;
    case Growth::Raise:
      raise_frames(console, TOP, LEFT, BOTTOM, RIGHT, SPEED, how);
      break;
    case Growth::Drop:
      drop_frames(console, TOP, LEFT, BOTTOM, RIGHT, SPEED, how);
      break;
  }

  if (SHADOW) BOXSHADOW(console, TOP, LEFT, BOTTOM, RIGHT);
  box_title(console, TOP, LEFT, RIGHT, BTITLE, BCOLOR);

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

std::optional<CellRect> box_save_rect(int TOP, int LEFT, int BOTTOM, int RIGHT) {
  // The edge tests use the fixed last row and column of the 80x25 screen.
  constexpr int kLastRow = 24;
  constexpr int kLastCol = 79;
  if (TOP < 0 || LEFT < 0 || BOTTOM > kLastRow || RIGHT > kLastCol) return std::nullopt;
  return CellRect{TOP, LEFT, BOTTOM < kLastRow ? BOTTOM + 1 : BOTTOM,
                  RIGHT < kLastCol ? RIGHT + 1 : RIGHT};
}

std::optional<ScreenImage> BOXSCR(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT) {
  const std::optional<CellRect> rect = box_save_rect(TOP, LEFT, BOTTOM, RIGHT);
  if (!rect) return std::nullopt;
  return console.save(rect->top, rect->left, rect->bottom, rect->right);
}

bool BOXSHADOW(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT) {
  constexpr int kLastRow = 24;
  constexpr int kLastCol = 79;
  // One save and one restore per strip: the characters stay, the attributes become 0x08.
  const auto dim = [&console](int STOP, int SLEFT, int SBOTTOM, int SRIGHT) {
    ScreenImage image = console.save(STOP, SLEFT, SBOTTOM, SRIGHT);
    for (std::size_t i = 1; i < image.size(); i += 2) image[i] = GREY_ON_BL[1];
    console.restore(STOP, SLEFT, SBOTTOM, SRIGHT, image);
  };
  // A box reaching above or left of the screen gets no shadow, like one reaching past its
  // bottom or right edge.
  if (TOP < 0 || LEFT < 0) return true;
  if (BOTTOM < kLastRow && RIGHT < kLastCol) {
    dim(BOTTOM + 1, LEFT + 1, BOTTOM + 1, RIGHT + 1);
    dim(TOP + 1, RIGHT + 1, BOTTOM + 1, RIGHT + 1);
  } else if (BOTTOM == kLastRow && RIGHT < kLastCol) {
    dim(TOP + 1, RIGHT + 1, BOTTOM, RIGHT + 1);
  } else if (BOTTOM < kLastRow && RIGHT == kLastCol) {
    dim(BOTTOM + 1, LEFT + 1, BOTTOM + 1, RIGHT);
  }
  return true;
}

std::optional<ScreenImage> EBOX(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT,
                                std::string_view COLOR, int SPEED, double BOXTYPE, bool SHADOW,
                                std::optional<std::string_view> BTITLE,
                                std::optional<std::string_view> BCOLOR) {
  return open_box(console, Growth::Explode, TOP, LEFT, BOTTOM, RIGHT, COLOR, SPEED, BOXTYPE, SHADOW,
                  BTITLE, BCOLOR);
}

std::optional<ScreenImage> MBOX(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT,
                                std::string_view COLOR, int SPEED, double BOXTYPE, bool SHADOW,
                                std::optional<std::string_view> BTITLE,
                                std::optional<std::string_view> BCOLOR) {
  return open_box(console, Growth::Middle, TOP, LEFT, BOTTOM, RIGHT, COLOR, SPEED, BOXTYPE, SHADOW,
                  BTITLE, BCOLOR);
}

std::optional<ScreenImage> PBOX(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT,
                                std::string_view COLOR, int SPEED, double BOXTYPE, bool SHADOW,
                                std::optional<std::string_view> BTITLE,
                                std::optional<std::string_view> BCOLOR) {
  return open_box(console, Growth::Raise, TOP, LEFT, BOTTOM, RIGHT, COLOR, SPEED, BOXTYPE, SHADOW,
                  BTITLE, BCOLOR);
}

std::optional<ScreenImage> DBOX(Console& console, int TOP, int LEFT, int BOTTOM, int RIGHT,
                                std::string_view COLOR, int SPEED, double BOXTYPE, bool SHADOW,
                                std::optional<std::string_view> BTITLE,
                                std::optional<std::string_view> BCOLOR) {
  return open_box(console, Growth::Drop, TOP, LEFT, BOTTOM, RIGHT, COLOR, SPEED, BOXTYPE, SHADOW,
                  BTITLE, BCOLOR);
}

}  // namespace zt
