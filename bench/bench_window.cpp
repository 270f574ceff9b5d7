// SPDX-License-Identifier: MIT
// The VGA window as a player feels it: the real game (build/bin/zunktriv --window) on a virtual
// X server of its own (Xvfb), against a bare SDL window (bench/helpers/sdl_wait.c) in the same
// run:
//
// 1. Waiting: the CPU time the game uses while it waits for a key at the category panel, at the
//    answer menu (cursor hidden) and at a verdict (cursor shown, and "CORRECT" blinks), against
//    the bare window blocked in SDL_WaitEvent for the same time, and against a bare window of
//    the game's size updating one cell of the game's cell size at the cursor's blink rate (8.75
//    times a second), the floor of a wait with the cursor shown.
// 2. Response: from a key sent through the XTest extension until the light bar has moved on
//    the X server's screen, median and worst of 20, against the bare window's key -> new fill.
//
//   bench_window [seconds]   (default 10: how long each wait lasts)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
  double blink = 0;  // the bare window: one cell at the cursor's rate
  double menu = 0;
  double verdict = 0;
  Latency bar;
};

Figures measure_game(const std::string& display, x::Connection& c, int seconds) {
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
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  f.panel = waiting_cpu(game.pid(), seconds);
  c.press("x");
  if (!x::wait_until([&] { return lit_bar(c, w) == 13; })) bench::die("bench_window", "no menu");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  f.menu = waiting_cpu(game.pid(), seconds);
  int bar = 0;
  f.bar = key_latency(
      c, "Down", 20, [&] { return lit_bar(c, w) != bar; }, [&] { bar = lit_bar(c, w); });
  c.press("Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the verdict's tone and panel
  f.verdict = waiting_cpu(game.pid(), seconds);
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
  // One cell as the game's window shows it: 9x16 picture pixels scaled to the window.
  x::Program blinking(
      {kBinary + "/bench/sdl_wait", "blink", std::to_string(g_width), std::to_string(g_height),
       std::to_string((9 * g_width + 719) / 720), std::to_string((16 * g_height + 399) / 400)},
      dir.path(), {{"DISPLAY", display}});
  const unsigned long bw = window_of(c, blinking);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  f.blink = waiting_cpu(blinking.pid(), seconds);
  c.close(bw);
  blinking.wait_for_exit();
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

  const Figures game = measure_game(xvfb.display(), c, seconds);
  const Figures bare = measure_bare(xvfb.display(), c, seconds);

  std::printf("Waiting %d s for a key in the window (Xvfb, %dx%d)\n\n", seconds, g_width, g_height);
  std::printf("%-46s %14s\n", "", "CPU per 10 s");
  std::printf("%-46s %11.3f ms\n", "game: category panel", game.panel);
  std::printf("%-46s %11.3f ms\n", "game: answer menu", game.menu);
  std::printf("%-46s %11.3f ms\n", "game: verdict (blinking CORRECT)", game.verdict);
  std::printf("%-46s %11.3f ms\n", "bare SDL window in SDL_WaitEvent (baseline)", bare.panel);
  std::printf("%-46s %11.3f ms\n", "bare SDL window, a cell at the cursor's rate", bare.blink);
  std::printf("\nKey -> pixels on the X server's screen, 20 presses\n\n");
  std::printf("%-46s %8.2f ms median %8.2f ms worst\n", "game: Down moves the light bar",
              game.bar.median, game.bar.worst);
  std::printf("%-46s %8.2f ms median %8.2f ms worst\n", "bare SDL window: key -> new fill",
              bare.bar.median, bare.bar.worst);
  std::printf(
      "\n(targets: under 10 ms of CPU per 10 s of waiting; key -> pixels within one\n"
      " 60 Hz display frame, 16.7 ms)\n");

  const std::string still = fmt("%.3f ms (bare SDL window in SDL_WaitEvent)", bare.panel);
  const std::string blinking =
      fmt("%.3f ms (bare SDL window of the same size: one cell updated at the cursor's rate)",
          bare.blink);
  auto ratio = [](double v, double base) { return base > 0 ? fmt("%.2fx", v / base) : "-"; };
  bench::summary("1 Waiting", "window: answer menu (cursor hidden), CPU per 10 s",
                 fmt("%.3f ms", game.menu), still, ratio(game.menu, bare.panel), "< 10 ms",
                 bench::yes_no(game.menu < 10));
  const std::pair<const char*, double> shown[] = {
      {"window: category panel (blinking cursor), CPU per 10 s", game.panel},
      {"window: verdict (blinking cursor and text), CPU per 10 s", game.verdict},
  };
  for (const auto& [what, v] : shown) {
    bench::summary("1 Waiting", what, fmt("%.3f ms", v), blinking, ratio(v, bare.blink),
                   "<= 1.0x the bare window", bench::yes_no(v <= bare.blink));
  }
  bench::summary("2 Response", "window: key -> light bar moved on the screen (median of 20)",
                 fmt("%.2f ms (worst %.2f ms)", game.bar.median, game.bar.worst),
                 fmt("%.2f ms (bare SDL window: key -> new fill)", bare.bar.median),
                 bare.bar.median > 0 ? fmt("%.2f", game.bar.median / bare.bar.median) : "-",
                 "< 16.7 ms (one 60 Hz frame)", bench::yes_no(game.bar.median < 16.7));
  return 0;
}
