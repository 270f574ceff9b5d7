// SPDX-License-Identifier: MIT
// The terminal back end: bytes written for a full repaint of the playing screen with a question
// on it and for one move of the answer menu's light bar, in every colour mode, against ncurses
// drawing the same frames on a pseudo-terminal in the same run; and the CPU time a program uses
// while it waits 10 seconds for a key, blocked in read_key and in the console's loop of key
// polls, against a bare poll() loop waking up as often.
//
//   bench_terminal [seconds]      (default 10: how long each key wait lasts)
#define NCURSES_WIDECHAR 1

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <ncursesw/curses.h>

#include "bench/bench_common.h"
#include "console/terminal/renderer.h"
#include "console/terminal/tty_terminal.h"
#include "console/testing/headless.h"
#include "game/instr_bar.h"
#include "game/layout.h"
#include "game/zunktriv.h"
#include "screen/shadow_box.h"
#include "text/cp437.h"

namespace {

using zt::Console;

constexpr const char* kAnswers[4] = {"The cook", "The quartermaster", "The radio operator",
                                     "The company clerk"};

struct Frames {
  zt::Screen busy;   // the playing screen with a question and the bar on answer A
  zt::Screen moved;  // the same with the bar moved to answer B
};

// Draws the playing screen as the game does, then a two-line question with its four answers.
Frames draw_frames() {
  zt::HeadlessRig rig;
  Console& con = rig.console;
  con.set_color("n/n");
  con.clear_screen();
  zt::SHADOW_BOX(con, {0, 20, 2, 58}, {"r", "n+"});
  con.set_color("gr+/r");
  con.say({0, 20}, zt::centred("Z * U * N * K", 39));
  con.say({1, 20}, zt::centred("T r i v i a   G a m e", 39));
  con.set_color("W+/r");
  con.say({2, 20}, zt::version_line("(c) "));
  con.set_color("w+/gr");
  con.clear({4, 0, 24, 79});
  con.frame({4, 0, 24, 79}, zt::FrameStyle::numbered(1));
  zt::SHADOW_BOX(con, {6, 14, 20, 64}, {"/b", "n/gr"});
  zt::SHADOW_BOX(con, {22, 16, 22, 63}, {"r", "n/gr"});
  zt::INSTR_BAR(con);

  con.set_color("w+/b");
  con.say({7, 18}, zt::centred(zt::category_title(2), 43));
  const zt::QuestionLayout q = zt::layout_question(
      "Which member of the crew kept a notebook, a whistle and a long list of complaints?");
  con.set_color("r+/b");
  con.say({9, 18}, zt::centred(q.part1, 43));
  con.say({10, 18}, zt::centred(q.part2, 43));
  con.set_color("n/b");
  con.say({q.rule_row, 18}, std::string(43, '\xCD'));
  const zt::AnswerBars bars = zt::answer_bars({kAnswers[0], kAnswers[1], kAnswers[2], kAnswers[3]});
  auto bar = [&](int i, const char* colour) {
    con.set_color(colour);
    con.say({13 + 2 * i, bars.column}, zt::centred(kAnswers[i], bars.maxlen));
  };
  for (int i = 0; i < 4; ++i) bar(i, "w+/b");
  bar(0, "b/w");
  con.set_cursor(false);
  Frames f;
  f.busy = con.screen();
  bar(0, "w+/b");
  bar(1, "b/w");
  f.moved = con.screen();
  return f;
}

struct Bytes {
  std::size_t repaint = 0;
  std::size_t move = 0;
};

Bytes ours(const Frames& f, zt::ColourMode mode) {
  const zt::GlyphTable glyphs{};
  zt::Renderer r(mode);
  Bytes b;
  b.repaint = r.render(zt::Frame{f.busy, 0, 0, false, glyphs}).size();
  b.move = r.render(zt::Frame{f.moved, 0, 0, false, glyphs}).size();
  return b;
}

// Everything waiting on the pseudo-terminal's master side, counted and dropped.
std::size_t drain(int master) {
  std::size_t n = 0;
  char buf[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) return n;
    const ssize_t got = ::read(master, buf, sizeof buf);
    if (got <= 0) return n;
    n += static_cast<std::size_t>(got);
  }
}

