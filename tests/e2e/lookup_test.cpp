// SPDX-License-Identifier: MIT
// The real game finding its question file, in a pseudo-terminal: the player's copy made once from
// the demo set and kept with its marks, ZUNKTRIV.dat of the working folder before it, the alert
// when there is nothing at all; --help, --version and a wrong command line without the screen;
// and an installed tree under a prefix of its own, played from an empty folder.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/e2e/game_e2e.h"
#include "tests/e2e/reliability_e2e.h"

namespace zt::e2e {
namespace {

namespace fs = std::filesystem;

// Relies on marks_of giving one character per record, 'Y' for a question already asked: the marks
// "NYN" count as 1, and a file nobody has played counts as 0.
int asked(const std::string& path) {
  const std::string marks = marks_of(path);
  return static_cast<int>(std::count(marks.begin(), marks.end(), 'Y'));
}

// A game of one question: the first answer, the verdict, the next question, Esc, Q.
void play_one_question(Session& s) {
  // A failed ASSERT_ leaves this helper and not the test that called it, so the caller still goes
  // on to expect_exit and its own checks.
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_text("press Space to continue")) << s.describe();
  s.type(" ");
  // Looks at row 22 alone, the row where a round shows the key help, so that Esc is sent to the
  // next question and not to the verdict still waiting for Space.
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(22).find(kKeyHelp) != std::string::npos; }))
      << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  // Two questions have been shown by now but the score counts one: the question left with Esc is
  // not an answered one, and the callers find a single new mark in the file.
  ASSERT_TRUE(s.wait_for_text(" out of 1 correctly")) << s.describe();
  s.type("q");
}

// The game must have ended by itself, not by a signal, with this code and with the terminal modes
// given back. The ASSERT_ comes first because status is empty when the wait runs out.
void expect_exit(Session& s, int code) {
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, code) << status->str() << "\n" << s.stderr_text();
  EXPECT_TRUE(s.modes_as_initial());
}

// The game in an empty folder of `dir`, with the player's data in `dir`/xdg.
Options in_empty_folder(const GameDir& dir, const std::string& game = build_path("bin/zunktriv")) {
  // The arguments from game_in are replaced by the program alone, so no file is named on the
  // command line and the game has to search. GameDir has a file() of its own that hides the one of
  // TempDir, hence the qualified calls.
  Options o = game_in(dir);
  o.argv = {game};
  o.working_dir = dir.TempDir::file("empty");
  o.env["XDG_DATA_HOME"] = dir.TempDir::file("xdg");
  // Only the working folder is created. The xdg folder is left missing, so a test can tell from
  // its existence whether the game made anything there.
  fs::create_directories(o.working_dir);
  return o;
}

TEST(Lookup, ThePlayersCopyIsMadeOnceFromTheDemoSetAndKeepsItsMarks) {
  GameDir dir;
  const std::string demo = build_path("data/ZUNKTRIV.dat");
  const std::string demo_before = bytes_of(demo);
  const std::string mine = dir.TempDir::file("xdg/zunktriv/ZUNKTRIV.dat");
  {
    Session s(in_empty_folder(dir));
    play_one_question(s);
    expect_exit(s, 0);
    EXPECT_EQ(s.stderr_text(), "zunktriv: your question file is " + mine + "\n");
  }
  EXPECT_EQ(asked(mine), 1);
  EXPECT_EQ(static_cast<uint8_t>(bytes_of(mine)[0]), 0xFD) << "locked between games";
  // One mark per record, so equal lengths mean that the copy holds as many questions as the demo
  // set.
  EXPECT_EQ(marks_of(mine).size(), marks_of(demo).size());
  {
    Session s(in_empty_folder(dir));
    play_one_question(s);
    expect_exit(s, 0);
    EXPECT_EQ(s.stderr_text(), "") << "said only when the copy is made";
  }
  // One mark from each game: a fresh copy for the second game would have brought the count back to
  // 1.
  EXPECT_EQ(asked(mine), 2) << "the second game went on with the same copy";
  EXPECT_EQ(bytes_of(demo), demo_before) << "the demo set is never written";
  EXPECT_TRUE(fs::is_empty(dir.TempDir::file("empty")));
}

