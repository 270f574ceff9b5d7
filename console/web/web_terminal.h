// SPDX-License-Identifier: MIT
// The browser back end: the console's terminal on the page's canvas (the VGA's 720x400 text mode
// drawn by console/vga's frame -> pixels code), keys and taps from the page, tones through
// WebAudio, and the clock. Every wait yields to the browser (Asyncify) until an event of the
// page or its deadline; nothing spins.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/platform.h"
#include "console/screen_model.h"
#include "console/vga/vga_text.h"

namespace zt::web {

// A file the player gave the page (the file picker or a drop): its name and bytes.
struct OpenedFile {
  std::string name;
  std::string bytes;
};

class WebTerminal final : public Terminal {
 public:
  explicit WebTerminal(const vga::Font& font);

  // Draws what changed since the last frame on the canvas.
  void present(const Frame& frame) override;
  std::optional<int> read_key(std::optional<Millis> timeout) override;
  void discard_input() override;
  // The canvas is the screen the player sees.
  bool is_terminal() const override { return true; }
  // The page has the ANSI driver: a cursor position request is answered (as input that
  // discard_input drops); other bytes show nothing.
  void write_raw(std::string_view bytes) override;
  bool input_within(Millis timeout) override;
  bool glyphs_loadable() const override { return true; }
  void reset_mode() override;
  void load_glyph_bitmap(uint8_t code, std::span<const uint8_t> rows) override;

  // What becomes of a file the player opens: `check` looks at it at once, while the game waits;
  // when it returns true the game is asked to end (a hang-up), so that the program can put the
  // file in place (take_opened_file gives it); when false the game goes on as it was.
  void on_file_opened(std::function<bool(const OpenedFile&)> check) { check_ = std::move(check); }
  // The file accepted since the last call, taken.
  std::optional<OpenedFile> take_opened_file();
  // Waits for the player's next key or tap, for ever, and drops it (between games).
  void wait_any_key();

 private:
  // Takes every event the page has queued, without waiting.
  void pump();
  // Waits until the page has an event or `deadline` passes (or the next blink phase change
  // while one shows); whether an event came.
  bool wait_event(std::optional<TimePoint> deadline);
  void handle(const std::string& event);
  bool wait_input(std::optional<Millis> timeout, bool reply);
  void update_phase();
  bool animating() const;
  void redraw(vga::CellRect cells);

  vga::Font standard_;
  vga::Font font_;
  bool font_changed_ = false;
  bool have_frame_ = false;
  Screen screen_;
  vga::Cursor cursor_;
  int blinking_cells_ = 0;
  TimePoint epoch_;
  vga::Phase phase_;
  vga::Picture picture_;
  std::vector<uint32_t> rgba_;
  std::deque<int> keys_;
  bool reply_pending_ = false;
  std::optional<OpenedFile> opened_;
  std::function<bool(const OpenedFile&)> check_;
};

// The clock: the browser's monotonic clock and local time; a sleep yields to the page.
class WebClock final : public Clock {
 public:
  TimePoint now() const override;
  void sleep_until(TimePoint when) override;
  double seconds_since_midnight() const override;
};

// The speaker: a WebAudio square wave at the exact frequency for the exact duration, played
// once the page has had its first key or tap (browsers start audio only then) and not muted.
class WebSpeaker final : public Speaker {
 public:
  explicit WebSpeaker(Clock& clock) : clock_(clock) {}
  void play(int hz, std::chrono::nanoseconds duration) override;

 private:
  Clock& clock_;
};

// The page's question-file store: `folder` kept in IndexedDB. Loads what the browser kept
// there (waits for it).
void mount_store(const std::string& folder);
// Writes the store back to IndexedDB now, if this page holds the store's lock (waits for it).
void save_store();
// Takes the store's lock across the browser's tabs (the Web Locks API), waiting up to
// `wait_ms` for a page that is closing to let it go; whether this page holds it. Once taken it
// is held while the page lives. Files in the store are locked (flock) only while it is held:
// a second tab finds the question file in use, as a second game on the same file does.
bool take_store_lock(int wait_ms);

// Shows a line of text in the page's status area under the canvas ("" clears it).
void show_status(const std::string& text);

}  // namespace zt::web
