// SPDX-License-Identifier: MIT
// The browser back end. The page's script (console/web/page/page.js) holds the canvas, the
// event queue, WebAudio and the store's lock as the object ZT; these functions are its calls.
#include "console/web/web_terminal.h"

#include <emscripten.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "console/keys.h"
#include "console/signals.h"
#include "console/web/dom_keys.h"

// clang-format off
EM_JS(void, zt_js_blit, (const uint8_t* rgba, int x, int y, int w, int h), {
  ZT.blit(HEAPU8, rgba, x, y, w, h);
});
EM_ASYNC_JS(int, zt_js_wait_event, (double timeout_ms), {
  return await ZT.waitEvent(timeout_ms);
});
EM_JS(int, zt_js_take_event, (char* buffer, int size), {
  const event = ZT.takeEvent();
  if (event === null) return -1;
  return stringToUTF8(event, buffer, size);
});
EM_ASYNC_JS(void, zt_js_sleep, (double ms), {
  await ZT.sleep(ms);
});
EM_JS(void, zt_js_tone, (int hz, double seconds), {
  ZT.tone(hz, seconds);
});
EM_JS(void, zt_js_toggle_full_screen, (void), {
  ZT.toggleFullScreen();
});
EM_JS(void, zt_js_key_wait, (int waiting), {
  ZT.keyWait(waiting !== 0);
});
EM_JS(int, zt_js_opened_size, (void), {
  return ZT.opened ? ZT.opened.bytes.length : -1;
});
EM_JS(void, zt_js_take_opened, (char* name, int name_size, uint8_t* bytes), {
  stringToUTF8(ZT.opened.name, name, name_size);
  HEAPU8.set(ZT.opened.bytes, bytes);
  ZT.opened = null;
});
EM_ASYNC_JS(void, zt_js_mount, (const char* folder), {
  await ZT.mountStore(FS, IDBFS, UTF8ToString(folder));
});
EM_ASYNC_JS(void, zt_js_save, (void), {
  await ZT.saveStore(FS);
});
EM_ASYNC_JS(int, zt_js_lock, (int wait_ms, int reload), {
  return (await ZT.takeLock(FS, wait_ms, reload !== 0)) ? 1 : 0;
});
EM_JS(int, zt_js_in_store, (int fd), {
  return ZT.inStore(FS, fd) ? 1 : 0;
});
EM_JS(int, zt_js_lock_held, (void), {
  return ZT.lockHeld ? 1 : 0;
});
EM_JS(void, zt_js_status, (const char* text), {
  ZT.status(UTF8ToString(text));
});
// clang-format on

namespace zt::web {
namespace {

// Bounds the type-ahead buffer (a key held down for minutes, say).
constexpr std::size_t kMaxTypeAhead = 4096;

vga::CellRect united(vga::CellRect a, vga::CellRect b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
          std::max(a.right, b.right)};
}

vga::CellRect cell_at(int row, int col) {
  return {row, col, row + 1, col + 1};
}

constexpr vga::CellRect kNoCells{0, 0, 0, 0};

// The fields of a page event: its kind, then tab-separated values.
std::vector<std::string_view> fields(std::string_view event) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t tab = event.find('\t', at);
    out.push_back(event.substr(at, tab == std::string_view::npos ? tab : tab - at));
    if (tab == std::string_view::npos) return out;
    at = tab + 1;
  }
}

int number(std::string_view s) {
  return std::atoi(std::string(s).c_str());
}

}  // namespace

WebTerminal::WebTerminal(const vga::Font& font)
    : standard_(font), font_(font), epoch_(MonoClock::now()) {
  screen_.fill(Cell{' ', 0x07});
  rgba_.resize(std::size_t{vga::kWidth} * vga::kHeight);
  redraw(vga::CellRect{});
}

