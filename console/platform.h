// SPDX-License-Identifier: MIT
// The edges of the console: the terminal that shows frames and gives keys, the speaker and the
// clock. The real ones talk to the terminal, ALSA and the system clocks; tests use fakes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "console/screen_model.h"

namespace zt {

using Millis = std::chrono::milliseconds;
using MonoClock = std::chrono::steady_clock;
using TimePoint = MonoClock::time_point;

// Shows the cell screen and reads keys.
class Terminal {
 public:
  virtual ~Terminal() = default;

  // Shows a frame (only what changed need reach the device).
  virtual void present(const Frame& frame) = 0;

  // The next key from the type-ahead buffer, waiting at most `timeout` (no value: for ever).
  // Returns no value when the time ran out or a termination request arrived (see signals.h);
  // waiting blocks in the kernel.
  virtual std::optional<int> read_key(std::optional<Millis> timeout) = 0;

  // Drops every key waiting in the type-ahead buffer, bytes still in the kernel included.
  virtual void discard_input() = 0;

  // Whether there is a real terminal behind standard input.
  virtual bool is_terminal() const = 0;

  // Writes bytes to the device as they are, bypassing the cell screen (the driver probe).
  virtual void write_raw(std::string_view bytes) = 0;

  // True as soon as any input is waiting, false when none arrived within `timeout`.
  virtual bool input_within(Millis timeout) = 0;

  // Whether character glyphs can be redefined (the glyph table is honoured).
  virtual bool glyphs_loadable() const = 0;

  // The screen mode is set again: the device is blanked and its standard glyphs come back.
  virtual void reset_mode() = 0;

  // Gives character `code` the glyph drawn by `rows` (one byte a scan line from the top, bit 7
  // the leftmost pixel) until the mode is set again. Only a device that draws its glyphs from
  // bitmaps (the VGA window) takes it; the others show the glyph table's stand-in instead.
  virtual void load_glyph_bitmap(uint8_t code, std::span<const uint8_t> rows) {
    (void)code;
    (void)rows;
  }

  // Rings the device's bell (BEL on a terminal), leaving the screen as it is. A device without
  // a bell does nothing.
  virtual void bell() {}

  // Work that need not be done before the program's next wait for input: a terminal whose waits
  // block in the kernel runs it inside its next wait (input_within, read_key), the time the
  // program would spend idle; the others run it at once. run_deferred() runs what is left now.
  virtual void defer(const std::function<void()>& work) { work(); }
  virtual void run_deferred() {}
};

// The PC speaker.
class Speaker {
 public:
  virtual ~Speaker() = default;
  // Sounds `hz` (already whole) for `duration`; blocks for the duration. Below 20 Hz: silence.
  virtual void play(int hz, std::chrono::nanoseconds duration) = 0;
  // The tones that follow, up to the program's next read of the keyboard, are one sequence (the
  // three tones of a notice, the one or two of a verdict). A speaker that marks each sequence as
  // a whole (the terminal's bell) takes it; the others ignore it.
  virtual void begin_sequence() {}
  // The program's first wait has begun: a speaker that takes a while to get its device ready
  // (a helper thread, a library to load) starts on it now, so that the work falls in that wait
  // rather than on the way to the first frame. Called once, before any tone.
  virtual void prepare() {}
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual void sleep_until(TimePoint when) = 0;
  // Local time of day in seconds since midnight, with hundredths (12:34:56.78 -> 45296.78).
  virtual double seconds_since_midnight() const = 0;
};

// How long before its end a timed wait stops sleeping in the kernel and waits the rest on the
// clock, so that it ends on time: the machine's wake-up after a sleep takes up to this long.
inline constexpr std::chrono::microseconds kWakeAhead{250};

// The real clock: steady clock for waits, local time for the time of day.
class SystemClock final : public Clock {
 public:
  // Sets the calling thread's timer slack to 1 us (see platform.cpp).
  SystemClock();
  TimePoint now() const override;
  // Sleeps in the kernel until kWakeAhead before `when`, then watches the clock until `when`;
  // returns early on a termination request.
  void sleep_until(TimePoint when) override;
  double seconds_since_midnight() const override;
};

// One tick of the PC system clock, 1/18.2 s.
constexpr std::chrono::nanoseconds kTick{54'945'055};

// A length in clock ticks.
struct Ticks {
  int count = 0;
};

}  // namespace zt

namespace zt {

// A speaker that keeps the timing and makes no sound.
class SilentSpeaker final : public Speaker {
 public:
  explicit SilentSpeaker(Clock& clock) : clock_(clock) {}
  void play(int, std::chrono::nanoseconds duration) override {
    clock_.sleep_until(clock_.now() + duration);
  }

 private:
  Clock& clock_;
};

}  // namespace zt
