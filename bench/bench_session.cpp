// SPDX-License-Identifier: MIT
// The game as a player feels it, run for real on a pseudo-terminal (build/bin/zunktriv, the
// machine's own sound set-up, TERM=xterm-256color), every figure against a baseline of the
// same run:
//
// 1. Waiting: the CPU time the game uses while it waits at each kind of wait (category panel,
//    answer menu, continue prompt, score report), four games waiting side by side, against a
//    trivial program blocked in read() for the same time.
// 2. Response: from a key written to the terminal until the screen has settled (a light-bar
//    move; Space after a verdict, which draws the next question), median of many runs, against
//    the round trip of a trivial program that echoes one byte through the same kind of terminal.
// 4. Start-up: from exec to the category panel drawn in full, less the panel's deliberate
//    opening animation and the driver probe's waits, against exec of the trivial program.
// 6. Memory: the peak resident memory of a whole scripted session (the category panel, 20
//    rounds, the score report, quit), and the bytes it wrote to the terminal; the same session
//    again with the sound library loaded and its configuration read, as on a machine with a
//    sound card, when this one has none.
//
//   bench_session [seconds [part]]   seconds: how long each of the four waits lasts (default 10);
//                                    part: only one of waiting, response, startup, session
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/pty_program.h"
#include "console/console.h"
#include "console/sound/alsa_library.h"
#include "display/isansi.h"
#include "questions/dbf.h"
#include "questions/question_file.h"
#include "questions/question_schema.h"

