// SPDX-License-Identifier: MIT
// The VGA window as a player feels it: the real game (build/bin/zunktriv --window) on a virtual
// X server of its own (Xvfb), against a bare SDL window (bench/helpers/sdl_wait.c) in the same
// run:
//
// 1. Waiting: the CPU time the game uses while it waits for a key at the category panel, at the
//    answer menu (cursor hidden) and at a verdict (cursor shown, and "CORRECT" blinks), against
//    the bare window blocked in SDL_WaitEvent for the same time, and against a bare window of
//    the game's size updating one cell of the game's cell size at the cursor's blink rate (8.75
//    times a second), the floor of a wait with the cursor shown. The blinking bare window runs
//    beside the game, on an X server of its own and on the same CPU, and both are measured over
//    the same spans of time, three of them (the median), so that what else the machine does
//    weighs on both alike.
// 2. Response: from a key sent through the XTest extension until the light bar has moved on
//    the X server's screen, median and worst of 20, against the bare window's key -> new fill.
//
//   bench_window [seconds]   (default 10: how long each wait lasts)
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "testing/x_harness.h"

namespace {

using bench::fmt;
namespace x = zt::e2e::x;

const std::string kBinary = ZT_BINARY_DIR;

double cpu_ms(pid_t pid) {
  clockid_t cid;
  timespec ts{};
  if (::clock_getcpuclockid(pid, &cid) != 0 || ::clock_gettime(cid, &ts) != 0) return -1;
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU milliseconds per 10 s that `pid` uses over the next `seconds`.
double waiting_cpu(pid_t pid, int seconds) {
  const double c0 = cpu_ms(pid);
  const double t0 = bench::now_ms();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = cpu_ms(pid) - c0;
  return cpu * 10000.0 / (bench::now_ms() - t0);
}

// Both programs on the same CPU: the last one this benchmark may use.
void same_cpu(pid_t a, pid_t b) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  if (::sched_getaffinity(0, sizeof mine, &mine) != 0) return;
  int last = -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mine)) last = cpu;
  }
  if (last < 0) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(last, &one);
  (void)::sched_setaffinity(a, sizeof one, &one);
  (void)::sched_setaffinity(b, sizeof one, &one);
}

// The waiting CPU of the game and of the bare window over the same spans of time.
struct SideBySide {
  double game = 0;   // ms per 10 s, the median of the spans
  double bare = 0;   // the same
  double ratio = 0;  // the median of the spans' ratios
};

constexpr int kSpans = 3;

SideBySide side_by_side(pid_t game, pid_t bare, int seconds) {
  std::vector<double> g, b, r;
  for (int i = 0; i < kSpans; ++i) {
    const double g0 = cpu_ms(game);
    const double b0 = cpu_ms(bare);
    const double t0 = bench::now_ms();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double span = bench::now_ms() - t0;
    g.push_back((cpu_ms(game) - g0) * 10000.0 / span);
    b.push_back((cpu_ms(bare) - b0) * 10000.0 / span);
    if (b.back() > 0) r.push_back(g.back() / b.back());
  }
  return {bench::median(g), bench::median(b), r.empty() ? 0 : bench::median(r)};
}

// The game's window as it opens on the benchmark's 1280x1024 display: 1067x800, the picture
// filling it.
int g_width = 1067;
int g_height = 800;

// A picture row's middle and a picture column's, in window pixels.
int row_y(int row) {
  return (row * 16 + 8) * g_height / 400;
}
int col_x(int picture_x) {
  return (2 * picture_x + 1) * g_width / (2 * 720);
}

// Which answer's light bar (rows 13, 15, 17, 19) is lit: the blank ninth pixel column of the
// cell in column 40 is light grey there. 0 when none.
int lit_bar(x::Connection& c, unsigned long window) {
  const int top = 13 * 16 * g_height / 400;
  const int height = 21 * 16 * g_height / 400 - top;
  const auto strip = c.capture(window, col_x(40 * 9 + 8), top, 1, height);
  if (!strip) return 0;
  for (int row = 13; row <= 19; row += 2) {
    if (strip->at(0, row_y(row) - top) == 0xAAAAAA) return row;
  }
  return 0;
}

struct Latency {
  double median = 0;
  double worst = 0;
};