// Without a terminal the game ends before it looks for a file: no player's copy is made.
TEST(Lookup, NoTerminalMakesNoCopy) {
  GameDir dir;
  const Options o = in_empty_folder(dir);
  const std::string command =
      "cd '" + o.working_dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" +
      dir.TempDir::file("xdg") + "' '" + o.argv[0] + "' </dev/null >/dev/null 2>/dev/null";
  // Started through the shell, since a Session would give the game a pseudo-terminal. The result
  // is a wait status, from which the exit code has to be unpacked.
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 69);
  EXPECT_FALSE(fs::exists(dir.TempDir::file("xdg"))) << "a copy made for a game that cannot start";
}

TEST(Lookup, ZunktrivDatOfTheWorkingFolderComesBeforeThePlayersCopy) {
  GameDir dir;
  Options o = in_empty_folder(dir);
  const std::string here = o.working_dir + "/ZUNKTRIV.dat";
  const std::string mine = dir.TempDir::file("xdg/zunktriv/ZUNKTRIV.dat");
  // Three questions in each file leave one to show after the first is answered, which
  // play_one_question waits for.
  write_questions(here, 3);
  fs::create_directories(fs::path(mine).parent_path());
  write_questions(mine, 3);
  const std::string mine_before = bytes_of(mine);
  Session s(o);
  play_one_question(s);
  expect_exit(s, 0);
  EXPECT_EQ(s.stderr_text(), "");
  EXPECT_EQ(asked(here), 1);
  EXPECT_EQ(bytes_of(mine), mine_before);
}

// The game copied where no demo set is beside it, and so none is found.
std::string lone_game(const GameDir& dir) {
  // The game derives the place of the demo set from its own: from lone/bin it looks in
  // lone/share/zunktriv, which is never created here.
  std::string game = dir.TempDir::file("lone/bin/zunktriv");
  fs::create_directories(fs::path(game).parent_path());
  fs::copy_file(build_path("bin/zunktriv"), game);
  return game;
}

TEST(Lookup, NothingToPlaySaysWhereTheGameLookedAndRetryPlaysAFilePutThere) {
  GameDir dir;
  const Options o = in_empty_folder(dir, lone_game(dir));
  const std::string mine = dir.TempDir::file("xdg/zunktriv/ZUNKTRIV.dat");
  {
    Session s(o);
    ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
    s.press(VTERM_KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text("No question file to play")) << s.describe();
    EXPECT_NE(rel::alert_text(s).find("Retry"), std::string::npos) << s.describe();
    // Enter without moving takes the button selected at first, Quit; the second session has to
    // press Right to reach Retry.
    s.press(VTERM_KEY_ENTER);  // Quit
    expect_exit(s, 1);
    const std::string err = s.stderr_text();
    for (const std::string& part :
         {"- ZUNKTRIV.dat in this folder, " + o.working_dir + "\n",
          "- your own copy, " + mine + " (not made yet)\n",
          "to copy from: " + dir.TempDir::file("lone/share/zunktriv/ZUNKTRIV.dat") + "\n",
          std::string("named ZUNKTRIV.dat in this folder and choose Retry")}) {
      EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
    }
  }
  // Also the starting point of the second session, which must meet the same empty folders to get
  // the alert again.
  EXPECT_FALSE(fs::exists(dir.TempDir::file("xdg"))) << "no folder made for nothing";
  EXPECT_TRUE(fs::is_empty(o.working_dir));
  {
    Session s(o);
    ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
    s.press(VTERM_KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text("No question file to play")) << s.describe();
    // Written while the alert is already up, so the game can find it only by searching again on
    // Retry.
    write_questions(o.working_dir + "/ZUNKTRIV.dat", 2);
    s.press(VTERM_KEY_RIGHT);
    s.press(VTERM_KEY_ENTER);  // Retry
    ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
    ASSERT_TRUE(s.wait_for_text("Question number")) << s.describe();
    // With nothing answered, Esc ends the game without the Q that play_one_question needs, and the
    // question shown stays unmarked.
    s.press(VTERM_KEY_ESCAPE);
    expect_exit(s, 0);
    EXPECT_EQ(s.stderr_text(), "");
  }
  EXPECT_EQ(marks_of(o.working_dir + "/ZUNKTRIV.dat"), "NN");
}