void WebTerminal::present(const Frame& frame) {
  update_phase();
  vga::CellRect dirty = kNoCells;
  int blinking = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const Cell cell = frame.screen.at(row, col);
      if ((cell.attr & 0x80) != 0) ++blinking;
      if (!(cell == screen_.at(row, col))) dirty = united(dirty, cell_at(row, col));
    }
  }
  const vga::Cursor cursor{frame.cursor_row, frame.cursor_col, frame.cursor_visible};
  if (!(cursor == cursor_)) {
    dirty = united(dirty, cell_at(cursor_.row, cursor_.col));
    dirty = united(dirty, cell_at(cursor.row, cursor.col));
  }
  if (font_changed_ || !have_frame_) dirty = vga::CellRect{};
  screen_ = frame.screen;
  cursor_ = cursor;
  blinking_cells_ = blinking;
  font_changed_ = false;
  have_frame_ = true;
  redraw(dirty);
}

// Draws the cells, turns their pixels into the canvas's RGBA bytes and puts them on the canvas.
void WebTerminal::redraw(vga::CellRect cells) {
  if (cells.empty()) return;
  vga::draw_cells(screen_, font_, phase_, cursor_, picture_, cells);
  const int x0 = cells.left * vga::kCellWidth;
  const int x1 = cells.right * vga::kCellWidth;
  const int y0 = cells.top * vga::kCellHeight;
  const int y1 = cells.bottom * vga::kCellHeight;
  for (int y = y0; y < y1; ++y) {
    const std::size_t line = std::size_t(y) * vga::kWidth;
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = picture_.pixels[line + x];
      // Bytes R, G, B, A in memory: a little-endian word 0xAABBGGRR.
      rgba_[line + x] = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
    }
  }
  zt_js_blit(reinterpret_cast<const uint8_t*>(rgba_.data()), x0, y0, x1 - x0, y1 - y0);
}

void WebTerminal::update_phase() {
  const vga::Phase now = vga::phase_at(MonoClock::now() - epoch_);
  if (now == phase_) return;
  vga::CellRect dirty = kNoCells;
  if (now.blink_on != phase_.blink_on && blinking_cells_ > 0) {
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kCols; ++col) {
        if ((screen_.at(row, col).attr & 0x80) != 0) dirty = united(dirty, cell_at(row, col));
      }
    }
  }
  if (now.cursor_on != phase_.cursor_on && cursor_.visible) {
    dirty = united(dirty, cell_at(cursor_.row, cursor_.col));
  }
  phase_ = now;
  redraw(dirty);
}

bool WebTerminal::animating() const {
  return have_frame_ && (cursor_.visible || blinking_cells_ > 0);
}

void WebTerminal::pump() {
  char buffer[512];
  for (;;) {
    const int n = zt_js_take_event(buffer, sizeof buffer);
    if (n < 0) return;
    handle(std::string(buffer, static_cast<std::size_t>(n)));
  }
}

