// SPDX-License-Identifier: MIT
// The game in the VGA window on a virtual X server: what the window shows at each step of a
// game is, pixel for pixel, the headless console's screen at the same step drawn by the text
// mode and scaled to the window; the window follows its size; closing it ends the game as a
// hang-up does; without a display the game says so.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/testing/headless.h"
#include "console/vga/fonts.h"
#include "console/vga/loaders/font_loaders.h"
#include "console/vga/scaler.h"
#include "console/vga/vga_text.h"
#include "console/window/window_program.h"
#include "display/copyright.h"
#include "game/session.h"
#include "game/zunktriv.h"
#include "questions/question_file.h"
#include "testing/x_harness.h"
#include "tests/e2e/game_e2e.h"

namespace zt::e2e {
namespace {

using x::Image;

// The window's size as it opens on the tests' 1280x1024 display.
constexpr int kW = vga::kOpenWidth;
constexpr int kH = vga::kOpenHeight;

// The text mode's font as the game leaves it after the title panel: the standard glyphs, and
// the copyright sign's halves in codes 11 and 12.
const vga::Font& game_font() {
  static const vga::Font font = [] {
    Result<ChosenFont> f = choose_window_font(std::nullopt, vga::run_time_font_decoders());
    EXPECT_TRUE(f.ok()) << f.error();
    vga::Font out = f.ok() ? f->font : vga::Font{};
    out.load(11, copyright_bitmap(SignHalf::Left, 16));
    out.load(12, copyright_bitmap(SignHalf::Right, 16));
    return out;
  }();
  return font;
}

// One of the headless console's key waits: the screen and the cursor.
struct Shot {
  Screen screen;
  vga::Cursor cursor;
};

// What a window of `width` x `height` shows for `shot` in blink and cursor phase `phase`.
Image window_image(const Shot& shot, vga::Phase phase, int width, int height) {
  vga::Picture picture;
  vga::draw_cells(shot.screen, game_font(), phase, shot.cursor, picture);
  const vga::Rect r = vga::picture_rect(width, height);
  Image image{width, height, std::vector<uint32_t>(std::size_t(width) * height, 0)};
  std::vector<uint32_t> block(std::size_t(r.w) * r.h);
  vga::scale_block(picture, vga::AxisMap(vga::kWidth, r.w), vga::AxisMap(vga::kHeight, r.h),
                   vga::Rect{0, 0, r.w, r.h}, block.data(), r.w);
  for (int y = 0; y < r.h; ++y) {
    std::copy_n(&block[std::size_t(y) * r.w], r.w,
                &image.pixels[std::size_t(r.y + y) * width + r.x]);
  }
  return image;
}

// The screens of the headless console at each of its key waits, for the same game on a copy of
// the same question file with the same keys.
std::vector<Shot> headless_waits(const std::string& questions, std::initializer_list<int> keys) {
  GameDir dir;
  std::filesystem::copy_file(questions, dir.file());
  HeadlessRig rig;
  rig.terminal.push_keys(keys);
  zt::Session s(rig.console);
  s.file_name = dir.file();
  CopyrightState copyright;
  try {
    ZUNKTRIV(s, copyright);
  } catch (const ScriptExhausted&) {
    // The window's game goes on from there; the screens so far are what the test compares.
  }
  std::vector<Shot> shots;
  for (std::size_t i = 0; i < rig.terminal.waits().size(); ++i) {
    const auto& c = rig.terminal.wait_cursors()[i];
    shots.push_back({rig.terminal.waits()[i], vga::Cursor{c.row, c.col, c.visible}});
  }
  return shots;
}

std::string shots_dir() {
  std::string dir = std::string(ZT_BINARY_DIR) + "/tests/window-shots";
  std::filesystem::create_directories(dir);
  return dir;
}

// What the window may show for `shot` at any moment: each phase of the blink and the cursor.
std::vector<Image> any_phase(const Shot& shot, int width, int height) {
  std::vector<Image> images;
  for (bool blink : {true, false}) {
    for (bool cursor : {true, false}) {
      images.push_back(window_image(shot, vga::Phase{blink, cursor}, width, height));
    }
  }
  return images;
}

// A game in the window on a display of its own.
class WindowGame {
 public:
  explicit WindowGame(const GameDir& dir, std::vector<std::string> args = {"--window"},
                      bool window_manager = false)
      : xvfb_(1280, 1024), x_(xvfb_.display()) {
    if (xvfb_.display().empty() || !x_.ok()) return;
    if (window_manager) {
      wm_.emplace(xvfb_.display());
      if (!wm_->running()) return;
    }
    std::vector<std::string> argv = {build_path("bin/zunktriv")};
    argv.insert(argv.end(), args.begin(), args.end());
    game_.emplace(argv, dir.path(),
                  std::map<std::string, std::string>{{"DISPLAY", xvfb_.display()},
                                                     {"ALSA_CONFIG_PATH", "/dev/null"}});
    x::wait_until([&] { return (window_ = x_.window_of(game_->pid())) != 0 || !game_->running(); });
  }
  bool started() const { return window_ != 0; }
  // Why the game's window is not there, for a failure message.
  std::string why_not_started() {
    if (xvfb_.display().empty()) return "Xvfb did not start";
    if (wm_ && !wm_->running()) return "the window manager did not start";
    if (!game_) return "no game";
    const bool running = game_->running();
    const auto status = running ? std::nullopt : game_->wait_for_exit(std::chrono::milliseconds(0));
    return std::string("no window; the game ") +
           (running ? "runs" : "ended, status " + std::to_string(status.value_or(-1))) +
           "; it said: " + game_->error_output();
  }
  x::Program& game() { return *game_; }
  x::Connection& x() { return x_; }
  unsigned long window() const { return window_; }
  const std::string& display() const { return xvfb_.display(); }
  x::Xvfb& xvfb() { return xvfb_; }
  std::optional<Image> capture() { return x_.capture(window_); }