// Presses `key` `times` times, each time measuring until `changed()` holds.
Latency key_latency(x::Connection& c, const char* key, int times,
                    const std::function<bool()>& changed_from_before,
                    const std::function<void()>& before) {
  std::vector<double> ms;
  for (int i = 0; i < times; ++i) {
    before();
    const double t0 = bench::now_ms();
    if (!c.press(key)) bench::die("bench_window", std::string("no key ") + key);
    if (!x::wait_until(changed_from_before, std::chrono::milliseconds(5000))) {
      bench::die("bench_window", "the window did not change after a key");
    }
    ms.push_back(bench::now_ms() - t0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {bench::median(ms), *std::max_element(ms.begin(), ms.end())};
}

unsigned long window_of(x::Connection& c, x::Program& p) {
  unsigned long w = 0;
  x::wait_until([&] { return (w = c.window_of(p.pid())) != 0 || !p.running(); });
  if (w == 0) bench::die("bench_window", "no window: " + p.error_output());
  return w;
}

struct Figures {
  double panel = 0;  // the bare window: blocked
  double menu = 0;
  SideBySide blinking_panel;    // the game at the panel beside the bare window blinking a cell
  SideBySide blinking_verdict;  // the same at a verdict
  Latency bar;
};

// A bare window of the game's size that blinks one cell as the game's window shows it (9x16
// picture pixels scaled to the window), on `display`.
std::unique_ptr<x::Program> blinking_bare(const std::string& display, const std::string& dir) {
  return std::make_unique<x::Program>(
      std::vector<std::string>{kBinary + "/bench/sdl_wait", "blink", std::to_string(g_width),
                               std::to_string(g_height), std::to_string((9 * g_width + 719) / 720),
                               std::to_string((16 * g_height + 399) / 400)},
      dir, std::map<std::string, std::string>{{"DISPLAY", display}});
}

Figures measure_game(const std::string& display, const std::string& bare_display, x::Connection& c,
                     x::Connection& bare_c, int seconds) {
  bench::TempDir dir("zt-bench-window");
  std::filesystem::copy_file(kBinary + "/data/ZUNKTRIV.dat", dir.file("ZUNKTRIV.dat"));
  x::Program game({kBinary + "/bin/zunktriv", "--window"}, dir.path(),
                  {{"DISPLAY", display}, {"ALSA_CONFIG_PATH", "/dev/null"}});
  const unsigned long w = window_of(c, game);
  Figures f;
  if (const auto size = c.size(w)) {
    g_width = size->first;
    g_height = size->second;
  }
  // The category panel is red in the middle of row 12 once it has opened.
  if (!x::wait_until([&] {
        const auto px = c.capture(w, col_x(40 * 9 + 8), row_y(12), 1, 1);
        return px && px->at(0, 0) == 0xAA0000;
      })) {
    bench::die("bench_window", "no category panel: " + game.error_output());
  }
  std::unique_ptr<x::Program> bare = blinking_bare(bare_display, dir.path());
  const unsigned long bw = window_of(bare_c, *bare);
  same_cpu(game.pid(), bare->pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  f.blinking_panel = side_by_side(game.pid(), bare->pid(), seconds);
  c.press("x");
  if (!x::wait_until([&] { return lit_bar(c, w) == 13; })) bench::die("bench_window", "no menu");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  f.menu = waiting_cpu(game.pid(), seconds);
  int bar = 0;
  f.bar = key_latency(
      c, "Down", 20, [&] { return lit_bar(c, w) != bar; }, [&] { bar = lit_bar(c, w); });
  c.press("Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the verdict's tone and panel
  f.blinking_verdict = side_by_side(game.pid(), bare->pid(), seconds);
  bare_c.close(bw);
  bare->wait_for_exit();
  c.close(w);
  if (!game.wait_for_exit()) bench::die("bench_window", "the game did not end");
  return f;
}

Figures measure_bare(const std::string& display, x::Connection& c, int seconds) {
  bench::TempDir dir("zt-bench-window");
  x::Program bare({kBinary + "/bench/sdl_wait"}, dir.path(), {{"DISPLAY", display}});
  const unsigned long w = window_of(c, bare);
  auto centre = [&] {
    const auto px = c.capture(w, 360, 270, 1, 1);
    return px ? px->at(0, 0) : 0x123456u;
  };
  if (!x::wait_until([&] { return centre() == 0; })) bench::die("bench_window", "bare window");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Figures f;
  f.panel = waiting_cpu(bare.pid(), seconds);
  uint32_t colour = 0;
  f.bar = key_latency(
      c, "a", 20, [&] { return centre() != colour; }, [&] { colour = centre(); });
  c.close(w);
  bare.wait_for_exit();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  if (!x::Xvfb::installed()) {
    std::printf("Xvfb is not installed (scripts/setup.sh installs it): nothing measured\n");
    return 0;
  }
  x::Xvfb xvfb(1280, 1024);
  if (xvfb.display().empty()) bench::die("bench_window", "Xvfb did not start");
  x::Connection c(xvfb.display());
  if (!c.ok()) bench::die("bench_window", "cannot connect to " + xvfb.display());
  // The blinking bare window's own server, so that neither window covers the other.
  x::Xvfb bare_xvfb(1280, 1024);
  if (bare_xvfb.display().empty()) bench::die("bench_window", "the second Xvfb did not start");
  x::Connection bare_c(bare_xvfb.display());
  if (!bare_c.ok()) bench::die("bench_window", "cannot connect to " + bare_xvfb.display());

  const Figures game = measure_game(xvfb.display(), bare_xvfb.display(), c, bare_c, seconds);
  const Figures bare = measure_bare(xvfb.display(), c, seconds);

  std::printf("Waiting %d s for a key in the window (Xvfb, %dx%d)\n\n", seconds, g_width, g_height);
  std::printf("%-46s %14s\n", "", "CPU per 10 s");
  std::printf("%-46s %11.3f ms\n", "game: answer menu", game.menu);
  std::printf("%-46s %11.3f ms\n", "bare SDL window in SDL_WaitEvent (baseline)", bare.panel);
  std::printf("\nBeside a bare SDL window blinking a cell at the cursor's rate (median of %d)\n\n",
              kSpans);
  std::printf("%-46s %11.3f ms, bare %8.3f ms, %5.2fx\n", "game: category panel",
              game.blinking_panel.game, game.blinking_panel.bare, game.blinking_panel.ratio);
  std::printf("%-46s %11.3f ms, bare %8.3f ms, %5.2fx\n", "game: verdict (blinking CORRECT)",
              game.blinking_verdict.game, game.blinking_verdict.bare, game.blinking_verdict.ratio);
  std::printf("\nKey -> pixels on the X server's screen, 20 presses\n\n");
  std::printf("%-46s %8.2f ms median %8.2f ms worst\n", "game: Down moves the light bar",
              game.bar.median, game.bar.worst);
  std::printf("%-46s %8.2f ms median %8.2f ms worst\n", "bare SDL window: key -> new fill",
              bare.bar.median, bare.bar.worst);
  std::printf(
      "\n(targets: under 10 ms of CPU per 10 s of waiting; key -> pixels within one\n"
      " 60 Hz display frame, 16.7 ms)\n");

  const std::string still = fmt("%.3f ms (bare SDL window in SDL_WaitEvent)", bare.panel);
  auto ratio = [](double v, double base) { return base > 0 ? fmt("%.2fx", v / base) : "-"; };
  bench::summary("1 Waiting", "window: answer menu (cursor hidden), CPU per 10 s",
                 fmt("%.3f ms", game.menu), still, ratio(game.menu, bare.panel), "< 10 ms",
                 bench::yes_no(game.menu < 10));
  const std::pair<const char*, SideBySide> shown[] = {
      {"window: category panel (blinking cursor), CPU per 10 s", game.blinking_panel},
      {"window: verdict (blinking cursor and text), CPU per 10 s", game.blinking_verdict},
  };
  for (const auto& [what, v] : shown) {
    bench::summary("1 Waiting", what, fmt("%.3f ms", v.game),
                   fmt("%.3f ms (bare SDL window of the same size beside it, on the same CPU: one "
                       "cell updated at the cursor's rate)",
                       v.bare),
                   fmt("%.2fx", v.ratio), "<= 1.0x the bare window", bench::yes_no(v.ratio <= 1.0));
  }
  bench::summary("2 Response", "window: key -> light bar moved on the screen (median of 20)",
                 fmt("%.2f ms (worst %.2f ms)", game.bar.median, game.bar.worst),
                 fmt("%.2f ms (bare SDL window: key -> new fill)", bare.bar.median),
                 bare.bar.median > 0 ? fmt("%.2f", game.bar.median / bare.bar.median) : "-",
                 "< 16.7 ms (one 60 Hz frame)", bench::yes_no(game.bar.median < 16.7));
  return 0;
}
