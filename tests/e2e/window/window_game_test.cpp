// The game in the VGA window on a virtual X server: what the window shows at each step of a
// game is, pixel for pixel, the headless console's screen at the same step drawn by the text
// mode and scaled to the window; the window follows its size; closing it ends the game as a
// hang-up does; without a display the game says so.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/keys.h"
#include "console/testing/headless.h"
#include "console/vga/fonts.h"
#include "console/vga/scaler.h"
#include "console/vga/vga_text.h"
#include "console/window/window_program.h"
#include "display/copyright.h"
#include "game/session.h"
#include "game/zunktriv.h"
#include "tests/e2e/game_e2e.h"
#include "tests/e2e/window/x_harness.h"

namespace zt::e2e {
namespace {

using x::Image;

// The text mode's font as the game leaves it after the title panel: the standard glyphs, and
// the copyright sign's halves in codes 11 and 12.
const vga::Font& game_font() {
  static const vga::Font font = [] {
    Result<vga::Font> f = vga::load_font(window_font_path(), {});
    EXPECT_TRUE(f.ok()) << f.error();
    vga::Font out = f.ok() ? *f : vga::Font{};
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
  vga::scale_block(picture, vga::AxisMap(vga::kWidth, r.w), vga::AxisMap(vga::kHeight, r.h), 0, 0,
                   r.w, r.h, block.data(), r.w);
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
  explicit WindowGame(const GameDir& dir, std::vector<std::string> args = {"--window"})
      : xvfb_(1280, 1024), x_(xvfb_.display()) {
    if (xvfb_.display().empty() || !x_.ok()) return;
    std::vector<std::string> argv = {build_path("bin/zunktriv")};
    argv.insert(argv.end(), args.begin(), args.end());
    game_.emplace(argv, dir.path(),
                  std::map<std::string, std::string>{{"DISPLAY", xvfb_.display()},
                                                     {"ALSA_CONFIG_PATH", "/dev/null"}});
    x::wait_until([&] { return (window_ = x_.window_of(game_->pid())) != 0 || !game_->running(); });
  }
  bool started() const { return window_ != 0; }
  x::Program& game() { return *game_; }
  x::Connection& x() { return x_; }
  unsigned long window() const { return window_; }
  const std::string& display() const { return xvfb_.display(); }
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
  bool wait_for_panel(const Shot& panel) { return wait_for(any_phase(panel, 720, 540), "panel"); }

 private:
  x::Xvfb xvfb_;
  x::Connection x_;
  std::optional<x::Program> game_;
  unsigned long window_ = 0;
};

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
  ASSERT_EQ(w.x().size(w.window()), std::make_pair(720, 540));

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
    ASSERT_TRUE(w.wait_for(any_phase(screens[step.screen], 720, 540), step.name));
    ASSERT_TRUE(w.keys(step.then));
  }
  const auto status = w.game().wait_for_exit();
  ASSERT_TRUE(status) << w.game().error_output();
  EXPECT_EQ(*status, 0) << w.game().error_output();
  EXPECT_EQ(static_cast<uint8_t>(bytes_of(dir.file())[0]), dbf::kLockedVersion);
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
  ASSERT_TRUE(w.wait_for(any_phase(screens[1], 720, 540), "question"));
  ASSERT_TRUE(w.keys({"c"}));
  // The verdict waits with the cursor shown: it blinks as well, twice as fast.
  ASSERT_TRUE(screens[2].cursor.visible);
  for (const auto& [phase, name] :
       {std::pair{vga::Phase{true, true}, "verdict-lit-cursor-lit"},
        std::pair{vga::Phase{true, false}, "verdict-lit-cursor-dark"},
        std::pair{vga::Phase{false, true}, "verdict-dark-cursor-lit"},
        std::pair{vga::Phase{false, false}, "verdict-dark-cursor-dark"}}) {
    EXPECT_TRUE(w.wait_for({window_image(screens[2], phase, 720, 540)}, name));
  }
  EXPECT_NE(window_image(screens[2], vga::Phase{true, false}, 720, 540),
            window_image(screens[2], vga::Phase{false, false}, 720, 540));
}

// The picture keeps its 4:3 shape in any window: twice 720x540 when that fits, smaller and
// smoothed in a window below 720x540.
TEST(WindowGameE2e, ThePictureFollowsTheWindowsSize) {
  SKIP_WITHOUT_XVFB();
  GameDir dir;
  write_questions(dir.file(), 1);
  const std::vector<Shot> screens = headless_waits(dir.file(), {'q'});
  ASSERT_GE(screens.size(), 1u);
  WindowGame w(dir);
  ASSERT_TRUE(w.started()) << w.game().error_output();
  ASSERT_TRUE(w.wait_for_panel(screens[0]));
  const std::pair<int, int> sizes[] = {{1000, 1000}, {500, 300}, {720, 540}};
  for (const auto& size : sizes) {
    const int width = size.first;
    const int height = size.second;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    w.x().resize(w.window(), width, height);
    ASSERT_TRUE(
        x::wait_until([&] { return w.x().size(w.window()) == std::make_pair(width, height); }));
    EXPECT_TRUE(w.wait_for(any_phase(screens[0], width, height),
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
  ASSERT_TRUE(x::wait_until([&] {
    const auto image = w.capture();
    if (!image) return false;
    // Answer A's bar is light grey: the blank ninth pixel column of a cell in its middle.
    const int y = (13 * vga::kCellHeight + 8) * 540 / 400;
    for (int col = 30; col < 50; ++col) {
      if (image->at(col * vga::kCellWidth + 8, y) == vga::kPalette[7]) return true;
    }
    return false;
  }));
  w.x().close(w.window());
  const auto status = w.game().wait_for_exit();
  ASSERT_TRUE(status) << w.game().error_output();
  EXPECT_EQ(*status, 128 + SIGHUP) << w.game().error_output();
  const std::string bytes = bytes_of(dir.file());
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), dbf::kLockedVersion);
  const std::string marks = marks_of(dir.file());
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 'Y'), 1) << marks;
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