namespace {

using bench::fmt;
using bench::PtyProgram;

const std::string kBinary = ZT_BINARY_DIR;

std::string game_path() {
  return kBinary + "/bin/zunktriv";
}
std::string echo_path() {
  return kBinary + "/bench/echo_byte";
}
std::string cxx_path() {
  return kBinary + "/bench/first_byte";
}
std::string peak_path() {
  return kBinary + "/bench/peak_rss";
}
std::string demo_path() {
  return kBinary + "/data/ZUNKTRIV.dat";
}

// Unwinds to main, so that the games still running are ended and the directories removed.
struct Failure {
  std::string why;
};
[[noreturn]] void die(const std::string& why) {
  throw Failure{why};
}

// The category panel's opening: the exploding box of rows 5 to 21 grows one row each way per
// frame, so it draws 8 frames before the full box, each followed by a pause of 30 idle steps.
constexpr int kPanelPauses = 8;
constexpr int kPanelSpeed = 30;
const double kAnimationMs =
    kPanelPauses * kPanelSpeed * std::chrono::duration<double, std::milli>(zt::kIdleStep).count();
const double kPauseMs =
    kPanelSpeed * std::chrono::duration<double, std::milli>(zt::kIdleStep).count();
const double kProbeGapMs = std::chrono::duration<double, std::milli>(zt::kProbeReplyGap).count();

// How long the output must stay quiet before the screen counts as settled.
constexpr int kQuietMs = 15;

constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kPanelLast = "General Knowledge (All 6)";
constexpr std::string_view kPanelTitle = " Select a Category ";
constexpr std::string_view kKeyHelp = "to make Selection";
constexpr std::string_view kContinue = "to continue";
constexpr std::string_view kReport = "to quit game";

// A question file of `count` questions of one, two and three lines and answers of several
// lengths, the third answer always right, locked as between sessions.
void write_questions(const std::string& path, int count) {
  auto t = zt::dbf::Table::create(path, zt::question_schema());
  if (!t) die(t.error());
  static const char* const kQuestions[] = {
      "Who kept the company's supply of fresh eggs?",
      "Which officer wrote home to his mother every single week of the war?",
      "In the episode with the broken generator, which member of the crew climbed the radio mast, "
      "and what did he find there?",
  };
  for (int i = 1; i <= count; ++i) {
    const std::string q = std::string(kQuestions[i % 3]) + " (" + std::to_string(i) + ")";
    const std::string a = i % 2 ? "The cook" : "The quartermaster's clerk";
    const zt::Status s = t->append({q.substr(0, 128), a, "The colonel", "The radio operator",
                                    "Nobody at all", "C", std::to_string(1 + i % 6), "N"});
    if (!s) die(s.error());
  }
  if (const zt::Status s = t->close(); !s) die(s.error());
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(0);
  f.put(static_cast<char>(zt::QuestionFile::kLockValue));
}

void copy_demo(const std::string& dir) {
  std::error_code ec;
  std::filesystem::copy_file(demo_path(), dir + "/" + zt::kQuestionFileName, ec);
  if (ec) die("cannot copy the demo question file " + demo_path() + ": " + ec.message());
}

bench::Launch game_in(const std::string& dir) {
  bench::Launch l;
  l.argv = {game_path()};
  l.working_dir = dir;
  l.stderr_path = dir + "/stderr.txt";
  return l;
}

bench::Launch echo_in(const std::string& dir) {
  bench::Launch l;
  l.argv = {echo_path()};
  l.working_dir = dir;
  return l;
}

std::string has(PtyProgram& p, std::string_view text) {
  return p.screen_text().find(text) != std::string::npos ? "" : std::string(text);
}

// Waits until every text is on the screen and the output has gone quiet.
void reach(PtyProgram& p, std::initializer_list<std::string_view> texts, const char* what,
           int timeout_ms = 10000) {
  const bool ok = p.wait_until(
      [&] {
        for (std::string_view t : texts) {
          if (!has(p, t).empty()) return false;
        }
        return true;
      },
      timeout_ms);
  if (!ok)
    die(std::string("the game did not reach ") + what + "; the screen shows:\n" + p.screen_text());
  p.drain(kQuietMs);
}

void to_menu(PtyProgram& p) {
  reach(p, {kPanelTitle, kPanelLast}, "the category panel");
  p.send("\r");
  reach(p, {"Category: ", kKeyHelp}, "the first answer menu");
}

void answer(PtyProgram& p) {
  p.send("\r");
  reach(p, {kContinue}, "a verdict");
}

void next_question(PtyProgram& p) {
  p.send(" ");
  reach(p, {"Category: ", kKeyHelp}, "the next answer menu");
}

// --- 1. Waiting ---

void waiting(int seconds) {
  struct Case {
    const char* name;
    std::function<void(PtyProgram&)> drive;
  };
  const std::vector<Case> cases = {
      {"category panel",
       [](PtyProgram& p) {
         reach(p, {kPanelTitle, kPanelLast}, "the category panel");
       }},
      {"answer menu", [](PtyProgram& p) { to_menu(p); }},
      {"continue prompt",
       [](PtyProgram& p) {
         to_menu(p);
         answer(p);
       }},
      {"score report",
       [](PtyProgram& p) {
         to_menu(p);
         answer(p);
         next_question(p);
         p.send("\x1b");
         reach(p, {kReport}, "the score report");
       }},
  };

  std::vector<std::unique_ptr<bench::TempDir>> dirs;
  std::vector<std::unique_ptr<PtyProgram>> games;
  for (const Case& c : cases) {
    dirs.push_back(std::make_unique<bench::TempDir>("zt-bench-wait"));
    copy_demo(dirs.back()->path());
    games.push_back(std::make_unique<PtyProgram>(game_in(dirs.back()->path())));
    c.drive(*games.back());
  }
  bench::TempDir echo_dir("zt-bench-wait");
  PtyProgram echo(echo_in(echo_dir.path()));
  if (!echo.read_some(10000)) die("the echo program did not start");

  std::vector<double> cpu0;
  std::vector<std::size_t> out0;
  for (auto& g : games) {
    cpu0.push_back(g->cpu_ms());
    out0.push_back(g->output().size());
  }
  const double echo0 = echo.cpu_ms();
  const double t0 = bench::now_ms();
  ::sleep(static_cast<unsigned>(seconds));
  const double wall = bench::now_ms() - t0;
  const double echo_cpu = (echo.cpu_ms() - echo0) * 10000.0 / wall;

  std::printf(
      "1. Waiting: CPU time while the game waits %d s for a key (four games side by side)\n\n",
      seconds);
  std::printf("%-34s %14s %24s\n", "", "CPU per 10 s", "CPU used before the wait");
  for (std::size_t i = 0; i < games.size(); ++i) {
    const double cpu = (games[i]->cpu_ms() - cpu0[i]) * 10000.0 / wall;
    std::printf("%-34s %11.3f ms %21.3f ms\n",
                (std::string("waiting at the ") + cases[i].name).c_str(), cpu, cpu0[i]);
    bench::summary("1 Waiting", std::string("CPU per 10 s at the ") + cases[i].name,
                   fmt("%.3f ms", cpu), fmt("%.3f ms (trivial program in read())", echo_cpu), "-",
                   "< 10 ms", bench::yes_no(cpu < 10.0));
    games[i]->read_some(0);
    if (games[i]->output().size() != out0[i]) {
      std::printf("   (the game wrote %zu bytes to the terminal while it waited)\n",
                  games[i]->output().size() - out0[i]);
    }
  }
  std::printf("%-34s %11.3f ms %21.3f ms  (baseline)\n\n", "trivial program blocked in read()",
              echo_cpu, echo0);
  for (auto& g : games) g->finish(SIGTERM);
  echo.send("\x04");
  echo.finish(SIGTERM);
}

// --- 2. Response ---

struct Sample {
  double ms;
  std::size_t bytes;
};

Sample timed_key(PtyProgram& p, std::string_view key) {
  const double t0 = p.send(key);
  const PtyProgram::Burst b = p.settle(5000, kQuietMs);
  if (b.bytes == 0) die("no answer to a key; the screen shows:\n" + p.screen_text());
  return Sample{b.last_ms - t0, b.bytes};
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1,
                    static_cast<std::size_t>(std::lround(q * static_cast<double>(v.size() - 1))))];
}

