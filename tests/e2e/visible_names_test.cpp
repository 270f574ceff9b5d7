// SPDX-License-Identifier: MIT
// The game naming a file (or a value from its environment) that holds ESC, BEL, CR and a byte
// that is not UTF-8: every line it writes to standard error shows those as escapes, so that no
// control byte reaches the player's terminal. The alert box shows them as glyphs, as before.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "tests/e2e/game_e2e.h"
#include "text/utf8.h"

namespace zt::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kName = "q\x1b]0;owned\x07\r\xff";
const std::string kShown = "q\\e]0;owned\\x07\\r\\xff";

// The first byte of `text` a terminal would act on (a control other than the line break, DEL, a
// byte that is not UTF-8), or npos.
std::size_t raw_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return i;
    const Utf8Char u = decode_utf8(text, i);
    if (!u.valid()) return i;
    i += u.size;
  }
  return std::string::npos;
}

// A process id that no process has: a child that has ended and been waited for.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Quits in the alert box that the category panel's key brings up.
void quit_in_the_alert(Session& s) {
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_text("Quit")) << s.describe();
  s.press(VTERM_KEY_ENTER);
}

// Shows the first question and gives it back with Esc, which ends a game with nothing answered.
void play_and_end(Session& s) {
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.press(VTERM_KEY_ESCAPE);
}

struct NameRow {
  const char* name;
  // Sets up the folder and the game's command line and environment.
  std::function<void(GameDir&, Options&)> arrange;
  std::function<void(Session&)> play;
  int status;
};

void PrintTo(const NameRow& r, std::ostream* os) {
  *os << r.name;
}

class VisibleNamesE2e : public ::testing::TestWithParam<NameRow> {};

TEST_P(VisibleNamesE2e, NoControlByteReachesStandardError) {
  const NameRow& r = GetParam();
  GameDir dir;
  Options o = game_in(dir);
  o.working_dir = dir.TempDir::file("empty");
  fs::create_directories(o.working_dir);
  r.arrange(dir, o);
  Session s(o);
  r.play(s);
  if (HasFatalFailure()) return;
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, r.status) << status->str() << "\n" << s.stderr_text();
  const std::string err = s.stderr_text();
  const std::size_t at = raw_control(err);
  EXPECT_EQ(at, std::string::npos) << "a raw byte at " << at << " of: " << err;
  EXPECT_NE(err.find(kShown), std::string::npos) << "the name is not shown: " << err;
}

const NameRow kRows[] = {
    {"AMissingFile",
     [](GameDir& d, Options& o) { o.argv.push_back(d.TempDir::file(kName + ".dat")); },
     quit_in_the_alert, 1},
    {"NotAQuestionFile",
     [](GameDir& d, Options& o) {
       std::ofstream(d.TempDir::file(kName + ".dat")) << "not a table at all";
       o.argv.push_back(d.TempDir::file(kName + ".dat"));
     },
     quit_in_the_alert, 1},
    {"AnUnknownOption", [](GameDir&, Options& o) { o.argv.push_back("--" + kName); },
     [](Session&) {}, 64},
    {"TheDemoSetThroughALink",
     [](GameDir&, Options& o) {
       fs::create_symlink(build_path("data/ZUNKTRIV.dat"), o.working_dir + "/" + kName);
       o.argv.push_back(kName);
     },
     play_and_end, 0},
    {"ThePlayersFolder",
     [](GameDir& d, Options& o) { o.env["XDG_DATA_HOME"] = d.TempDir::file(kName); }, play_and_end,
     0},
    {"AnUnfinishedCopyRemoved",
     [](GameDir& d, Options& o) {
       // A copy of a game that was killed, in a data home whose name holds the bytes.
       o.env["XDG_DATA_HOME"] = d.TempDir::file(kName);
       const std::string mine = d.TempDir::file(kName + "/zunktriv");
       fs::create_directories(mine);
       fs::copy_file(build_path("data/ZUNKTRIV.dat"), mine + "/ZUNKTRIV.dat");
       std::ofstream(mine + "/.ZUNKTRIV.dat.zunktriv-" + std::to_string(dead_pid()) + "-1-Ab12Cd")
           << "half a copy";
     },
     play_and_end, 0},
    {"AColourOverride",
     [](GameDir& d, Options& o) {
       write_questions(d.file(), 3);
       o.argv.push_back(d.file());
       o.env["ZUNKTRIV_COLORS"] = kName;
     },
     play_and_end, 0},
    {"ASoundVariable",
     [](GameDir& d, Options& o) {
       write_questions(d.file(), 3);
       o.argv.push_back(d.file());
       o.env["ZUNKTRIV_SOUND"] = kName;
     },
     play_and_end, 0},
};

INSTANTIATE_TEST_SUITE_P(Lines, VisibleNamesE2e, ::testing::ValuesIn(kRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zt::e2e
