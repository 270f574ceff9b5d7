// SPDX-License-Identifier: MIT
// The console: positioned output on the cell screen, frames, screen images, buffered updates,
// the keyboard and the speaker.
#include "console/console.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace zt {
namespace {

// Coordinates far outside the screen are held within kCoordLimit, so that arithmetic on them
// stays in range.
int clamp_coord(long long v) {
  constexpr long long limit = kCoordLimit;
  return static_cast<int>(std::clamp(v, -limit, limit));
}

CellPos clamped(CellPos at) {
  return {clamp_coord(at.row), clamp_coord(at.col)};
}

// A rectangle with its corners in order and within kCoordLimit.
CellRect ordered(CellRect rect) {
  return CellRect{clamp_coord(rect.top), clamp_coord(rect.left), clamp_coord(rect.bottom),
                  clamp_coord(rect.right)}
      .ordered();
}

// Its intersection with the screen.
CellRect clipped(CellRect rc) {
  return CellRect{std::max(rc.top, 0), std::max(rc.left, 0), std::min(rc.bottom, kRows - 1),
                  std::min(rc.right, kCols - 1)};
}

bool empty(CellRect rc) {
  return rc.top > rc.bottom || rc.left > rc.right;
}

}  // namespace

Console::Console(Terminal& terminal, Speaker& speaker, Clock& clock)
    : terminal_(terminal), speaker_(speaker), clock_(clock), tick_origin_(clock.now()) {
  screen_.fill(Cell{' ', 0x07});
  attr_ = colours_.pair(kStandard).attribute();
}

// --- Colours ---

std::string Console::set_color(std::string_view spec) {
  std::string previous = colours_.set(spec);
  attr_ = colours_.pair(kStandard).attribute();
  return previous;
}

std::string Console::color() const {
  return colours_.text();
}

// --- Output ---

void Console::put(CellPos at, Cell cell) {
  if (at.row < 0 || at.row >= kRows || at.col < 0 || at.col >= kCols) return;
  screen_.at(at.row, at.col) = cell;
}

void Console::write_at(CellPos at, std::string_view text, uint8_t attr) {
  if (at.row < 0 || at.row >= kRows) return;
  // Only the part of the text that lands on columns 0-79 is written.
  const long long first = std::max(0LL, -static_cast<long long>(at.col));
  const long long last =
      std::min(static_cast<long long>(text.size()), static_cast<long long>(kCols) - at.col);
  for (long long i = first; i < last; ++i) {
    put({at.row, static_cast<int>(at.col + i)},
        Cell{static_cast<uint8_t>(text[static_cast<std::size_t>(i)]), attr});
  }
}

void Console::say(CellPos at, std::string_view text) {
  set_pos(at);
  write(text);
}

void Console::write(std::string_view text) {
  write_at({row_, col_}, text, attr_);
  col_ = clamp_coord(static_cast<long long>(col_) + static_cast<long long>(text.size()));
}

void Console::paint(CellPos at, std::string_view text, uint8_t attr) {
  write_at(clamped(at), text, attr);
}

void Console::set_pos(CellPos at) {
  const CellPos p = clamped(at);
  row_ = p.row;
  col_ = p.col;
}

void Console::clear_screen() {
  screen_.fill(Cell{' ', attr_});
  row_ = 0;
  col_ = 0;
}

void Console::clear(CellRect rect) {
  const CellRect rc = ordered(rect);
  const CellRect on = clipped(rc);
  for (int r = on.top; r <= on.bottom && on.left <= on.right; ++r) {
    std::fill(&screen_.at(r, on.left), &screen_.at(r, on.right) + 1, Cell{' ', attr_});
  }
  row_ = rc.top;
  col_ = rc.left;
}