void response(int rounds) {
  bench::TempDir dir("zt-bench-response");
  write_questions(dir.file(zt::kQuestionFileName), rounds + 20);
  PtyProgram game(game_in(dir.path()));
  PtyProgram echo(echo_in(dir.path()));
  if (!echo.read_some(10000)) die("the echo program did not start");
  echo.drain(kQuietMs);
  to_menu(game);

  std::vector<double> move_ms, space_ms, echo_ms;
  std::vector<double> move_bytes;
  for (int r = 0; r < rounds; ++r) {
    for (int m = 0; m < 2; ++m) {
      echo_ms.push_back(timed_key(echo, "x").ms);
      const Sample s = timed_key(game, kDown);
      move_ms.push_back(s.ms);
      move_bytes.push_back(static_cast<double>(s.bytes));
    }
    answer(game);  // the third answer, which is right: one short tone
    if (game.screen_text().find("CORRECT") == std::string::npos) {
      die("the light bar did not reach the right answer; the screen shows:\n" + game.screen_text());
    }
    echo_ms.push_back(timed_key(echo, "x").ms);
    const Sample s = timed_key(game, " ");
    if (!has(game, kKeyHelp).empty() || !has(game, "Category: ").empty()) {
      die("Space did not bring the next question; the screen shows:\n" + game.screen_text());
    }
    space_ms.push_back(s.ms);
  }
  game.finish(SIGTERM);
  echo.send("\x04");
  echo.finish(SIGTERM);

  const double base = bench::median(echo_ms);
  const double move = bench::median(move_ms);
  const double space = bench::median(space_ms);
  std::printf("2. Response: key written to the terminal until the screen has settled\n\n");
  std::printf("%-44s %6s %10s %10s %8s\n", "", "runs", "median", "90th pct", "ratio");
  std::printf("%-44s %6zu %7.3f ms %7.3f ms %8s\n", "trivial program echoing one byte (baseline)",
              echo_ms.size(), base, percentile(echo_ms, 0.9), "1.00");
  std::printf("%-44s %6zu %7.3f ms %7.3f ms %7.2fx\n", "light-bar move (Down in the answer menu)",
              move_ms.size(), move, percentile(move_ms, 0.9), move / base);
  std::printf("%-44s %6zu %7.3f ms %7.3f ms %7.2fx\n", "Space after a verdict (the next question)",
              space_ms.size(), space, percentile(space_ms, 0.9), space / base);
  std::printf(
      "(targets: a light-bar move at most 2x, Space at most 1.5x; a light-bar move wrote %.0f "
      "bytes, median)\n\n",
      bench::median(move_bytes));
  bench::summary("2 Response", "light-bar move, median of " + std::to_string(move_ms.size()),
                 fmt("%.3f ms", move), fmt("%.3f ms (one-byte echo)", base),
                 fmt("%.2fx", move / base), "<= 2x", bench::yes_no(move <= 2 * base));
  bench::summary("2 Response",
                 "Space after a verdict, median of " + std::to_string(space_ms.size()),
                 fmt("%.3f ms", space), fmt("%.3f ms (one-byte echo)", base),
                 fmt("%.2fx", space / base), "<= 1.5x", bench::yes_no(space <= 1.5 * base));
}

