// SPDX-License-Identifier: MIT
// Bytes written to the terminal for a scripted session (the category panel, 20 rounds, the
// score report, quit) and per light-bar move, against (a) a naive full repaint of every frame
// and (b) ncursesw drawing the same frames on a pseudo-terminal, all in the same run.
//
// The frames come from the game's own routines (ZUNKTRIV on a headless console with scripted
// keys, a fake clock and the demo question set), recorded at every present that changed what
// the terminal shows. Our bytes are those the terminal back end's renderer makes of that frame
// sequence; the naive repaint renders every frame after forgetting what the terminal shows;
// ncursesw (TERM=xterm-256color, the same colours) gets every frame as its whole screen and one
// refresh, and its bytes are counted where the terminal receives them. ncursesw is a baseline
// of this benchmark only; the game never links it.
//
//   bench_output [rounds]      (default 20)
#define NCURSES_WIDECHAR 1

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <ncursesw/curses.h>

#include "bench/bench_common.h"
#include "console/keys.h"
#include "console/terminal/renderer.h"
#include "console/testing/headless.h"
#include "display/copyright.h"
#include "game/session.h"
#include "game/zunktriv.h"

namespace {

using bench::fmt;

[[noreturn]] void die(const std::string& why) {
  bench::die("bench_output", why);
}

// One frame as the terminal was asked to show it.
struct Shot {
  zt::Screen screen;
  int row;
  int col;
  bool cursor;
  zt::GlyphTable glyphs;
  int key;           // the key read just before this frame (0: none)
  bool after_reset;  // the terminal was reset or written to directly before it: repainted in full
};

// The headless terminal of the tests, with every changed frame recorded.
class RecordingTerminal final : public zt::Terminal {
 public:
  explicit RecordingTerminal(zt::FakeClock& clock) : inner_(clock) {}
  zt::HeadlessTerminal& inner() { return inner_; }
  std::vector<Shot> shots;

  void present(const zt::Frame& f) override {
    inner_.present(f);
    if (!shots.empty() && !reset_) {
      const Shot& l = shots.back();
      const bool same = l.cursor == f.cursor_visible &&
                        (!l.cursor || (l.row == f.cursor_row && l.col == f.cursor_col)) &&
                        l.screen == f.screen && l.glyphs == f.glyphs;
      if (same) return;
    }
    shots.push_back(
        Shot{f.screen, f.cursor_row, f.cursor_col, f.cursor_visible, f.glyphs, last_key_, reset_});
    last_key_ = 0;
    reset_ = false;
  }
  std::optional<int> read_key(std::optional<zt::Millis> timeout) override {
    const std::optional<int> k = inner_.read_key(timeout);
    if (k) last_key_ = *k;
    return k;
  }
  void discard_input() override { inner_.discard_input(); }
  bool is_terminal() const override { return inner_.is_terminal(); }
  void write_raw(std::string_view bytes) override {
    inner_.write_raw(bytes);
    reset_ = true;
  }
  bool input_within(zt::Millis timeout) override { return inner_.input_within(timeout); }
  bool glyphs_loadable() const override { return inner_.glyphs_loadable(); }
  void reset_mode() override {
    inner_.reset_mode();
    reset_ = true;
  }

