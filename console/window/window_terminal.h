// SPDX-License-Identifier: MIT
// The VGA window: frames drawn as the 720x400 colour text mode (console/vga/vga_text.h), shown
// at 4:3 (or in the VGA's square pixels) in a resizable window or full screen through SDL, keys
// from the window's keyboard events. Every wait blocks in SDL's event wait; the only timers are
// the blink and cursor phases, and only while something on the screen blinks. Only the cells
// that change are drawn, scaled and sent, each block of them as a rectangle of its own.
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
struct SDL_Rect;
union SDL_Event;

namespace zt {

struct SdlLibrary;

// How the window shows the picture.
struct WindowOptions {
  vga::Aspect aspect = vga::Aspect::Monitor;
};

class WindowTerminal final : public Terminal {
 public:
  // Opens the window on the display, titled `title`, drawing with `font`. An error says why
  // there is none (no SDL library, no display). Termination signals (console/signals.h) wake
  // its waits; the display going away (its server ended, the connection killed, the window
  // destroyed) is a hang-up, as closing the window is.
  static Result<std::unique_ptr<WindowTerminal>> open(const std::string& title,
                                                      const vga::Font& font,
                                                      WindowOptions options = {});
  ~WindowTerminal() override;
  WindowTerminal(const WindowTerminal&) = delete;
  WindowTerminal& operator=(const WindowTerminal&) = delete;

  // Draws the cells that changed since the last frame and shows them at once.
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
  WindowTerminal(const SdlLibrary& sdl, SDL_Window* window, const vga::Font& font,
                 WindowOptions options);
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
  bool has_window_manager() const;
  void watch_display();
  // The window's size changed: the picture placed again, all of it shown.
  void place();
  // Draws the blocks of cells into the picture, then scales and sends them; `by_phase`: only
  // the blink or cursor phase changed, so blocks scaled for the same phase before are reused.
  void redraw(const std::vector<vga::CellRect>& blocks, bool by_phase = false);
  void show(const std::vector<vga::CellRect>& blocks, bool by_phase = false);
  const std::vector<uint32_t>& phase_pixels(const vga::Rect& block);
  void clear_phase_cache();
  void start_watcher();

  const SdlLibrary& sdl_;
  SDL_Window* window_;
  WindowOptions options_;
  vga::Font standard_;
  vga::Font font_;
  bool font_changed_ = false;
  bool have_frame_ = false;
  Screen screen_;
  vga::Cursor cursor_;
  // The blocks of blinking cells of the screen shown, redrawn at each blink.
  std::vector<vga::CellRect> blinking_;
  TimePoint epoch_;
  vga::Phase phase_;
  vga::Picture picture_;
  vga::Scaler scaler_;
  int placed_w_ = 0;  // the surface's size the scaler was made for
  int placed_h_ = 0;
  std::vector<uint32_t> scratch_;
  std::vector<SDL_Rect> areas_;
  std::vector<vga::CellRect> phase_blocks_;
  // The scaled blocks that a blink or cursor phase showed on the screen as it is now: a blink
  // sends them again without scaling (they are cleared when anything else changes).
  struct PhaseBlock {
    vga::Rect block;
    vga::Phase phase;
    std::vector<uint32_t> pixels;
  };
  std::vector<PhaseBlock> phase_cache_;
  std::size_t phase_cache_pixels_ = 0;
  std::deque<int> keys_;
  bool reply_pending_ = false;
  // Full screen: through the window manager, or without one by covering the display.
  bool full_screen_ = false;
  bool covering_ = false;
  int saved_x_ = 0;
  int saved_y_ = 0;
  int saved_w_ = 0;
  int saved_h_ = 0;
  // The X display connection and window (zero on other video drivers).
  void* x_display_ = nullptr;
  unsigned long x_window_ = 0;
  int x_fd_ = -1;
  uint32_t wake_event_ = 0;
  int stop_pipe_[2] = {-1, -1};
  std::thread watcher_;
};

// The blocks of cells that differ between two screens: the changed cells of each row in runs
// (cells a short gap apart join one run), and runs of the same columns on neighbouring rows
// joined into one block. Pure, for tests.
std::vector<vga::CellRect> changed_blocks(const Screen& before, const Screen& after);
// The blocks of cells with the blink attribute.
std::vector<vga::CellRect> blinking_blocks(const Screen& screen);

}  // namespace zt