  // Waits until the window shows one of `wants`; the last capture is written to `name`.png.
  bool wait_for(const std::vector<Image>& wants, const std::string& name) {
    std::optional<Image> got;
    const bool seen = x::wait_until([&] {
      got = capture();
      return got && std::find(wants.begin(), wants.end(), *got) != wants.end();
    });
    if (got) x::write_png(shots_dir() + "/" + name + ".png", *got);
    if (!seen && got) ADD_FAILURE() << name << ": " << x::difference(*got, wants.front());
    return seen;
  }
  bool keys(const std::vector<std::string>& names) { return x::xdotool_keys(display(), names); }
  // Keys typed before the game's driver probe are dropped with its reply, as on a terminal: a
  // test types once the category panel is there.
  bool wait_for_panel(const Shot& panel) { return wait_for(any_phase(panel), "panel"); }
  // What the window may show for `shot` at its size now.
  std::vector<Image> any_phase(const Shot& shot) {
    const auto wh = x_.size(window_);
    return wh ? e2e::any_phase(shot, wh->first, wh->second) : std::vector<Image>{};
  }

 private:
  x::Xvfb xvfb_;
  x::Connection x_;
  std::optional<x::WindowManager> wm_;
  std::optional<x::Program> game_;
  unsigned long window_ = 0;
};

// Waits until the window shows answer A's light bar: the question is drawn, and marked.
bool wait_for_menu(WindowGame& w) {
  return x::wait_until([&] {
    const auto image = w.capture();
    if (!image) return false;
    // Answer A's bar is light grey: the blank ninth pixel column of a cell in its middle.
    const int y = (13 * vga::kCellHeight + 8) * kH / vga::kHeight;
    for (int col = 30; col < 50; ++col) {
      if (image->at((col * vga::kCellWidth + 8) * kW / vga::kWidth, y) == vga::kPalette[7]) {
        return true;
      }
    }
    return false;
  });
}

// The question file as a hang-up leaves it: locked again, the question on the screen marked.
void expect_hung_up(const GameDir& dir, x::Program& game) {
  const auto status = game.wait_for_exit();
  ASSERT_TRUE(status) << game.error_output();
  EXPECT_EQ(*status, 128 + SIGHUP) << game.error_output();
  const std::string bytes = bytes_of(dir.file());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), QuestionFile::kLockValue);
  const std::string marks = marks_of(dir.file());
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 'Y'), 1) << marks;
}

#define SKIP_WITHOUT_XVFB()                                    \
  if (!x::Xvfb::installed())                                   \
    GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh " \
                    "installs it): the window is not tested";