void Console::frame(CellRect rect, const FrameStyle& style) {
  const std::string_view chars = style.chars();
  // Border places 0-7: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
  // A short string repeats its last character; the empty string draws blanks everywhere.
  auto border = [&](std::size_t place) -> uint8_t {
    if (chars.empty()) return ' ';
    return static_cast<uint8_t>(place < chars.size() ? chars[place] : chars.back());
  };
  const bool has_fill = chars.empty() || (chars.size() >= 9 && chars[8] != '\0');
  const uint8_t fill =
      chars.empty() ? uint8_t{' '} : (has_fill ? static_cast<uint8_t>(chars[8]) : uint8_t{' '});

  const CellRect rc = ordered(rect);
  const CellRect on = clipped(rc);
  const int h = rc.bottom - rc.top;
  const int w = rc.right - rc.left;
  // Row by row: the left place, the places between (drawn only where there is something to
  // draw), the right place; each cell on the screen is written once.
  struct RowGlyphs {
    uint8_t left;
    uint8_t between;
    uint8_t right;
    bool draw_between;
  };
  auto draw_row = [&](int r, const RowGlyphs& g) {
    if (on.left == rc.left) screen_.at(r, on.left) = Cell{g.left, attr_};
    if (g.draw_between) {
      const int to = std::min(on.right, rc.right - 1);
      for (int c = std::max(on.left, rc.left + 1); c <= to; ++c) {
        screen_.at(r, c) = Cell{g.between, attr_};
      }
    }
    if (on.right == rc.right) screen_.at(r, on.right) = Cell{g.right, attr_};
  };
  for (int r = on.top; r <= on.bottom && on.left <= on.right; ++r) {
    if (h == 0 || w == 0) {
      // One row high: the top edge on every cell; one column wide: the right edge.
      const uint8_t edge = border(h == 0 ? 1 : 3);
      for (int c = on.left; c <= on.right; ++c) screen_.at(r, c) = Cell{edge, attr_};
    } else if (r == rc.top) {
      draw_row(r, RowGlyphs{border(0), border(1), border(2), true});
    } else if (r == rc.bottom) {
      draw_row(r, RowGlyphs{border(6), border(5), border(4), true});
    } else {
      draw_row(r, RowGlyphs{border(7), fill, border(3), has_fill});
    }
  }
  row_ = clamp_coord(static_cast<long long>(rc.top) + 1);
  col_ = clamp_coord(static_cast<long long>(rc.left) + 1);
}

// The image holds the rectangle's cells that lie on the screen, row by row; restore lays an
// image over the same clipped rectangle, so a save and a restore of one rectangle round-trip
// at the screen's edges too.
ScreenImage Console::save(CellRect rect) const {
  const CellRect on = clipped(ordered(rect));
  ScreenImage image;
  if (empty(on)) return image;
  image.resize(static_cast<std::size_t>(on.bottom - on.top + 1) *
               static_cast<std::size_t>(on.right - on.left + 1) * 2);
  char* out = image.data();
  for (int r = on.top; r <= on.bottom; ++r) {
    for (int c = on.left; c <= on.right; ++c) {
      const Cell& cell = screen_.at(r, c);
      *out++ = static_cast<char>(cell.ch);
      *out++ = static_cast<char>(cell.attr);
    }
  }
  return image;
}

void Console::restore(CellRect rect, const ScreenImage& image) {
  const CellRect on = clipped(ordered(rect));
  if (empty(on)) return;
  std::size_t i = 0;
  for (int r = on.top; r <= on.bottom; ++r) {
    for (int c = on.left; c <= on.right; ++c) {
      if (i + 2 > image.size()) return;  // a short image restores what it has
      screen_.at(r, c) = Cell{static_cast<uint8_t>(image[i]), static_cast<uint8_t>(image[i + 1])};
      i += 2;
    }
  }
}

void Console::set_cursor(bool shown) {
  cursor_shown_ = shown;
}

void Console::begin_update() {
  ++update_depth_;
}

void Console::end_update() {
  if (update_depth_ == 0) return;
  if (--update_depth_ == 0) present();
}

int Console::suspend_updates() {
  const int depth = update_depth_;
  update_depth_ = 0;
  return depth;
}

void Console::resume_updates(int depth) {
  if (depth > 0) present();
  update_depth_ = depth;
}

void Console::set_mode() {
  screen_.fill(Cell{' ', 0x07});
  glyphs_.fill(0);
  row_ = 0;
  col_ = 0;
  terminal_.reset_mode();
  present();
}

