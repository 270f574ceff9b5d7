// SPDX-License-Identifier: MIT
// A console without a terminal, for tests: keys from a script, a settable clock, recorded tones,
// and the screen readable as text and cell by cell, with a record of every screen the program
// showed while it waited for a key.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace zt {

// Thrown when the program waits for a key and the script has none left.
struct ScriptExhausted {};

class FakeClock final : public Clock {
 public:
  TimePoint now() const override { return now_; }
  void sleep_until(TimePoint when) override {
    if (when > now_) now_ = when;
  }
  double seconds_since_midnight() const override;
  void advance(std::chrono::nanoseconds d) { now_ += d; }
  // The time of day at the moment the clock stands now (it moves on as time passes).
  void set_time_of_day(double seconds) {
    tod_base_ = seconds;
    tod_origin_ = now_;
  }

 private:
  TimePoint now_{};
  TimePoint tod_origin_{};
  double tod_base_ = 45296.78;
};

// Records tones with their start times and lets the fake clock run through them.
class RecordingSpeaker final : public Speaker {
 public:
  struct Tone {
    int hz;
    std::chrono::nanoseconds duration;
    TimePoint start;
  };
  explicit RecordingSpeaker(FakeClock& clock) : clock_(clock) {}
  void play(int hz, std::chrono::nanoseconds duration) override;
  std::vector<Tone> tones;

 private:
  FakeClock& clock_;
};

// The screen as 25 lines of UTF-8 text, trailing blanks removed, lines joined with '\n'.
// With a glyph table, overridden codes show their new glyph.
std::string screen_text(const Screen& screen, const GlyphTable* glyphs = nullptr);
// One row of the screen as UTF-8 text, all 80 columns.
std::string row_text(const Screen& screen, int row);

class HeadlessTerminal final : public Terminal {
 public:
  explicit HeadlessTerminal(FakeClock& clock) : clock_(clock) {}

  // The script: keys the "player" presses, one after another.
  void push_keys(std::initializer_list<int> keys);
  void push_key(int key) { script_.push_back(key); }
  void push_text(std::string_view text);  // one key per byte
  std::size_t keys_left() const { return script_.size(); }

  void present(const Frame& frame) override;
  std::optional<int> read_key(std::optional<Millis> timeout) override;
  void discard_input() override;
  bool is_terminal() const override { return is_terminal_; }
  void write_raw(std::string_view bytes) override;
  bool input_within(Millis timeout) override;
  bool glyphs_loadable() const override { return glyphs_loadable_; }
  void reset_mode() override;
  void load_glyph_bitmap(uint8_t code, std::span<const uint8_t> rows) override;
  void bell() override { bells_.push_back(clock_.now()); }

  // Settings of the fake device.
  bool is_terminal_ = true;
  bool glyphs_loadable_ = true;
  bool answers_probe_ = true;  // a device status request gets a reply
  // A program that keeps polling with no keys left is as stuck as one that blocks: after this
  // many timed reads in a row that found nothing, read_key throws ScriptExhausted.
  int max_empty_polls_ = 10'000;

  // What the program showed.
  const Screen& shown() const { return shown_; }
  std::string text() const { return screen_text(shown_, &glyphs_); }
  const std::vector<Screen>& waits() const { return waits_; }  // screen at each blocking key wait
  std::string waits_text(std::size_t i) const { return screen_text(waits_.at(i)); }
  // Where the cursor was, and whether it was shown, at each blocking key wait.
  struct CursorState {
    int row;
    int col;
    bool visible;
  };
  const std::vector<CursorState>& wait_cursors() const { return wait_cursors_; }
  int cursor_row() const { return cursor_row_; }
  int cursor_col() const { return cursor_col_; }
  bool cursor_visible() const { return cursor_visible_; }
  const std::string& raw() const { return raw_; }
  int mode_resets() const { return mode_resets_; }
  // The bitmap loaded for a character code since the mode was last set (empty: none).
  const std::vector<uint8_t>& glyph_bitmap(uint8_t code) const { return bitmaps_[code]; }
  int presents() const { return presents_; }
  // When the bell rang, each time.
  const std::vector<TimePoint>& bells() const { return bells_; }
  int discards() const { return discards_; }

 private:
  FakeClock& clock_;
  std::deque<int> script_;
  std::deque<int> pending_reply_;  // bytes of a probe reply, discarded by discard_input
  Screen shown_;
  GlyphTable glyphs_{};
  std::vector<Screen> waits_;
  std::vector<CursorState> wait_cursors_;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_visible_ = true;
  std::string raw_;
  std::string last_write_;  // the last raw write not yet answered (the probe looks at it)
  int mode_resets_ = 0;
  std::array<std::vector<uint8_t>, 256> bitmaps_;
  int presents_ = 0;
  int discards_ = 0;
  int empty_polls_ = 0;
  std::vector<TimePoint> bells_;
};

// A headless console with its fakes, ready for a test.
struct HeadlessRig {
  FakeClock clock;
  RecordingSpeaker speaker{clock};
  HeadlessTerminal terminal{clock};
  Console console{terminal, speaker, clock};
};

}  // namespace zt