// --- 4. Start-up ---

struct Startup {
  double to_first = 0;     // exec to the game's first byte on the terminal
  double to_panel = 0;     // exec to the category panel drawn in full
  double to_request = 0;   // exec to the probe's request on the terminal
  double probe_reply = 0;  // the request on the terminal to the reply written back
  double probe_wait = 0;   // the request to the first frame after the probe
  double animation = 0;    // the first frame of the panel to its last
  int frames = 0;          // bursts of output after the probe
  // How late each frame of the animation after the first came against its schedule: frame k
  // is due k pauses after the first frame.
  std::vector<double> lateness;
  // Less the waits at their nominal lengths, and the terminal's time to reply.
  double work() const { return to_panel - kAnimationMs - kProbeGapMs - probe_reply; }
};

Startup game_startup(const std::string& dir) {
  PtyProgram p(game_in(dir));
  Startup s;
  const bool ok =
      p.wait_until([&] { return has(p, kPanelTitle).empty() && has(p, kPanelLast).empty(); });
  if (!ok) die("the game did not draw the category panel; the screen shows:\n" + p.screen_text());
  const double t0 = p.started_ms();
  s.to_panel = p.pieces().back().at_ms - t0;
  s.to_first = p.pieces().front().at_ms - t0;
  const std::size_t req = p.output().find("\x1b[6n");
  if (req == std::string::npos || p.first_reply_ms() < 0)
    die("the game did not probe the terminal");
  double t_req = -1;
  double t_first = -1;
  double last = -1;
  std::vector<double> frame_starts;  // the first piece of each burst after the probe
  for (const PtyProgram::Piece& piece : p.pieces()) {
    if (t_req < 0 && piece.end > req) {
      t_req = piece.at_ms;
      last = piece.at_ms;
      continue;
    }
    if (t_req >= 0 && piece.at_ms > p.first_reply_ms()) {
      if (t_first < 0) t_first = piece.at_ms;
      if (piece.at_ms - last > 5.0) {
        ++s.frames;
        frame_starts.push_back(piece.at_ms);
      }
      last = piece.at_ms;
    }
  }
  for (std::size_t k = 1; k < frame_starts.size(); ++k) {
    const double due = frame_starts[0] + static_cast<double>(k) * kPauseMs;
    s.lateness.push_back(frame_starts[k] - due);
  }
  s.to_request = t_req - t0;
  s.probe_reply = p.first_reply_ms() - t_req;
  s.probe_wait = t_first - t_req;
  s.animation = p.pieces().back().at_ms - t_first;
  p.finish(SIGTERM);
  return s;
}