// An empty `out` is a check too: nothing at all may reach the terminal then.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> out;  // parts of what reaches the terminal
  std::string err;               // standard error, exactly
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, AnsweredWithoutTheScreenOrAnyFile) {
  const CommandLineCase& c = GetParam();
  GameDir dir;
  Options o = in_empty_folder(dir);
  o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
  Session s(o);
  expect_exit(s, c.status);
  std::string out = s.output();
  for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.replace(at, 2, "\n");
  // Every line fits an 80-column terminal (the paths of the help are short here).
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto columns = std::count_if(line.begin(), line.end(), [](char ch) {
      return (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
    });
    EXPECT_LE(columns, 80) << line;
  }
  for (const std::string& part : c.out) EXPECT_NE(out.find(part), std::string::npos) << part << out;
  if (c.out.empty()) {
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "the terminal was set up: " << out;
  EXPECT_EQ(s.stderr_text(), c.err);
  EXPECT_FALSE(fs::exists(dir.TempDir::file("xdg")));
  EXPECT_TRUE(fs::is_empty(o.working_dir));
}

const std::string kUsage =
    "Usage: zunktriv [OPTION]... [FILE]\nTry 'zunktriv --help' for the options.\n";

INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        CommandLineCase{
            "Help",
            {"--help"},
            0,
            {"Usage: zunktriv [OPTION]... [FILE]\n", "1. FILE, when one is given",
             "2. ZUNKTRIV.dat in the working directory", "/xdg/zunktriv/ZUNKTRIV.dat.\n", "Esc ",
             "Space ", "--version ", "--bell ", "--mute ", "ZUNKTRIV_SOUND=bell or mute"},
            ""},
        CommandLineCase{"ShortHelpWithAFile", {"-h", "quiz.dat"}, 0, {"Usage: zunktriv"}, ""},
        CommandLineCase{
            "Version", {"--version"}, 0, {std::string("zunktriv ") + ZT_VERSION + "\n"}, ""},
        CommandLineCase{"UnknownOption",
                        {"--window-size=3"},
                        64,
                        {},
                        "zunktriv: unknown option '--window-size=3'\n" + kUsage},
        CommandLineCase{"UnknownOptionBeatsHelp",
                        {"--help", "-q"},
                        64,
                        {},
                        "zunktriv: unknown option '-q'\n" + kUsage},
        CommandLineCase{"TwoFiles",
                        {"a.dat", "b.dat"},
                        64,
                        {},
                        "zunktriv: only one question file can be given\n" + kUsage}),
    [](const ::testing::TestParamInfo<CommandLineCase>& param) {
      return std::string(param.param.name);
    });

// Installs the build tree below `destdir` with the prefix `prefix`; the install's log on failure.
std::string install(const std::string& destdir, const std::string& prefix) {
  // Beside `destdir` and not inside it: the shell opens the log before the install has created
  // that folder.
  const std::string log = destdir + ".log";
  const std::string command = "DESTDIR='" + destdir + "' '" + std::string(ZT_CMAKE_COMMAND) +
                              "' --install '" + std::string(ZT_BINARY_DIR) + "' --prefix '" +
                              prefix + "' > '" + log + "' 2>&1";
  // Success is the empty string, so a caller's ASSERT_EQ with "" prints the whole log when the
  // install fails.
  return std::system(command.c_str()) == 0 ? "" : "the install failed: " + bytes_of(log);
}

