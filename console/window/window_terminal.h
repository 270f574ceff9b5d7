// The VGA window: frames drawn as the 720x400 colour text mode (console/vga/vga_text.h),
// shown at 4:3 in a resizable window or full screen through SDL, keys from the window's
// keyboard events. Every wait blocks in SDL's event wait; the only timers are the blink and
// cursor phases, and only while something on the screen blinks.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/platform.h"
#include "console/vga/scaler.h"
#include "console/vga/vga_text.h"
#include "text/result.h"

struct SDL_Window;
union SDL_Event;

namespace zt {

class WindowTerminal final : public Terminal {
 public:
  // Opens the window on the display, titled `title`, drawing with `font`. An error says why
  // there is none (no display, say). Termination signals (console/signals.h) wake its waits.
  static Result<std::unique_ptr<WindowTerminal>> open(const std::string& title,
                                                      const vga::Font& font);
  ~WindowTerminal() override;
  WindowTerminal(const WindowTerminal&) = delete;
  WindowTerminal& operator=(const WindowTerminal&) = delete;

  // Draws what changed since the last frame and shows it at once.
  void present(const Frame& frame) override;
  // Closing the window is a hang-up: request_termination(SIGHUP), and no key.
  std::optional<int> read_key(std::optional<Millis> timeout) override;
  void discard_input() override;
  // The window is the screen the player sees.
  bool is_terminal() const override { return true; }
  // The window has the ANSI driver: a cursor position request is answered (as input that
  // discard_input drops); other bytes show nothing.
  void write_raw(std::string_view bytes) override;
  bool input_within(Millis timeout) override;
  // Glyphs are bitmaps in the window's character generator.
  bool glyphs_loadable() const override { return true; }
  void reset_mode() override;
  void load_glyph_bitmap(uint8_t code, std::span<const uint8_t> rows) override;

  // The window's picture as drawn (tests and benchmarks).
  const vga::Picture& picture() const { return picture_; }

 private:
  WindowTerminal(SDL_Window* window, const vga::Font& font);
  // Takes every event waiting, without blocking.
  void pump();
  void handle(const SDL_Event& event);
  void handle_key(const SDL_Event& event);
  // Blocks until an event, `deadline`, or the next blink phase change while one matters;
  // whether an event came.
  bool wait_event(std::optional<TimePoint> deadline);
  // Waits like read_key until a key (or, with `reply`, a probe reply) is waiting; false when
  // the time ran out or a termination request came.
  bool wait_input(std::optional<Millis> timeout, bool reply);
  void update_phase();
  bool animating() const;
  void toggle_full_screen();
  // The window's size changed: the picture placed again, all of it shown.
  void place();
  void redraw(vga::CellRect cells);
  void show(vga::CellRect cells);
  void start_watcher();

  SDL_Window* window_;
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
  vga::Rect rect_;
  vga::AxisMap xs_;
  vga::AxisMap ys_;
  std::vector<uint32_t> scratch_;
  std::deque<int> keys_;
  bool reply_pending_ = false;
  uint32_t wake_event_ = 0;
  int stop_pipe_[2] = {-1, -1};
  std::thread watcher_;
};

}  // namespace zt