// Exec to the first byte of a trivial program.
double trivial_startup(const std::string& dir, const std::string& program) {
  bench::Launch l = echo_in(dir);
  l.argv = {program};
  PtyProgram p(l);
  if (!p.read_some(10000)) die(program + " did not start");
  const double t = p.pieces().front().at_ms - p.started_ms();
  p.send("\x04");
  p.finish(SIGTERM);
  return t;
}

// How much longer than asked the machine sleeps one wait, on average, when the sleep is left to
// the kernel: the animation's pauses (to an absolute time on the monotonic clock) and the probe's
// reply gap (a poll that times out), with a 1 us timer slack. The game's own timed waits watch
// the clock for their last stretch and end on time; this is what they would oversleep otherwise,
// the baseline of how far behind its schedule a frame of the animation comes.
double oversleep_ms() {
  const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  (void)::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
  double over = 0;
  const auto pause =
      std::chrono::duration_cast<std::chrono::nanoseconds>(kPanelSpeed * zt::kIdleStep);
  for (int i = 0; i < kPanelPauses; ++i) {
    const auto when = bench::SteadyClock::now() + pause;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
    over += std::chrono::duration<double, std::milli>(bench::SteadyClock::now() - when).count();
  }
  int fds[2];
  if (::pipe(fds) != 0) die("pipe");
  const double t0 = bench::now_ms();
  pollfd p{fds[0], POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(kProbeGapMs));
  over += bench::now_ms() - t0 - kProbeGapMs;
  ::close(fds[0]);
  ::close(fds[1]);
  if (slack > 0) (void)::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0UL, 0UL, 0UL);
  return over / (kPanelPauses + 1);
}