void put_screen(const zt::Screen& s) {
  for (int r = 0; r < zt::kRows; ++r) {
    for (int c = 0; c < zt::kCols; ++c) {
      const zt::Cell cell = s.at(r, c);
      const int fg = cell.attr & 0x0F;
      const int bg = (cell.attr >> 4) & 7;
      const auto pair = static_cast<short>(1 + fg + 16 * bg);
      wchar_t wch[2] = {static_cast<wchar_t>(zt::cp437_to_unicode(cell.ch)), 0};
      cchar_t cc;
      setcchar(&cc, wch, (cell.attr & 0x80) ? A_BLINK : A_NORMAL, pair, nullptr);
      mvadd_wch(r, c, &cc);
    }
  }
}

// ncurses on a 25x80 pseudo-terminal as xterm-256color, 16 colours as ANSI 0-15.
Bytes ncurses(const Frames& f) {
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_row = zt::kRows;
  ws.ws_col = zt::kCols;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return {};
  std::setlocale(LC_ALL, "C.UTF-8");
  FILE* out = ::fdopen(::dup(slave), "w");
  FILE* in = ::fdopen(::dup(slave), "r");
  SCREEN* scr = newterm("xterm-256color", out, in);
  if (!scr) return {};
  set_term(scr);
  start_color();
  static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < 16; ++fg) {
      init_pair(static_cast<short>(1 + fg + 16 * bg), static_cast<short>((fg & 8) + kAnsi[fg & 7]),
                static_cast<short>(kAnsi[bg]));
    }
  }
  curs_set(0);
  refresh();
  drain(master);

  Bytes b;
  put_screen(f.busy);
  refresh();
  drain(master);
  clearok(curscr, TRUE);  // a full repaint of what is on the screen
  refresh();
  b.repaint = drain(master);
  put_screen(f.moved);
  refresh();
  b.move = drain(master);

  endwin();
  delscreen(scr);
  std::fclose(out);
  std::fclose(in);
  ::close(slave);
  ::close(master);
  return b;
}

double cpu_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double wall_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Wait {
  double cpu = 0;
  double wall = 0;
};

// The CPU time of waiting `seconds` for a key that never comes, on a real terminal back end.
Wait wait_for_key(int seconds, bool polling) {
  int master = -1;
  int slave = -1;
  winsize ws{};
  ws.ws_row = zt::kRows;
  ws.ws_col = zt::kCols;
  if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return {};
  Wait w;
  {
    zt::TtyTerminal tty(slave, false, zt::ColourMode::Ansi16);
    if (!tty.set_up()) {
      ::close(slave);
      ::close(master);
      return {};
    }
    zt::SystemClock clock;
    zt::SilentSpeaker speaker(clock);
    zt::Console con(tty, speaker, clock);
    con.say({12, 30}, "waiting for a key");
    con.present();
    drain(master);
    const double c0 = cpu_ms();
    const double t0 = wall_ms();
    if (polling) {
      // The game's continue prompt: a loop of key reads that do not wait.
      while (wall_ms() - t0 < seconds * 1000.0) {
        if (con.inkey() != 0) break;
      }
    } else {
      (void)tty.read_key(zt::Millis{seconds * 1000});
    }
    w.cpu = cpu_ms() - c0;
    w.wall = wall_ms() - t0;
  }
  drain(master);
  ::close(slave);
  ::close(master);
  return w;
}