TEST(InstalledGame, UnderAPrefixOfItsOwnPlaysFromAnEmptyFolder) {
  GameDir dir;
  const std::string stage = dir.TempDir::file("stage");
  // The blank is deliberate: the install, the search for the demo set and the tool must all cope
  // with it in a path.
  const std::string prefix = "/opt/zunk trivia";
  ASSERT_EQ(install(stage, prefix), "");
  // DESTDIR is put in front of the prefix, so the tree lies in <stage>/opt/zunk trivia and the
  // game must find its demo set there, not under the bare prefix.
  const std::string root = stage + prefix;
  const std::string game = root + "/" + ZT_INSTALL_GAMEDIR + "/zunktriv";
  const std::string demo = root + "/" + ZT_INSTALL_GAMEDATADIR + "/ZUNKTRIV.dat";
  ASSERT_TRUE(fs::exists(game));
  const std::string demo_before = bytes_of(demo);
  const std::string mine = dir.TempDir::file("xdg/zunktriv/ZUNKTRIV.dat");

  Session s(in_empty_folder(dir, game));
  play_one_question(s);
  expect_exit(s, 0);
  EXPECT_EQ(s.stderr_text(), "zunktriv: your question file is " + mine + "\n");
  EXPECT_EQ(asked(mine), 1);
  EXPECT_EQ(bytes_of(demo), demo_before);
  EXPECT_EQ(marks_of(mine).size(), marks_of(demo).size());

  // The installed tool reads the player's copy.
  const testing::RunResult stats =
      testing::run_program({root + "/" + ZT_INSTALL_BINDIR + "/zunktriv-lib", "stats", mine});
  // The game has ended by now, so the tool meets the copy in the state in which a finished game
  // leaves it.
  EXPECT_EQ(stats.status, 0) << stats.out;
  EXPECT_NE(stats.out.find(mine + ": "), std::string::npos) << stats.out;
}

// --- The first copy killed at each of its steps ---
//
// The game is stopped (SIGSTOP, by the preloaded tests/e2e/tty_fault_shim.c) just before one
// step of the copy of the demo set into the player's folder, and killed there with SIGKILL. The
// next game, played normally, finds no temporary left: it removes what the killed one left,
// says so on standard error, and plays the player's copy.

struct CopyStep {
  const char* name;
  const char* call;  // ZT_STOP_CALL
  const char* path;  // ZT_STOP_PATH
  bool leaves_temporary;
  bool leaves_copy;
};

void PrintTo(const CopyStep& c, std::ostream* os) {
  *os << c.name;
}

class FirstCopyKilled : public ::testing::TestWithParam<CopyStep> {};

// The names in the player's folder, the copy's own name left out.
std::vector<std::string> temporaries_in(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename() != "ZUNKTRIV.dat") names.push_back(e.path().filename().string());
  }
  return names;
}

TEST_P(FirstCopyKilled, TheNextGameRemovesWhatItLeftAndSaysSo) {
  const CopyStep& c = GetParam();
  GameDir dir;
  const std::string folder = dir.TempDir::file("xdg/zunktriv");
  const std::string mine = folder + "/ZUNKTRIV.dat";
  const std::string demo = build_path("data/ZUNKTRIV.dat");
  {
    Options o = in_empty_folder(dir);
    o.env["LD_PRELOAD"] = build_path("lib/tty_fault_shim.so");
    o.env["ZT_STOP_CALL"] = c.call;
    o.env["ZT_STOP_PATH"] = c.path;
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    Session s(o);
    ASSERT_TRUE(s.wait_for_stop()) << "the game did not reach the step\n" << s.describe();
    s.signal(SIGKILL);
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->signal == SIGKILL) << s.describe();
  }
  const std::vector<std::string> left = temporaries_in(folder);
  ASSERT_EQ(left.size(), c.leaves_temporary ? 1u : 0u) << ::testing::PrintToString(left);
  EXPECT_EQ(fs::exists(mine), c.leaves_copy);

  Session s(in_empty_folder(dir));
  play_one_question(s);
  expect_exit(s, 0);
  std::string says;
  if (c.leaves_temporary) {
    says += "zunktriv: removed " + folder + "/" + left[0] +
            ", an unfinished copy of the demo set that a game left when it was killed\n";
  }
  if (!c.leaves_copy) says += "zunktriv: your question file is " + mine + "\n";
  EXPECT_EQ(s.stderr_text(), says);
  EXPECT_EQ(temporaries_in(folder), std::vector<std::string>{}) << "a temporary is left";
  EXPECT_EQ(asked(mine), 1);
  EXPECT_EQ(bytes_of(mine).size(), bytes_of(demo).size());
}

