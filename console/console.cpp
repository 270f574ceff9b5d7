// The console: positioned output on the cell screen, frames, screen images, buffered updates,
// the keyboard, the light-bar menu and the speaker. The default error handler is in alert.cpp.
#include "console/console.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace zt {
namespace {

// Screen coordinates far outside the screen behave like any other off-screen position; clamping
// them keeps the arithmetic in range (NaN counts as 0).
constexpr double kCoordLimit = 1'000'000.0;

int to_coord(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -kCoordLimit, kCoordLimit));
}

int clamp_coord(long long v) {
  constexpr long long limit = static_cast<long long>(kCoordLimit);
  return static_cast<int>(std::clamp(v, -limit, limit));
}

// A rectangle with its corners in order, and its intersection with the screen.
struct Rect {
  int top, left, bottom, right;

  static Rect ordered(double t, double l, double b, double r) {
    Rect rc{to_coord(t), to_coord(l), to_coord(b), to_coord(r)};
    if (rc.top > rc.bottom) std::swap(rc.top, rc.bottom);
    if (rc.left > rc.right) std::swap(rc.left, rc.right);
    return rc;
  }
  Rect clipped() const {
    return Rect{std::max(top, 0), std::max(left, 0), std::min(bottom, kRows - 1),
                std::min(right, kCols - 1)};
  }
  bool empty() const { return top > bottom || left > right; }
};