void WebTerminal::handle(const std::string& event) {
  const std::vector<std::string_view> f = fields(event);
  const auto push = [&](int key) {
    if (keys_.size() < kMaxTypeAhead) keys_.push_back(key);
  };
  if (f[0] == "k" && f.size() >= 3) {
    const int m = number(f[2]);
    const KeyPress press =
        key_press(f[1], KeyMods{(m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0});
    if (press.toggles_full_screen) zt_js_toggle_full_screen();
    for (int key : press.keys) push(key);
  } else if (f[0] == "p" && f.size() >= 3) {
    const int row = number(f[1]);
    const int col = number(f[2]);
    if (row >= 0 && row < kRows && col >= 0 && col < kCols) push(key::pointer_at(row, col));
  } else if (f[0] == "o") {
    const int size = zt_js_opened_size();
    if (size < 0) return;
    OpenedFile file;
    char name[256];
    file.bytes.resize(static_cast<std::size_t>(size));
    zt_js_take_opened(name, sizeof name, reinterpret_cast<uint8_t*>(file.bytes.data()));
    file.name = name;
    if (check_ && !check_(file)) return;
    opened_ = std::move(file);
    // The game ends as on a hang-up, through its own shut-down; the program then puts the file
    // in place.
    request_termination(SIGHUP);
  }
}

bool WebTerminal::wait_event(std::optional<TimePoint> deadline) {
  std::optional<TimePoint> wake = deadline;
  if (animating()) {
    const TimePoint change =
        epoch_ + vga::next_phase_change(MonoClock::now() - epoch_, !cursor_.visible);
    wake = wake ? std::min(*wake, change) : change;
  }
  double ms = -1;  // for ever
  if (wake) {
    ms = std::max<double>(
        0.0, std::chrono::duration<double, std::milli>(*wake - MonoClock::now()).count());
  }
  const bool got = zt_js_wait_event(ms) != 0;
  update_phase();
  return got;
}

bool WebTerminal::wait_input(std::optional<Millis> timeout, bool reply) {
  const std::optional<TimePoint> deadline =
      timeout ? std::optional<TimePoint>(MonoClock::now() + *timeout) : std::nullopt;
  bool told = false;
  for (;;) {
    pump();
    if (pending_termination() != 0) break;
    if (!keys_.empty() || (reply && reply_pending_)) break;
    if (deadline && MonoClock::now() >= *deadline) break;
    if (!timeout && !told) {
      // A wait for a key without end: what the game wrote is kept in the browser now, and the
      // page (and its tests) know the game waits for the player.
      save_store();
      zt_js_key_wait(1);
      told = true;
    }
    wait_event(deadline);
  }
  if (told) zt_js_key_wait(0);
  return pending_termination() == 0 && (!keys_.empty() || (reply && reply_pending_));
}

std::optional<int> WebTerminal::read_key(std::optional<Millis> timeout) {
  reply_pending_ = false;  // a reply nobody looked for is not a key
  if (!wait_input(timeout, false)) return std::nullopt;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

bool WebTerminal::input_within(Millis timeout) {
  return wait_input(timeout, true);
}

void WebTerminal::discard_input() {
  pump();
  keys_.clear();
  reply_pending_ = false;
}

void WebTerminal::write_raw(std::string_view bytes) {
  if (bytes.find("\x1b[6n") != std::string_view::npos) reply_pending_ = true;
}

void WebTerminal::reset_mode() {
  font_ = standard_;
  font_changed_ = true;
}

void WebTerminal::load_glyph_bitmap(uint8_t code, std::span<const uint8_t> rows) {
  font_.load(code, rows);
  font_changed_ = true;
}

std::optional<OpenedFile> WebTerminal::take_opened_file() {
  pump();
  std::optional<OpenedFile> file = std::move(opened_);
  opened_.reset();
  return file;
}

void WebTerminal::wait_any_key() {
  pump();
  keys_.clear();
  // The game's shut-down wrote the lock byte: kept in the browser before the wait.
  save_store();
  zt_js_key_wait(1);
  while (keys_.empty() && !opened_) {
    wait_event(std::nullopt);
    pump();
  }
  zt_js_key_wait(0);
  keys_.clear();
}

TimePoint WebClock::now() const {
  return MonoClock::now();
}

void WebClock::sleep_until(TimePoint when) {
  const double ms = std::chrono::duration<double, std::milli>(when - MonoClock::now()).count();
  if (ms > 0) zt_js_sleep(ms);
}

double WebClock::seconds_since_midnight() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const time_t t = ts.tv_sec;
  tm local{};
  localtime_r(&t, &local);
  const long hundredths = ts.tv_nsec / 10'000'000;  // whole hundredths, as the PC clock had
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(hundredths) / 100.0;
}

void WebSpeaker::play(int hz, std::chrono::nanoseconds duration) {
  const TimePoint end = clock_.now() + duration;
  if (hz >= 20) zt_js_tone(hz, std::chrono::duration<double>(duration).count());
  clock_.sleep_until(end);
}

void mount_store(const std::string& folder) {
  zt_js_mount(folder.c_str());
}

void save_store() {
  zt_js_save();
}

bool take_store_lock(int wait_ms) {
  return zt_js_lock(wait_ms, 0) != 0;
}

void show_status(const std::string& text) {
  zt_js_status(text.c_str());
}

}  // namespace zt::web

// The C library's flock has nothing to lock against in a page. Files in the store are shared by
// the tabs of the browser, so a lock on one of them is the store's lock across the tabs: held by
// this page, or taken now (and the store loaded afresh, as another tab may have written it), or
// refused as a file in use is. Other files (the page's own working copies) are this page's.
extern "C" int flock(int fd, int operation) {
  if ((operation & LOCK_UN) != 0 || zt_js_in_store(fd) == 0 || zt_js_lock_held() != 0) return 0;
  if (zt_js_lock(0, 1) != 0) return 0;
  errno = EWOULDBLOCK;
  return -1;
}