// The same wake-up rate as the console's polling loop, with nothing else done: what the
// machine charges for waking up every 10 ms from a poll on a terminal and a pipe.
Wait bare_polls(int seconds) {
  int master = -1;
  int slave = -1;
  int fds[2];
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  if (::pipe(fds) != 0) return {};
  Wait w;
  const double c0 = cpu_ms();
  const double t0 = wall_ms();
  while (wall_ms() - t0 < seconds * 1000.0) {
    pollfd p[2] = {{slave, POLLIN, 0}, {fds[0], POLLIN, 0}};
    ::poll(p, 2, 10);
  }
  w.cpu = cpu_ms() - c0;
  w.wall = wall_ms() - t0;
  ::close(fds[0]);
  ::close(fds[1]);
  ::close(slave);
  ::close(master);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const Frames frames = draw_frames();
  const Bytes base = ncurses(frames);

  std::printf("Terminal renderer: the 80x25 playing screen with a question and its answers\n\n");
  std::printf("%-24s %14s %14s %12s\n", "", "full repaint", "light-bar move", "vs ncurses");
  std::printf("%-24s %8zu bytes %8zu bytes %12s\n", "ncurses (baseline)", base.repaint, base.move,
              "1.00");
  const struct {
    const char* name;
    zt::ColourMode mode;
  } modes[] = {{"ours, 16 colours", zt::ColourMode::Ansi16},
               {"ours, 8 colours", zt::ColourMode::Ansi8},
               {"ours, 256 colours", zt::ColourMode::Xterm256},
               {"ours, 24-bit colours", zt::ColourMode::TrueColour}};
  for (const auto& m : modes) {
    const Bytes b = ours(frames, m.mode);
    char ratio[32] = "n/a";
    if (base.repaint > 0) {
      std::snprintf(ratio, sizeof ratio, "%.2f",
                    static_cast<double>(b.repaint) / static_cast<double>(base.repaint));
    }
    std::printf("%-24s %8zu bytes %8zu bytes %12s\n", m.name, b.repaint, b.move, ratio);
    if (m.mode == zt::ColourMode::Ansi16) {
      bench::summary("3 Output", "renderer: full repaint of the playing screen, 16 colours",
                     bench::fmt("%zu bytes", b.repaint),
                     bench::fmt("%zu bytes (ncursesw)", base.repaint), ratio, "<= 5600 bytes",
                     bench::yes_no(b.repaint <= 5600));
      bench::summary(
          "3 Output", "renderer: one light-bar move, 16 colours", bench::fmt("%zu bytes", b.move),
          bench::fmt("%zu bytes (ncursesw)", base.move),
          bench::fmt("%.2f", static_cast<double>(b.move) / static_cast<double>(base.move)),
          "<= 100 bytes", bench::yes_no(b.move <= 100));
    }
  }
  std::printf(
      "(targets: a full repaint at most 5600 bytes in 16 colours, a bar move at most 100 "
      "bytes)\n\n");

  std::printf("Waiting %d s for a key on a pseudo-terminal\n\n", seconds);
  std::printf("%-40s %10s %10s %14s\n", "", "wall", "CPU", "CPU per 10 s");
  auto per10 = [](const Wait& w) { return w.wall > 0 ? w.cpu * 10000.0 / w.wall : 0.0; };
  auto row = [&](const char* name, const Wait& w) {
    std::printf("%-40s %7.0f ms %7.2f ms %11.2f ms\n", name, w.wall, w.cpu, per10(w));
  };
  const Wait blocking = wait_for_key(seconds, false);
  const Wait polling = wait_for_key(seconds, true);
  const Wait bare = bare_polls(seconds);
  row("read_key(), blocking until the key", blocking);
  row("Console::inkey() polling loop", polling);
  row("bare poll() with 10 ms timeouts (baseline)", bare);
  const std::string bare_text = bench::fmt("%.2f ms (bare poll(), 10 ms timeouts)", per10(bare));
  bench::summary("1 Waiting", "terminal back end: read_key() blocking, CPU per 10 s",
                 bench::fmt("%.2f ms", per10(blocking)), bare_text, "-", "< 10 ms",
                 bench::yes_no(per10(blocking) < 10));
  bench::summary("1 Waiting", "console: inkey() polling loop, CPU per 10 s (no game wait uses it)",
                 bench::fmt("%.2f ms", per10(polling)), bare_text,
                 bench::fmt("%.2fx", per10(bare) > 0 ? per10(polling) / per10(bare) : 0.0), "-",
                 "-");
  std::printf(
      "(target: under 10 ms of CPU per 10 s of waiting; the polling loop's cost is that of\n"
      " its wake-ups, as the bare poll() loop with the same timeout shows)\n");
  return 0;
}