 private:
  zt::HeadlessTerminal inner_;
  int last_key_ = 0;
  bool reset_ = false;
};

// The game's own session on the headless console: any key at the category panel, then each
// round moves the light bar down 0 to 3 times, takes the answer with Enter and goes on with
// Space; then Esc, and Q at the score report.
std::vector<Shot> record_session(const std::string& file, int rounds) {
  zt::FakeClock clock;
  clock.set_time_of_day(45296.78);
  zt::RecordingSpeaker speaker(clock);
  RecordingTerminal terminal(clock);
  zt::Console console(terminal, speaker, clock);
  zt::HeadlessTerminal& keys = terminal.inner();
  keys.push_key(zt::key::kEnter);
  for (int r = 0; r < rounds; ++r) {
    for (int m = 0; m < r % 4; ++m) keys.push_key(zt::key::kDown);
    keys.push_keys({zt::key::kEnter, zt::key::kSpace});
  }
  keys.push_keys({zt::key::kEsc, 'q'});
  zt::Session s(console);
  s.file_name = file;
  zt::CopyrightState copyright;
  const int status = zt::ZUNKTRIV(s, copyright);
  if (status != 0) die("the recorded session ended with status " + std::to_string(status));
  if (keys.keys_left() != 0) die("the recorded session did not use every key");
  return terminal.shots;
}

// Bytes per frame: what the renderer sends, remembering what the terminal shows (ours), or
// forgetting it before every frame (the naive full repaint).
std::vector<std::size_t> renderer_bytes(const std::vector<Shot>& shots, zt::ColourMode mode,
                                        bool naive) {
  zt::Renderer r(mode);
  std::vector<std::size_t> out;
  for (const Shot& s : shots) {
    if (naive || s.after_reset) r.invalidate();
    out.push_back(r.render(zt::Frame{s.screen, s.row, s.col, s.cursor, s.glyphs}).size());
  }
  return out;
}

// Reads the master side up to the NUL the replay writes after each frame; returns the bytes
// before it. ncursesw never sends a NUL to an xterm, so the NUL marks the end of a frame.
std::size_t bytes_to_marker(int master) {
  std::size_t n = 0;
  char buf[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) die("ncursesw's output stopped coming");
    const ssize_t got = ::read(master, buf, sizeof buf);
    if (got <= 0) die("ncursesw's terminal went away");
    const void* nul = std::memchr(buf, 0, static_cast<std::size_t>(got));
    if (nul != nullptr) {
      const auto before = static_cast<std::size_t>(static_cast<const char*>(nul) - buf);
      if (before + 1 != static_cast<std::size_t>(got)) die("output after the frame marker");
      return n + before;
    }
    n += static_cast<std::size_t>(got);
  }
}

// ncursesw on a 25x80 pseudo-terminal as xterm-256color: each frame becomes its whole screen,
// the cursor shown at the frame's place or hidden, then one refresh. A frame after a reset of
// the terminal is drawn in full (clearok), as the renderer does then.
std::vector<std::size_t> ncurses_bytes(const std::vector<Shot>& shots, zt::ColourMode mode) {
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_row = zt::kRows;
  ws.ws_col = zt::kCols;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) die("no pseudo-terminal");
  std::setlocale(LC_ALL, "C.UTF-8");
  FILE* out = ::fdopen(::dup(slave), "w");
  FILE* in = ::fdopen(::dup(slave), "r");
  SCREEN* scr = newterm("xterm-256color", out, in);
  if (scr == nullptr) die("ncursesw does not know xterm-256color");
  set_term(scr);
  start_color();
  // The same colours as the renderer: xterm-256 indices, or ANSI 0-15 (red and blue swapped).
  auto colour = [&](int pc) -> short {
    if (mode == zt::ColourMode::Xterm256) return static_cast<short>(zt::xterm256_index(pc));
    return static_cast<short>((pc & 8) + zt::ansi_colour(pc & 7));
  };
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg)
      init_pair(static_cast<short>(1 + fg + 16 * bg), colour(fg), colour(bg));
  }
  // Set-up is not counted: the renderer's set-up sequence is not counted either.
  curs_set(0);
  refresh();
  const char marker = 0;
  if (::write(slave, &marker, 1) != 1) die("write");
  (void)bytes_to_marker(master);

  std::vector<std::size_t> counts;
  for (const Shot& s : shots) {
    for (int r = 0; r < zt::kRows; ++r) {
      for (int c = 0; c < zt::kCols; ++c) {
        const zt::Cell cell = s.screen.at(r, c);
        const int fg = cell.attr & 0x0F;
        const int bg = (cell.attr >> 4) & 7;
        wchar_t wch[2] = {static_cast<wchar_t>(zt::cell_glyph(cell.ch, s.glyphs)), 0};
        cchar_t cc;
        setcchar(&cc, wch, (cell.attr & 0x80) ? A_BLINK : A_NORMAL,
                 static_cast<short>(1 + fg + 16 * bg), nullptr);
        mvadd_wch(r, c, &cc);
      }
    }
    if (s.after_reset) clearok(curscr, TRUE);
    curs_set(s.cursor ? 1 : 0);
    if (s.cursor) move(s.row, s.col);
    refresh();
    if (::write(slave, &marker, 1) != 1) die("write");
    counts.push_back(bytes_to_marker(master));
  }
  endwin();
  delscreen(scr);
  std::fclose(out);
  std::fclose(in);
  ::close(slave);
  ::close(master);
  return counts;
}