uint8_t upper(uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c;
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

void Console::put(int row, int col, uint8_t ch, uint8_t attr) {
  if (row < 0 || row >= kRows || col < 0 || col >= kCols) return;
  screen_.at(row, col) = Cell{ch, attr};
}

void Console::write_at(int row, int col, std::string_view text, uint8_t attr) {
  if (row < 0 || row >= kRows) return;
  // Only the part of the text that lands on columns 0-79 is written.
  const long long first = std::max(0LL, -static_cast<long long>(col));
  const long long last =
      std::min(static_cast<long long>(text.size()), static_cast<long long>(kCols) - col);
  for (long long i = first; i < last; ++i) {
    put(row, static_cast<int>(col + i), static_cast<uint8_t>(text[static_cast<std::size_t>(i)]),
        attr);
  }
}

void Console::say(double row, double col, std::string_view text) {
  set_pos(row, col);
  write(text);
}

void Console::write(std::string_view text) {
  write_at(row_, col_, text, attr_);
  col_ = clamp_coord(static_cast<long long>(col_) + static_cast<long long>(text.size()));
}

void Console::set_pos(double row, double col) {
  row_ = to_coord(row);
  col_ = to_coord(col);
}

void Console::clear_screen() {
  screen_.fill(Cell{' ', attr_});
  row_ = 0;
  col_ = 0;
}

void Console::clear(double top, double left, double bottom, double right) {
  const Rect rc = Rect::ordered(top, left, bottom, right);
  const Rect on = rc.clipped();
  for (int r = on.top; r <= on.bottom; ++r)
    for (int c = on.left; c <= on.right; ++c) put(r, c, ' ', attr_);
  row_ = rc.top;
  col_ = rc.left;
}

void Console::frame(double top, double left, double bottom, double right, const FrameArg& how) {
  std::string_view chars = kSingleFrame;
  if (const auto* s = std::get_if<std::string>(&how)) {
    chars = *s;
  } else if (const auto* n = std::get_if<double>(&how)) {
    if (to_coord(*n) == 2) chars = kDoubleFrame;
  }
  // Border places 0-7: top-left, top, top-right, right, bottom-right, bottom, bottom-left, left.
  // A short string repeats its last character; the empty string draws blanks everywhere.
  auto border = [&](std::size_t place) -> uint8_t {
    if (chars.empty()) return ' ';
    return static_cast<uint8_t>(place < chars.size() ? chars[place] : chars.back());
  };
  const bool has_fill = chars.empty() || (chars.size() >= 9 && chars[8] != '\0');
  const uint8_t fill =
      chars.empty() ? uint8_t{' '} : (has_fill ? static_cast<uint8_t>(chars[8]) : uint8_t{' '});

  const Rect rc = Rect::ordered(top, left, bottom, right);
  const Rect on = rc.clipped();
  const int h = rc.bottom - rc.top;
  const int w = rc.right - rc.left;
  for (int r = on.top; r <= on.bottom; ++r) {
    for (int c = on.left; c <= on.right; ++c) {
      if (h == 0) {
        put(r, c, border(1), attr_);
      } else if (w == 0) {
        put(r, c, border(3), attr_);
      } else {
        const bool t = r == rc.top, b = r == rc.bottom, l = c == rc.left, rt = c == rc.right;
        if (t && l)
          put(r, c, border(0), attr_);
        else if (t && rt)
          put(r, c, border(2), attr_);
        else if (b && rt)
          put(r, c, border(4), attr_);
        else if (b && l)
          put(r, c, border(6), attr_);
        else if (t)
          put(r, c, border(1), attr_);
        else if (b)
          put(r, c, border(5), attr_);
        else if (rt)
          put(r, c, border(3), attr_);
        else if (l)
          put(r, c, border(7), attr_);
        else if (has_fill)
          put(r, c, fill, attr_);
      }
    }
  }
  row_ = clamp_coord(static_cast<long long>(rc.top) + 1);
  col_ = clamp_coord(static_cast<long long>(rc.left) + 1);
}

// The image holds the rectangle's cells that lie on the screen, row by row; restore lays an
// image over the same clipped rectangle, so a save and a restore of one rectangle round-trip
// at the screen's edges too.
ScreenImage Console::save(double top, double left, double bottom, double right) const {
  const Rect on = Rect::ordered(top, left, bottom, right).clipped();
  ScreenImage image;
  if (on.empty()) return image;
  image.reserve(static_cast<std::size_t>(on.bottom - on.top + 1) *
                static_cast<std::size_t>(on.right - on.left + 1) * 2);
  for (int r = on.top; r <= on.bottom; ++r) {
    for (int c = on.left; c <= on.right; ++c) {
      const Cell& cell = screen_.at(r, c);
      image += static_cast<char>(cell.ch);
      image += static_cast<char>(cell.attr);
    }
  }
  return image;
}

void Console::restore(double top, double left, double bottom, double right,
                      const ScreenImage& image) {
  const Rect on = Rect::ordered(top, left, bottom, right).clipped();
  if (on.empty()) return;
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

// --- Light-bar menu ---

void Console::prompt(double row, double col, std::string_view text) {
  Prompt p{to_coord(row), to_coord(col), std::string(text)};
  write_at(p.row, p.col, p.text, colours_.pair(kStandard).attribute());
  row_ = p.row;
  col_ = clamp_coord(static_cast<long long>(p.col) + static_cast<long long>(text.size()));
  prompts_.push_back(std::move(p));
}

namespace {

// The prompt (from 1) a key moves the light bar to from prompt `current` of `n`: Up and Left go
// back, Down and Right forward, round to the other end when `wrap`; Home and End go to the first
// and last. Any other key leaves it at `current`.
int menu_move(int k, int current, int n, bool wrap) {
  switch (k) {
    case key::kUp:
    case key::kLeft:
      if (current > 1) return current - 1;
      return wrap ? n : current;
    case key::kDown:
    case key::kRight:
      if (current < n) return current + 1;
      return wrap ? 1 : current;
    case key::kHome:
      return 1;
    case key::kEnd:
      return n;
    default:
      return current;
  }
}

// The first prompt (from 1) whose first non-blank character is the key's, ignoring case; 0 when
// there is none or the key carries no character.
int menu_hot_key(const auto& prompts, int k) {
  if (!key::is_character(k)) return 0;
  const uint8_t wanted = upper(static_cast<uint8_t>(k));
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    const std::string& text = prompts[i].text;
    const std::size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos && upper(static_cast<uint8_t>(text[first])) == wanted) {
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

// The prompt (from 1) on whose text a pointer key lands; 0 when none or no pointer key.
int menu_tapped(const auto& prompts, int k) {
  if (!key::is_pointer(k)) return 0;
  const int row = key::pointer_row(k);
  const int col = key::pointer_col(k);
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    const auto& p = prompts[i];
    if (p.row == row && col >= p.col && col < p.col + static_cast<int>(p.text.size())) {
      return static_cast<int>(i + 1);
    }
  }
  return 0;
}

}  // namespace

int Console::menu_to(int& selection) {
  if (prompts_.empty()) {
    selection = 0;
    return 0;
  }

  // Whatever way the menu ends (a choice, Esc, or an exception from a wait), its prompts are
  // forgotten and the cursor is put back as it was.
  struct Cleanup {
    Console& c;
    bool cursor;
    ~Cleanup() {
      c.prompts_.clear();
      c.cursor_shown_ = cursor;
      c.row_ = 23;
      c.col_ = 0;
    }
  } cleanup{*this, cursor_shown_};
  cursor_shown_ = false;

  const std::vector<Prompt> prompts = prompts_;
  const int n = static_cast<int>(prompts.size());
  int current = (selection >= 1 && selection <= n) ? selection : 1;
  auto draw = [&](int index, PairIndex pair) {
    const Prompt& p = prompts[static_cast<std::size_t>(index - 1)];
    write_at(p.row, p.col, p.text, colours_.pair(pair).attribute());
  };
  auto move_to = [&](int index) {
    if (index == current) return;
    draw(current, kStandard);
    current = index;
    draw(current, kEnhanced);
  };
  draw(current, kEnhanced);

  int result = -1;
  while (result < 0) {
    const int k = wait_key();
    switch (k) {
      case key::kEnter:
      case key::kPgUp:
      case key::kPgDn:
        result = current;
        break;
      case key::kEsc:
        result = 0;
        break;
      default:
        if (const int hot = menu_hot_key(prompts, k); hot > 0) {
          move_to(hot);
          result = hot;
        } else if (const int tapped = menu_tapped(prompts, k); tapped > 0) {
          // The first tap moves the light bar there, a tap on the lit prompt chooses it.
          if (tapped == current) result = current;
          move_to(tapped);
        } else {
          move_to(menu_move(k, current, n, menu_wrap_));  // other keys are ignored
        }
        break;
    }
  }
  selection = result;
  return result;
}

// --- Speaker and time ---

void Console::tone(double hz, int ticks) {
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
  if (ticks > 0) {
    if (sequence_ended_) speaker_.begin_sequence();
    sequence_ended_ = false;
    speaker_.play(whole, ticks * kTick);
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