TEST(WindowGameE2e, EachStepShowsTheHeadlessConsolesScreen) {
  SKIP_WITHOUT_XVFB();
  GameDir dir;
  write_questions(dir.file(), 1);
  // With one question every round asks it, so both runs see the same screens.
  const std::vector<Shot> screens = headless_waits(dir.file(), {'x', 'c', ' ', key::kEsc, 'q'});
  ASSERT_EQ(screens.size(), 5u);
  WindowGame w(dir);
  ASSERT_TRUE(w.started()) << w.game().error_output();
  // The display has room for 800 lines: the window opens where they are exact.
  ASSERT_EQ(w.x().size(w.window()), std::make_pair(vga::kOpenWidth, vga::kOpenHeight));

  struct Step {
    const char* name;
    std::size_t screen;
    std::vector<std::string> then;
  };
  const Step steps[] = {
      {"1-category-panel", 0, {"x"}},     {"2-question", 1, {"c"}}, {"3-verdict", 2, {"space"}},
      {"4-next-question", 3, {"Escape"}}, {"5-report", 4, {"q"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(w.wait_for(w.any_phase(screens[step.screen]), step.name));
    ASSERT_TRUE(w.keys(step.then));
  }
  const auto status = w.game().wait_for_exit();
  ASSERT_TRUE(status) << w.game().error_output();
  EXPECT_EQ(*status, 0) << w.game().error_output();
  EXPECT_EQ(static_cast<uint8_t>(bytes_of(dir.file())[0]), QuestionFile::kLockValue);
}

// The verdict's "CORRECT" and the cursor blink: the window shows each of their phases in turn,
// by itself.
TEST(WindowGameE2e, BlinkingTextBlinks) {
  SKIP_WITHOUT_XVFB();
  GameDir dir;
  write_questions(dir.file(), 1);
  const std::vector<Shot> screens = headless_waits(dir.file(), {'x', 'c', ' ', 'q'});
  ASSERT_GE(screens.size(), 3u);
  WindowGame w(dir);
  ASSERT_TRUE(w.started()) << w.game().error_output();
  ASSERT_TRUE(w.wait_for_panel(screens[0]));
  ASSERT_TRUE(w.keys({"x"}));
  ASSERT_TRUE(w.wait_for(w.any_phase(screens[1]), "question"));
  ASSERT_TRUE(w.keys({"c"}));
  // The verdict waits with the cursor shown: it blinks as well, twice as fast.
  ASSERT_TRUE(screens[2].cursor.visible);
  for (const auto& [phase, name] :
       {std::pair{vga::Phase{true, true}, "verdict-lit-cursor-lit"},
        std::pair{vga::Phase{true, false}, "verdict-lit-cursor-dark"},
        std::pair{vga::Phase{false, true}, "verdict-dark-cursor-lit"},
        std::pair{vga::Phase{false, false}, "verdict-dark-cursor-dark"}}) {
    EXPECT_TRUE(w.wait_for({window_image(screens[2], phase, kW, kH)}, name));
  }
  EXPECT_NE(window_image(screens[2], vga::Phase{true, false}, kW, kH),
            window_image(screens[2], vga::Phase{false, false}, kW, kH));
}

// The picture fills the largest 4:3 area of any window, and stays sharp below 720x540.
TEST(WindowGameE2e, ThePictureFollowsTheWindowsSize) {
  SKIP_WITHOUT_XVFB();
  GameDir dir;
  write_questions(dir.file(), 1);
  const std::vector<Shot> screens = headless_waits(dir.file(), {'q'});
  ASSERT_GE(screens.size(), 1u);
  WindowGame w(dir);
  ASSERT_TRUE(w.started()) << w.game().error_output();
  ASSERT_TRUE(w.wait_for_panel(screens[0]));
  const std::pair<int, int> sizes[] = {{1000, 1000}, {500, 301}, {720, 540}, {1279, 959}};
  for (const auto& size : sizes) {
    const int width = size.first;
    const int height = size.second;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    w.x().resize(w.window(), width, height);
    ASSERT_TRUE(
        x::wait_until([&] { return w.x().size(w.window()) == std::make_pair(width, height); }));
    EXPECT_TRUE(w.wait_for(w.any_phase(screens[0]),
                           "panel-" + std::to_string(width) + "x" + std::to_string(height)));
  }
}

// Closing the window is a hang-up: the normal shut-down runs, so the file ends locked, with the
// question on the screen marked as asked.
TEST(WindowGameE2e, ClosingTheWindowEndsTheGameAsAHangUp) {
  SKIP_WITHOUT_XVFB();
  GameDir dir;
  write_questions(dir.file(), 4);
  const std::vector<Shot> screens = headless_waits(dir.file(), {});
  ASSERT_GE(screens.size(), 1u);
  WindowGame w(dir);
  ASSERT_TRUE(w.started()) << w.game().error_output();
  ASSERT_TRUE(w.wait_for_panel(screens[0]));
  ASSERT_TRUE(w.keys({"space"}));
  // The question is drawn (and marked) once the window shows the answer menu's highlight.
  ASSERT_TRUE(wait_for_menu(w));
  w.x().close(w.window());
  expect_hung_up(dir, w.game());
}

// Started with no terminal on a desktop (a display named), the game opens its window.
TEST(WindowGameE2e, NoTerminalButADisplayOpensTheWindow) {
  SKIP_WITHOUT_XVFB();
  GameDir dir;
  write_questions(dir.file(), 1);
  WindowGame w(dir, {});
  ASSERT_TRUE(w.started()) << w.game().error_output();
  w.x().close(w.window());
  const auto status = w.game().wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 128 + SIGHUP);
}

// The display going away, each way it can: the same shut-down as a hang-up, never an exit that
// the display library decides.
TEST(WindowGameE2e, TheDisplayGoingAwayIsAHangUp) {
  SKIP_WITHOUT_XVFB();
  enum class Loss { ServerKilled, ClientKilled, WindowDestroyed };
  for (const auto& [loss, name] : {std::pair{Loss::ServerKilled, "the X server killed"},
                                   std::pair{Loss::ClientKilled, "xkill"},
                                   std::pair{Loss::WindowDestroyed, "the window destroyed"}}) {
    SCOPED_TRACE(name);
    GameDir dir;
    write_questions(dir.file(), 4);
    const std::vector<Shot> screens = headless_waits(dir.file(), {});
    ASSERT_GE(screens.size(), 1u);
    WindowGame w(dir);
    ASSERT_TRUE(w.started()) << w.game().error_output();
    ASSERT_TRUE(w.wait_for_panel(screens[0]));
    ASSERT_TRUE(w.keys({"space"}));
    ASSERT_TRUE(wait_for_menu(w));
    switch (loss) {
      case Loss::ServerKilled:
        w.xvfb().kill_server();
        break;
      case Loss::ClientKilled:
        ASSERT_TRUE(x::xkill(w.display(), w.window()));
        break;
      case Loss::WindowDestroyed:
        w.x().destroy(w.window());
        break;
    }
    expect_hung_up(dir, w.game());
    EXPECT_EQ(w.game().error_output().find('X'), std::string::npos) << w.game().error_output();
  }
}

// F11 and Alt+Enter switch to full screen and back, with a window manager and without one: the
// whole display, the picture at its largest 4:3 in it, and the second press gives the window
// its size and picture back.
TEST(WindowGameE2e, FullScreenAndBackWithAndWithoutAWindowManager) {
  SKIP_WITHOUT_XVFB();
  for (const bool wm : {false, true}) {
    if (wm && !x::WindowManager::installed()) {
      ADD_FAILURE() << "openbox is not installed (scripts/setup.sh installs it)";
      continue;
    }
    for (const std::vector<std::string>& key :
         {std::vector<std::string>{"F11"}, std::vector<std::string>{"alt+Return"}}) {
      SCOPED_TRACE(std::string(wm ? "openbox" : "no window manager") + ", " + key[0]);
      GameDir dir;
      write_questions(dir.file(), 1);
      const std::vector<Shot> screens = headless_waits(dir.file(), {});
      ASSERT_GE(screens.size(), 1u);
      WindowGame w(dir, {"--window"}, wm);
      ASSERT_TRUE(w.started()) << w.why_not_started();
      ASSERT_TRUE(w.wait_for_panel(screens[0]));
      const auto before = w.x().size(w.window());
      ASSERT_TRUE(before);
      ASSERT_TRUE(w.keys(key));
      ASSERT_TRUE(x::wait_until([&] {
        return w.x().size(w.window()) == std::pair{1280, 1024};
      })) << "full screen: "
          << w.x().size(w.window())->first;
      EXPECT_TRUE(w.wait_for(any_phase(screens[0], 1280, 1024), "full-screen"));
      ASSERT_TRUE(w.keys(key));
      ASSERT_TRUE(x::wait_until([&] { return w.x().size(w.window()) == before; }));
      EXPECT_TRUE(w.wait_for(any_phase(screens[0], before->first, before->second), "restored"))
          << w.game().error_output();
      EXPECT_TRUE(w.game().running()) << w.game().error_output();
    }
  }
}

// Typed symbols whose glyphs lie in the control range (the arrow is code 27, the note 13, the
// triangle 17) are no keys: typed at a question they leave it waiting, and the answer still
// counts.
TEST(WindowGameE2e, TypedSymbolsDoNotEndTheRound) {
  SKIP_WITHOUT_XVFB();
  GameDir dir;
  write_questions(dir.file(), 1);
  const std::vector<Shot> screens = headless_waits(dir.file(), {'x', 'c'});
  ASSERT_GE(screens.size(), 3u);
  WindowGame w(dir);
  ASSERT_TRUE(w.started()) << w.game().error_output();
  ASSERT_TRUE(w.wait_for_panel(screens[0]));
  ASSERT_TRUE(w.keys({"x"}));
  ASSERT_TRUE(w.wait_for(w.any_phase(screens[1]), "question"));
  ASSERT_TRUE(x::xdotool_type(w.display(), "←♪◄"));
  // Still the question after the three are in, and the game still runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(w.game().running()) << w.game().error_output();
  EXPECT_TRUE(w.wait_for(w.any_phase(screens[1]), "question-after-symbols"));
  ASSERT_TRUE(w.keys({"c"}));
  EXPECT_TRUE(w.wait_for(w.any_phase(screens[2]), "verdict-after-symbols"));
}

// A font file that cannot serve is refused at once, with its name and the reason, whatever it
// is: a device that never ends, a pipe nobody writes, a folder, a file that is no font.
TEST(WindowGameE2e, AFontThatCannotServeIsRefusedAtOnce) {
  GameDir dir;
  write_questions(dir.file(), 1);
  const std::string before = bytes_of(dir.file());
  const std::string fifo = dir.path() + "/font.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string broken = dir.path() + "/broken.psf";
  {
    std::ofstream out(broken, std::ios::binary);
    out << std::string("\x36\x04\x00\x10", 4) << std::string(100, '\x7f');  // cut short
  }
  struct Case {
    std::string font;
    const char* says;
  };
  const Case cases[] = {
      {"/dev/zero", "is not a regular file"},
      {fifo, "is not a regular file"},
      {dir.path(), "is a folder"},
      {broken, "it is cut short"},
      {dir.path() + "/missing.ttf", "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.font);
    const auto start = std::chrono::steady_clock::now();
    x::Program game({build_path("bin/zunktriv"), "--window", "--font", c.font}, dir.path(),
                    {{"DISPLAY", ":0"}});
    const auto status = game.wait_for_exit(std::chrono::milliseconds(5000));
    ASSERT_TRUE(status) << "still running";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(*status, kExitNoWindow);
    EXPECT_NE(game.error_output().find("zunktriv: the font " + c.font + ": " + c.says),
              std::string::npos)
        << game.error_output();
    ASSERT_TRUE(game.peak_kb());
    EXPECT_LT(*game.peak_kb(), 64 * 1024) << "kB";
  }
  EXPECT_EQ(bytes_of(dir.file()), before);
}

// A system without a library the window loads: without SDL the game says which package
// installs it; without FreeType the window takes Unifont's glyphs and says how to get the VGA's.
TEST(WindowGameE2e, AMissingLibraryIsSaidWithItsPackage) {
  GameDir dir;
  write_questions(dir.file(), 1);
  const std::string shim = build_path("lib/no_library_shim.so");
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  {
    x::Program game({build_path("bin/zunktriv"), "--window"}, dir.path(),
                    {{"DISPLAY", ":0"},
                     {"LD_PRELOAD", shim},
                     {"ASAN_OPTIONS", asan_options},
                     {"ZT_HIDE_LIBRARIES", "libSDL2-2.0.so.0"}});
    const auto status = game.wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, kExitNoWindow);
    EXPECT_NE(game.error_output().find("install Debian's libsdl2-2.0-0 package"), std::string::npos)
        << game.error_output();
  }
  {
    x::Program game({build_path("bin/zunktriv"), "--window"}, dir.path(),
                    {{"LD_PRELOAD", shim},
                     {"ASAN_OPTIONS", asan_options},
                     {"ZT_HIDE_LIBRARIES", "libfreetype.so.6"}});
    const auto status = game.wait_for_exit();
    ASSERT_TRUE(status);
    const std::string err = game.error_output();
    EXPECT_NE(err.find("zunktriv: the window shows GNU Unifont's glyphs"), std::string::npos)
        << err;
    EXPECT_NE(err.find("libfreetype6"), std::string::npos) << err;
    EXPECT_NE(err.find("fonts-pc"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;  // the note, then no display
  }
}

TEST(WindowGameE2e, NoDisplayIsSaidAndFails) {
  GameDir dir;
  write_questions(dir.file(), 1);
  const std::string before = bytes_of(dir.file());
  x::Program game({build_path("bin/zunktriv"), "--window"}, dir.path(), {});
  const auto status = game.wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, kExitNoWindow);
  EXPECT_NE(game.error_output().find("zunktriv: no display to open the window on"),
            std::string::npos)
      << game.error_output();
  EXPECT_EQ(bytes_of(dir.file()), before);
}

}  // namespace
}  // namespace zt::e2e