struct Totals {
  std::size_t session = 0;
  std::size_t moves = 0;  // over every light-bar move
};

Totals totals(const std::vector<Shot>& shots, const std::vector<std::size_t>& bytes) {
  Totals t;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    t.session += bytes[i];
    if (shots[i].key == zt::key::kDown) t.moves += bytes[i];
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const std::string demo = std::string(ZT_BINARY_DIR) + "/data/ZUNKTRIV.dat";
  bench::TempDir dir("zt-bench-output");
  std::error_code ec;
  std::filesystem::copy_file(demo, dir.file("ZUNKTRIV.dat"), ec);
  if (ec) die("cannot copy the demo question file " + demo + ": " + ec.message());
  const std::vector<Shot> shots = record_session(dir.file("ZUNKTRIV.dat"), rounds);
  std::size_t moves = 0;
  for (const Shot& s : shots) moves += s.key == zt::key::kDown ? 1 : 0;
  if (moves == 0) die("the session has no light-bar move");

  std::printf(
      "3. Output: bytes to the terminal for a session of %d rounds (%zu frames, %zu light-bar "
      "moves)\n\n",
      rounds, shots.size(), moves);
  std::printf("%-34s %14s %16s %10s\n", "", "whole session", "per bar move", "vs ncursesw");
  const struct {
    const char* name;
    zt::ColourMode mode;
  } modes[] = {{"256 colours (xterm-256color)", zt::ColourMode::Xterm256},
               {"16 colours", zt::ColourMode::Ansi16}};
  for (const auto& m : modes) {
    const Totals ours = totals(shots, renderer_bytes(shots, m.mode, false));
    const Totals naive = totals(shots, renderer_bytes(shots, m.mode, true));
    const Totals curses = totals(shots, ncurses_bytes(shots, m.mode));
    const double n = static_cast<double>(moves);
    auto row = [&](const char* who, const Totals& t) {
      std::printf("  %-32s %8zu bytes %10.1f bytes %9.2fx\n", who, t.session,
                  static_cast<double>(t.moves) / n,
                  static_cast<double>(t.session) / static_cast<double>(curses.session));
    };
    std::printf("%s\n", m.name);
    row("ncursesw (baseline)", curses);
    row("naive full repaint (baseline)", naive);
    row("ours", ours);
    const std::string colours = m.mode == zt::ColourMode::Xterm256 ? "256 colours" : "16 colours";
    bench::summary(
        "3 Output", "whole session, " + colours + ", vs ncursesw", fmt("%zu bytes", ours.session),
        fmt("%zu bytes (ncursesw)", curses.session),
        fmt("%.2fx", static_cast<double>(ours.session) / static_cast<double>(curses.session)),
        "below ncursesw", bench::yes_no(ours.session < curses.session));
    bench::summary(
        "3 Output", "whole session, " + colours + ", vs naive full repaint",
        fmt("%zu bytes", ours.session), fmt("%zu bytes (naive)", naive.session),
        fmt("%.2fx", static_cast<double>(ours.session) / static_cast<double>(naive.session)), "-",
        "-");
    bench::summary(
        "3 Output", "per light-bar move, " + colours + ", vs ncursesw",
        fmt("%.1f bytes", static_cast<double>(ours.moves) / n),
        fmt("%.1f bytes (ncursesw)", static_cast<double>(curses.moves) / n),
        fmt("%.2fx", static_cast<double>(ours.moves) / static_cast<double>(curses.moves)),
        "below ncursesw", bench::yes_no(ours.moves < curses.moves));
  }
  std::printf("(target: below ncursesw; neither side's terminal set-up or restore is counted)\n\n");
  return 0;
}
