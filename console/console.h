// SPDX-License-Identifier: MIT
// The text-mode console: colour pairs, positioned output on the 80x25 cell screen, frames,
// screen images, buffered updates, the keyboard, the speaker and the clock. Everything the game
// and the toolkit draw goes through it; the light-bar menu (console/menu.h) and the alert box
// (console/alert.h) are components over it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/colour.h"
#include "console/geometry.h"
#include "console/keys.h"
#include "console/platform.h"
#include "console/screen_model.h"
#include "console/signals.h"

namespace zt {

// The single- and double-line frames (eight characters, no fill).
inline constexpr std::string_view kSingleFrame = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
inline constexpr std::string_view kDoubleFrame = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";

// What a frame is drawn with: the border glyphs in the order top-left corner, top edge, top-right
// corner, right edge, bottom-right corner, bottom edge, bottom-left corner, left edge, then
// optionally a fill for the interior. A string shorter than eight repeats its last character for
// the missing places; an empty one draws blanks everywhere, fill included.
class FrameStyle {
 public:
  // The single-line frame, without fill.
  FrameStyle() = default;
  // A frame number: 2 is the double-line frame, any other number the single-line frame (the
  // fraction dropped first).
  static FrameStyle numbered(double number) {
    return FrameStyle(cell_coord(number) == 2 ? kDoubleFrame : kSingleFrame);
  }
  // A frame string, as described above.
  static FrameStyle of(std::string_view chars) { return FrameStyle(chars); }

  std::string_view chars() const { return chars_; }