void Console::set_glyph(uint8_t code, char32_t glyph) {
  glyphs_[code] = glyph;
}

void Console::set_glyph(uint8_t code, char32_t glyph, std::span<const uint8_t> bitmap) {
  glyphs_[code] = glyph;
  terminal_.load_glyph_bitmap(code, bitmap);
}

bool Console::glyphs_loadable() const {
  return terminal_.glyphs_loadable();
}

void Console::present() {
  if (in_update()) return;
  const Frame frame{screen_, std::clamp(row_, 0, kRows - 1), std::clamp(col_, 0, kCols - 1),
                    cursor_shown_, glyphs_};
  terminal_.present(frame);
}

// --- Keyboard ---

void Console::first_wait() {
  if (waited_) return;
  waited_ = true;
  speaker_.prepare();
}

void Console::check_interrupt() const {
  if (const int signo = pending_termination(); signo != 0) throw Interrupted{signo};
}

int Console::inkey() {
  present();
  pause_due_.reset();
  first_wait();
  // A loop that polls for a key must not spin: once a few polls in a row found nothing, each
  // further poll waits in the kernel for a short while (a key still ends that wait at once).
  const Millis timeout = empty_polls_ >= kFreePolls ? kPollWait : Millis{0};
  sequence_ended_ = true;
  const std::optional<int> k = terminal_.read_key(timeout);
  check_interrupt();
  empty_polls_ = k ? 0 : std::min(empty_polls_ + 1, kFreePolls);
  return k.value_or(0);
}

int Console::wait_key() {
  present();
  pause_due_.reset();
  first_wait();
  empty_polls_ = 0;
  sequence_ended_ = true;
  for (;;) {
    const std::optional<int> k = terminal_.read_key(std::nullopt);
    check_interrupt();
    if (k) return *k;
  }
}

void Console::clear_typeahead() {
  terminal_.discard_input();
}

int Console::key_wait() {
  row_ = std::clamp(row_ + 1, 0, kRows - 1);
  col_ = 0;
  const int k = wait_key();
  if (k >= 32 && k <= 126) {
    const char ch = static_cast<char>(k);
    write(std::string_view(&ch, 1));
  }
  return k;
}

// --- Speaker and time ---

void Console::tone(double hz, Ticks length) {
  present();
  pause_due_.reset();
  first_wait();
  int whole = 0;
  if (!std::isnan(hz)) whole = static_cast<int>(std::clamp(std::trunc(hz), -1e9, 1e9));
  // Tones start on a tick of the system clock, counted from the console's start.
  const auto elapsed = clock_.now() - tick_origin_;
  const auto done = elapsed.count() < 0 ? 0 : elapsed / kTick;
  clock_.sleep_until(tick_origin_ + (done + 1) * kTick);
  check_interrupt();
  if (length.count > 0) {
    if (sequence_ended_) speaker_.begin_sequence();
    sequence_ended_ = false;
    speaker_.play(whole, length.count * kTick);
    check_interrupt();
  }
}

void Console::pause_steps(int steps) {
  if (steps < 1) return;
  present();
  // A pause that follows another, with nothing but drawing between them, counts its idle steps
  // from the moment the one before was due to end, so that the time the drawing, the frame's
  // write and the wake-up took is not added to every frame of an animation: each frame stays
  // on the screen for its pause's steps. A pause after any other wait, or after drawing that
  // took longer than the pause itself, counts from now.
  const TimePoint now = clock_.now();
  const auto length = steps * kIdleStep;
  TimePoint from = now;
  if (pause_due_ && *pause_due_ <= now && now - *pause_due_ < length) from = *pause_due_;
  const TimePoint due = from + length;
  first_wait();  // within the pause: what the speaker does now does not lengthen it
  clock_.sleep_until(due);
  pause_due_ = due;
  check_interrupt();
}

// --- Routines ---

Console::Routine::Routine(Console& console, std::string_view name) : console_(console) {
  console_.routines_.emplace_back(name);
}

Console::Routine::~Routine() {
  console_.routines_.pop_back();
}

}  // namespace zt