void startup(int runs) {
  bench::TempDir dir("zt-bench-startup");
  copy_demo(dir.path());
  std::vector<double> base, base_cxx, over, work, to_panel, to_first, to_request, probe_wait,
      animation, frames, lateness;
  // The programs and their libraries into the page cache first.
  (void)trivial_startup(dir.path(), echo_path());
  (void)trivial_startup(dir.path(), cxx_path());
  (void)game_startup(dir.path());
  // The trivial C program and the game each start right after one of the oversleep
  // measurements (a quarter of a second of sleeping), so that both find the machine in the same
  // state: a start after an idle spell is slower than one right after another program's.
  for (int i = 0; i < runs; ++i) {
    base_cxx.push_back(trivial_startup(dir.path(), cxx_path()));
    over.push_back(oversleep_ms());
    base.push_back(trivial_startup(dir.path(), echo_path()));
    over.push_back(oversleep_ms());
    const Startup s = game_startup(dir.path());
    work.push_back(s.work());
    to_panel.push_back(s.to_panel);
    to_first.push_back(s.to_first);
    to_request.push_back(s.to_request);
    probe_wait.push_back(s.probe_wait);
    animation.push_back(s.animation);
    frames.push_back(s.frames);
    lateness.insert(lateness.end(), s.lateness.begin(), s.lateness.end());
  }
  const double b = bench::median(base);
  const double w = bench::median(work);
  const double first = bench::median(to_first);
  std::printf("4. Start-up: exec to the category panel drawn in full, median of %d runs\n\n", runs);
  std::printf("%-62s %9.3f ms\n", "trivial C program: exec to its first byte (baseline)", b);
  std::printf("%-62s %9.3f ms\n", "trivial C++ program: exec to its first byte",
              bench::median(base_cxx));
  std::printf("%-62s %9.3f ms\n", "the machine's oversleep of one such wait (baseline)",
              bench::median(over));
  std::printf("%-62s %9.3f ms  %.2fx\n", "game: exec to its first byte", first, first / b);
  std::printf("%-62s %9.3f ms\n", "game: exec to the category panel drawn",
              bench::median(to_panel));
  std::printf("%-62s %9.3f ms\n", "  of which exec to the probe's request",
              bench::median(to_request));
  std::printf("%-62s %9.3f ms  (reply gap %.0f ms)\n",
              "  the probe: request to the first frame after it", bench::median(probe_wait),
              kProbeGapMs);
  std::printf("%-62s %9.3f ms  (%d pauses of %d idle steps: %.1f ms; %.0f frames)\n",
              "  the opening animation: first frame to the last", bench::median(animation),
              kPanelPauses, kPanelSpeed, kAnimationMs, bench::median(frames));
  std::printf("%-62s %9.3f ms  (90th percentile %.3f ms)\n",
              "  a frame against its schedule, median of its 8 pauses", bench::median(lateness),
              percentile(lateness, 0.9));
  std::printf("%-62s %9.3f ms  %.2fx\n", "game, less the waits at their nominal lengths", w, w / b);
  std::printf(
      "(targets: the first byte within 1.3x, the panel less the nominal waits within 1.5x, no "
      "frame\n"
      " more than 0.2 ms behind its schedule; subtracted:\n"
      " the animation's %d pauses (%.1f ms), the probe's %.0f ms reply gap, the terminal's time to "
      "reply)\n\n",
      kPanelPauses, kAnimationMs, kProbeGapMs);
  bench::summary("4 Start-up", "exec to the game's first byte", fmt("%.3f ms", first),
                 fmt("%.3f ms (exec of a trivial C program)", b), fmt("%.2fx", first / b),
                 "<= 1.3x", bench::yes_no(first <= 1.3 * b));
  bench::summary("4 Start-up",
                 "exec to the category panel, less the animation and probe waits (nominal)",
                 fmt("%.3f ms", w), fmt("%.3f ms (exec of a trivial C program)", b),
                 fmt("%.2fx", w / b), "<= 1.5x", bench::yes_no(w <= 1.5 * b));
  const double late = bench::median(lateness);
  bench::summary("4 Start-up", "the panel's animation: a frame behind its schedule, median",
                 fmt("%.3f ms (90th pct %.3f)", late, percentile(lateness, 0.9)),
                 fmt("%.3f ms a bare sleep oversleeps", bench::median(over)), "-", "<= 0.2 ms",
                 bench::yes_no(late <= 0.2));
}

// --- 6. Memory, and the bytes of a whole session ---

long read_kib(const std::string& path) {
  std::ifstream f(path);
  long kib = -1;
  f >> kib;
  return kib;
}

// A whole session's peak memory and output.
struct SessionRun {
  long kib = 0;
  std::size_t bytes = 0;
  std::vector<double> move_bytes;  // the bytes of each light-bar move
};

SessionRun run_session(int rounds, const std::map<std::string, std::string>& env) {
  bench::TempDir dir("zt-bench-session");
  copy_demo(dir.path());
  bench::Launch l = game_in(dir.path());
  l.argv = {peak_path(), dir.file("peak.txt"), game_path()};
  l.env = env;
  PtyProgram game(l);
  to_menu(game);
  SessionRun run;
  std::vector<double>& move_bytes = run.move_bytes;
  for (int r = 0; r < rounds; ++r) {
    for (int m = 0; m < r % 4; ++m)
      move_bytes.push_back(static_cast<double>(timed_key(game, kDown).bytes));
    answer(game);
    next_question(game);
  }
  game.send("\x1b");
  reach(game, {kReport}, "the score report");
  game.send("q");
  const std::optional<int> st = game.wait_exit(10000);
  if (!st || !WIFEXITED(*st) || WEXITSTATUS(*st) != 0) die("the game did not end normally after Q");
  run.kib = read_kib(dir.file("peak.txt"));
  run.bytes = game.output().size();
  return run;
}

