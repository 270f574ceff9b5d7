// SPDX-License-Identifier: MIT
// The real terminal: frames go to the controlling terminal through the renderer, keys come from
// it through the key parser, in raw mode, with every wait blocking in the kernel.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "console/terminal/key_parser.h"
#include "console/terminal/renderer.h"
#include "text/result.h"

namespace zt {

class TtyTerminal final : public Terminal {
 public:
  // Opens the controlling terminal (/dev/tty) and sets it up; a null pointer when there is none,
  // an error (the terminal left as it was) when it cannot be set up. The colour mode follows
  // TERM and COLORTERM, or `colour_override` when it names a mode (colour_mode_named); the
  // glyphs follow TERM and the locale's character set (terminal_options_for).
  static Result<std::unique_ptr<TtyTerminal>> open(const char* colour_override = nullptr);

  // Takes over the terminal open on `fd` (closed at the end when `owns_fd`); set_up sets it up.
  TtyTerminal(int fd, bool owns_fd, ColourMode mode, RendererOptions options = {});
  // Non-blocking input, raw input with the keyboard's signals kept, output unprocessed, the
  // alternate screen. An error when any of it fails; the terminal is then given back as it was.
  Status set_up();
  ~TtyTerminal() override;
  TtyTerminal(const TtyTerminal&) = delete;
  TtyTerminal& operator=(const TtyTerminal&) = delete;

  // Shows the frame: only what changed since the last one. While the terminal is too small for
  // it (80x23 is enough: all but the last two rows show) it shows a notice instead and waits here
  // until it is large enough again (or the program is asked to end); keys typed meanwhile are
  // dropped.
  void present(const Frame& frame) override;
  std::optional<int> read_key(std::optional<Millis> timeout) override;
  void discard_input() override;
  // Standard input is a terminal and the controlling terminal is open.
  bool is_terminal() const override;
  void write_raw(std::string_view bytes) override;
  // BEL, between frames: the screen stays as it was drawn.
  void bell() override;
  bool input_within(Millis timeout) override;
  // Glyph overrides are drawn as their Unicode glyphs.
  bool glyphs_loadable() const override { return true; }
  void reset_mode() override;
  // The work runs at the start of the next wait for input or a key (inside it: the wait ends
  // when it would have without the work), or at run_deferred.
  void defer(const std::function<void()>& work) override;
  void run_deferred() override;

  // Gives the terminal back now (the destructor does it too).
  void restore();

 private:
  // Takes in resizes and continues; redraws the last frame if asked. Returns how long the
  // program was paused behind the too-small notice.
  MonoClock::duration handle_events(bool redraw);
  MonoClock::duration pause_while_too_small();
  void query_size();
  void draw_last_frame();
  // Waits up to `ms` (-1: no limit) for input or a wake-up, reading what came into the parser.
  // Returns 1 when bytes were read, 0 when the time ran out, -1 for anything else.
  int wait_input(int ms);
  // Reads into the parser what the kernel holds now, without waiting; whether any bytes came.
  bool read_waiting();
  // Reads what the kernel holds into the parser, then drops the keys but the first `keep`
  // (console/terminal/key_parser.h's discard_keys): the bytes of a sequence cut by a read still
  // frame its rest.
  void drain_and_discard(std::size_t keep = 0);
  // When an unfinished sequence has had its quiet gap, and nothing more is waiting in the
  // kernel, ends it (a lone Esc becomes the Esc key). Whether the parser is still waiting.
  bool settle_gap();
  // Writes everything; false when it could not (terminal stopped, gone, or the write cut short).
  // A frame counts as shown (count_frame_shown) from the write that may put its first bytes on
  // the terminal: from then on the player may have some of it on screen. It is counted before
  // that write, since a signal that comes with the write's return must find it counted, and the
  // count is taken back when the write put nothing there.
  bool write_all(std::string_view bytes, bool is_frame = false);
  void lost_terminal();

  int fd_;
  bool owns_fd_;
  int fd_flags_ = -1;  // the descriptor's flags before it was made non-blocking
  bool restored_ = false;
  bool dead_ = false;
  Renderer renderer_;
  std::string frame_bytes_;  // the last frame's bytes; its room is kept for the next
  KeyParser parser_;
  TimePoint last_byte_{};

  // The last frame presented, for redraws after a resize or a continue.
  bool have_frame_ = false;
  bool drawn_ = false;  // the last frame is on the terminal in full
  Screen screen_;
  GlyphTable glyphs_{};
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool cursor_visible_ = true;
  std::vector<std::function<void()>> deferred_;  // to run at the next wait
};

// A terminal for a program that has none: it shows nothing, and its first key wait reports
// that the terminal went away (request_termination(SIGHUP)).
class NullTerminal final : public Terminal {
 public:
  void present(const Frame&) override {}
  std::optional<int> read_key(std::optional<Millis> timeout) override;
  void discard_input() override {}
  bool is_terminal() const override { return false; }
  void write_raw(std::string_view) override {}
  bool input_within(Millis) override { return false; }
  bool glyphs_loadable() const override { return true; }
  void reset_mode() override {}
};

}  // namespace zt