 private:
  explicit FrameStyle(std::string_view chars) : chars_(chars) {}
  std::string chars_{kSingleFrame};
};

// A run-time failure that the program's own routines do not handle: the alert box
// (console/alert.h) shows it.
struct RuntimeError {
  std::string description;   // what went wrong, naming the file or object concerned
  bool can_retry = true;     // offer "Retry"
  bool can_default = false;  // offer "Default" (go on as if nothing happened)
};

enum class ErrorChoice { Quit, Retry, Default };

// Thrown when the player chose "Quit" in the alert box. The program's top level restores the
// terminal, writes `message` to standard error and exits with `status`.
struct QuitProgram {
  int status;
  std::string message;
};

// How long one idle step of a box animation pause lasts: 9 frames of 30 steps open the game's
// category panel in about a quarter of a second.
inline constexpr std::chrono::nanoseconds kIdleStep{925'000};

class Console {
 public:
  Console(Terminal& terminal, Speaker& speaker, Clock& clock);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- Colours ---
  // Applies a colour spec, returns the previous spec; the standard pair becomes current.
  std::string set_color(std::string_view spec);
  // The current spec, unchanged.
  std::string color() const;
  const ColourSpec& colours() const { return colours_; }
  // The attribute output is written in now (the standard pair unless a menu is highlighting).
  uint8_t current_attribute() const { return attr_; }

  // --- Output ---
  // Writes `text` (code page 437 bytes) at `at` in the current colour. Characters that fall
  // outside the screen are clipped, never wrapped. The output position ends just after.
  void say(CellPos at, std::string_view text);
  // Writes at the current output position.
  void write(std::string_view text);
  // Writes `text` at `at` in the attribute `attr`, leaving the output position where it is (the
  // light bar of a menu).
  void paint(CellPos at, std::string_view text, uint8_t attr);
  void set_pos(CellPos at);
  CellPos pos() const { return {row_, col_}; }
  int row() const { return row_; }
  int col() const { return col_; }

  // Clears to blanks in the current colour; the output position moves to the top-left cell.
  void clear_screen();
  // Clears a rectangle (its corners exchanged when reversed) to blanks in the current colour;
  // the output position moves to its top-left cell.
  void clear(CellRect rect);

  // Draws a frame on a rectangle (its corners exchanged when reversed) in the current colour. One
  // row high, only the top edge is drawn, on every cell; one column wide (and higher), only the
  // right edge. The output position is (top+1, left+1) afterwards.
  void frame(CellRect rect, const FrameStyle& style = {});

  // Saves a rectangle as a screen image and puts one back.
  ScreenImage save(CellRect rect) const;
  void restore(CellRect rect, const ScreenImage& image);

  void set_cursor(bool shown);
  bool cursor_shown() const { return cursor_shown_; }

  // Buffered updates nest; the screen is presented at the outermost end.
  void begin_update();
  void end_update();
  bool in_update() const { return update_depth_ > 0; }
  // Ends every buffered update for a while (the alert box, which the player must see) and
  // returns how deep they were; resume_updates() takes them up again at that depth, showing
  // the screen as the updates had drawn it so far.
  int suspend_updates();
  void resume_updates(int depth);

  // Sets the screen mode again: blank screen in the default attribute, standard glyphs.
  void set_mode();

  // Gives a character code another glyph until the mode is set again.
  void set_glyph(uint8_t code, char32_t glyph);
  // The same with the glyph's bitmap for a device that draws bitmaps; `glyph` is the stand-in
  // that the others show.
  void set_glyph(uint8_t code, char32_t glyph, std::span<const uint8_t> bitmap);
  bool glyphs_loadable() const;
  const GlyphTable& glyphs() const { return glyphs_; }

  // The console's snow setting (0: snow allowed, 1: suppression asked).
  uint16_t& snow_setting() { return snow_; }

  // Shows the screen as it stands now (done before every wait; never inside a buffered update).
  void present();
  const Screen& screen() const { return screen_; }

  // --- Keyboard ---
  // The next key without waiting, 0 when none. After kFreePolls empty polls in a row, each
  // further poll waits up to kPollWait in the kernel, so a polling loop uses no CPU.
  int inkey();
  static constexpr int kFreePolls = 2;
  static constexpr Millis kPollWait{10};
  // The next key, blocking until one comes. Throws Interrupted on a termination request.
  int wait_key();
  void clear_typeahead();
  // The key wait: output position to column 0 of the next row, wait, echo a key of code 32-126
  // there in the current colour. Returns the key.
  int key_wait();

  // --- Speaker and time ---
  // Waits for the next clock tick, sounds `hz` (fraction dropped) for `length`.
  void tone(double hz, Ticks length);
  // Pauses for `steps` idle steps (none when below 1). Pauses that follow one another with
  // only drawing between them keep to one schedule: each ends `steps` idle steps after the one
  // before ended, whatever the drawing took.
  void pause_steps(int steps);
  // Local time of day, seconds since midnight with hundredths.
  double seconds() const { return clock_.seconds_since_midnight(); }
  Clock& clock() { return clock_; }

  // --- Routines ---
  // Names the routine being run, for the chain of calling routines that the alert box's "Quit"
  // reports.
  class Routine {
   public:
    Routine(Console& console, std::string_view name);
    ~Routine();
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;

   private:
    Console& console_;
  };
  const std::vector<std::string>& routines() const { return routines_; }

  // The terminal behind the console (the driver probe writes to it directly).
  Terminal& terminal() { return terminal_; }

 private:
  void put(CellPos at, Cell cell);
  void write_at(CellPos at, std::string_view text, uint8_t attr);
  void check_interrupt() const;
  // Tells the speaker, at the first wait of any kind, that the program now waits.
  void first_wait();

  Terminal& terminal_;
  Speaker& speaker_;
  Clock& clock_;
  Screen screen_;
  ColourSpec colours_;
  uint8_t attr_ = 0x07;
  int row_ = 0;
  int col_ = 0;
  bool cursor_shown_ = true;
  int update_depth_ = 0;
  GlyphTable glyphs_{};
  uint16_t snow_ = 0;
  int empty_polls_ = 0;
  // When the last pause was due to end, while no other wait has come since.
  std::optional<TimePoint> pause_due_;
  bool waited_ = false;  // a wait has begun (the speaker was told)
  // No tone since the keyboard was last read: the next tone begins a sequence.
  bool sequence_ended_ = true;
  std::vector<std::string> routines_;
  TimePoint tick_origin_;
};

// Ends a buffered update when it goes out of scope.
class BufferedUpdate {
 public:
  explicit BufferedUpdate(Console& console) : console_(console) { console_.begin_update(); }
  ~BufferedUpdate() { console_.end_update(); }
  BufferedUpdate(const BufferedUpdate&) = delete;
  BufferedUpdate& operator=(const BufferedUpdate&) = delete;

 private:
  Console& console_;
};

}  // namespace zt