// The steps of copy_into_place (app/question_lookup.cpp), in order.
const CopyStep kCopySteps[] = {
    {"MakeTheFolder", "mkdir", "/xdg", false, false},
    {"WriteTheCopy", "write", "/.ZUNKTRIV.dat.zunktriv-", true, false},
    {"SyncTheCopy", "fsync", "/.ZUNKTRIV.dat.zunktriv-", true, false},
    {"SetItsMode", "fchmod", "/.ZUNKTRIV.dat.zunktriv-", true, false},
    {"CloseIt", "close", "/.ZUNKTRIV.dat.zunktriv-", true, false},
    {"RenameIt", "renameat2", "/.ZUNKTRIV.dat.zunktriv-", true, false},
    {"RemoveTheTemporaryName", "unlink", "/.ZUNKTRIV.dat.zunktriv-", false, true},
    {"SyncTheFolder", "fsync", "/xdg/zunktriv$", false, true},
};

INSTANTIATE_TEST_SUITE_P(Steps, FirstCopyKilled, ::testing::ValuesIn(kCopySteps),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// --- The demo set is never written ---
//
// Games started in the demo set's folder, and on links to it, play the player's copy and say so;
// the demo set keeps every byte and its modification time. Rows for the build tree's demo set and
// for an installed one (in the test's folder, where a hard link to it can be made).

struct DemoNameRow {
  const char* name;
  bool installed;   // the installed game, else the build tree's
  const char* how;  // "folder": started in the demo set's folder; "symlink", "hardlink": a link
                    // named ZUNKTRIV.dat in an empty folder; "argument": its path given
};

void PrintTo(const DemoNameRow& c, std::ostream* os) {
  *os << c.name;
}

class DemoSetNeverWritten : public ::testing::TestWithParam<DemoNameRow> {};

struct timespec modified(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

TEST_P(DemoSetNeverWritten, GamesPlayThePlayersCopyInstead) {
  const DemoNameRow& c = GetParam();
  GameDir dir;
  std::string game = build_path("bin/zunktriv");
  std::string demo = build_path("data/ZUNKTRIV.dat");
  if (c.installed) {
    const std::string stage = dir.TempDir::file("stage");
    ASSERT_EQ(install(stage, "/usr"), "");
    game = stage + "/usr/" + ZT_INSTALL_GAMEDIR + "/zunktriv";
    demo = stage + "/usr/" + ZT_INSTALL_GAMEDATADIR + "/ZUNKTRIV.dat";
  }
  const std::string demo_before = bytes_of(demo);
  const struct timespec demo_time = modified(demo);
  const std::string mine = dir.TempDir::file("xdg/zunktriv/ZUNKTRIV.dat");
  Options o = in_empty_folder(dir, game);
  const std::string how = c.how;
  std::string name = "ZUNKTRIV.dat";
  if (how == "folder") o.working_dir = fs::path(demo).parent_path();
  if (how == "symlink") fs::create_symlink(demo, o.working_dir + "/ZUNKTRIV.dat");
  if (how == "hardlink") fs::create_hard_link(demo, o.working_dir + "/ZUNKTRIV.dat");
  if (how == "argument") {
    name = demo;
    o.argv.push_back(demo);
  }
  std::string says = "zunktriv: " + name;
  says += " is the demo set, which the game never writes: your question file is ";
  says += mine + "\n";
  for (int game_number = 1; game_number <= 2; ++game_number) {
    Session s(o);
    play_one_question(s);
    expect_exit(s, 0);
    EXPECT_EQ(s.stderr_text(), says) << "game " << game_number;
    EXPECT_EQ(asked(mine), game_number);
  }
  EXPECT_TRUE(bytes_of(demo) == demo_before) << "the demo set was written";
  const struct timespec after = modified(demo);
  EXPECT_TRUE(after.tv_sec == demo_time.tv_sec && after.tv_nsec == demo_time.tv_nsec)
      << "the demo set's modification time changed";
}

const DemoNameRow kDemoNames[] = {
    {"BuildTreeFolder", false, "folder"},     {"BuildTreeSymlink", false, "symlink"},
    {"BuildTreeArgument", false, "argument"}, {"InstalledFolder", true, "folder"},
    {"InstalledSymlink", true, "symlink"},    {"InstalledHardLink", true, "hardlink"},
};

INSTANTIATE_TEST_SUITE_P(Names, DemoSetNeverWritten, ::testing::ValuesIn(kDemoNames),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zt::e2e