void session(int rounds) {
  // As the game runs here; and with the sound library loaded and its configuration read, as
  // where there is a sound card (the library's own configuration named, which finds no card
  // here).
  const bool sound = zt::alsa_may_play(zt::AlsaPlaces::of_system());
  const SessionRun here = run_session(rounds, {});
  const char* alsa_conf = "/usr/share/alsa/alsa.conf";
  const SessionRun alsa = run_session(
      rounds, {{"ALSA_CONFIG_PATH", ::access(alsa_conf, R_OK) == 0 ? alsa_conf : "/dev/null"}});
  const long kib = here.kib;
  const std::size_t bytes = here.bytes;
  const std::vector<double>& move_bytes = here.move_bytes;

  bench::TempDir echo_dir("zt-bench-session");
  bench::Launch e = echo_in(echo_dir.path());
  e.argv = {peak_path(), echo_dir.file("peak.txt"), echo_path()};
  PtyProgram echo(e);
  if (!echo.read_some(10000)) die("the echo program did not start");
  echo.send("\x04");
  echo.wait_exit(10000);
  const long echo_kib = read_kib(echo_dir.file("peak.txt"));

  std::printf(
      "6. Memory, and the output of a whole session: category panel, %d rounds, score report, "
      "quit\n\n",
      rounds);
  std::printf("%-52s %8ld KiB (%.2f MB)\n",
              sound ? "peak resident memory of the game"
                    : "peak resident memory of the game (no sound card)",
              kib, static_cast<double>(kib) * 1024 / 1e6);
  std::printf("%-52s %8ld KiB (%.2f MB)\n", "the same with the sound library loaded", alsa.kib,
              static_cast<double>(alsa.kib) * 1024 / 1e6);
  std::printf("%-52s %8ld KiB\n", "peak resident memory of the trivial program", echo_kib);
  std::printf("%-52s %8zu bytes\n", "bytes the game wrote to the terminal", bytes);
  std::printf("%-52s %8.0f bytes\n\n", "bytes per light-bar move (median)",
              bench::median(move_bytes));
  const double mb = static_cast<double>(kib) * 1024 / 1e6;
  bench::summary("6 Memory",
                 "peak resident memory, whole session (" + std::to_string(rounds) + " rounds)" +
                     (sound ? "" : ", no sound card: no sound library"),
                 fmt("%.2f MB", mb), fmt("%ld KiB (trivial program)", echo_kib), "-", "< 4 MB",
                 bench::yes_no(mb < 4.0));
  const double alsa_mb = static_cast<double>(alsa.kib) * 1024 / 1e6;
  bench::summary("6 Memory",
                 "peak resident memory, whole session (" + std::to_string(rounds) +
                     " rounds), the sound library loaded",
                 fmt("%.2f MB", alsa_mb), fmt("%ld KiB (trivial program)", echo_kib), "-", "< 4 MB",
                 bench::yes_no(alsa_mb < 4.0));
  bench::summary("3 Output", "the game on a pseudo-terminal, whole session, all bytes",
                 fmt("%zu bytes", bytes), "-", "-", "-", "-");
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string only = argc > 2 ? argv[2] : "";
  auto part = [&](const char* name) { return only.empty() || only == name; };
  for (const std::string& p : {game_path(), echo_path(), cxx_path(), peak_path(), demo_path()}) {
    if (!std::filesystem::exists(p)) {
      std::fprintf(stderr, "bench_session: %s is missing: build with the \"bench\" preset first\n",
                   p.c_str());
      return 1;
    }
  }
  std::printf("sound device: %s\n\n",
              std::filesystem::exists("/dev/snd") ? "present" : "none (tones are silent waits)");
  try {
    if (part("waiting")) waiting(seconds);
    if (part("response")) response(100);
    if (part("startup")) startup(15);
    if (part("session")) session(20);
  } catch (const Failure& f) {
    std::fprintf(stderr, "bench_session: %s\n", f.why.c_str());
    return 1;
  }
  return 0;
}
