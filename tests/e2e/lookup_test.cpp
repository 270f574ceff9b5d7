// The real game finding its question file, in a pseudo-terminal: the player's copy made once from
// the demo set and kept with its marks, ZUNKTRIV.dat of the working folder before it, the alert
// when there is nothing at all; --help, --version and a wrong command line without the screen;
// and an installed tree under a prefix of its own, played from an empty folder.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/e2e/game_e2e.h"
#include "tests/e2e/reliability_e2e.h"

namespace zt::e2e {
namespace {

namespace fs = std::filesystem;

int asked(const std::string& path) {
  const std::string marks = marks_of(path);
  return static_cast<int>(std::count(marks.begin(), marks.end(), 'Y'));
}

// A game of one question: the first answer, the verdict, the next question, Esc, Q.
void play_one_question(Session& s) {
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_text("press Space to continue")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_until([&] { return s.row_text(22).find(kKeyHelp) != std::string::npos; }))
      << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text(" out of 1 correctly")) << s.describe();
  s.type("q");
}

void expect_exit(Session& s, int code) {
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, code) << status->str() << "\n" << s.stderr_text();
  EXPECT_TRUE(s.modes_as_initial());
}

// The game in an empty folder of `dir`, with the player's data in `dir`/xdg.
Options in_empty_folder(const GameDir& dir, const std::string& game = build_path("bin/zunktriv")) {
  Options o = game_in(dir);
  o.argv = {game};
  o.working_dir = dir.TempDir::file("empty");
  o.env["XDG_DATA_HOME"] = dir.TempDir::file("xdg");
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
  EXPECT_EQ(marks_of(mine).size(), marks_of(demo).size());
  {
    Session s(in_empty_folder(dir));
    play_one_question(s);
    expect_exit(s, 0);
    EXPECT_EQ(s.stderr_text(), "") << "said only when the copy is made";
  }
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
  EXPECT_FALSE(fs::exists(dir.TempDir::file("xdg"))) << "no folder made for nothing";
  EXPECT_TRUE(fs::is_empty(o.working_dir));
  {
    Session s(o);
    ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
    s.press(VTERM_KEY_ENTER);
    ASSERT_TRUE(s.wait_for_text("No question file to play")) << s.describe();
    write_questions(o.working_dir + "/ZUNKTRIV.dat", 2);
    s.press(VTERM_KEY_RIGHT);
    s.press(VTERM_KEY_ENTER);  // Retry
    ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
    ASSERT_TRUE(s.wait_for_text("Question number")) << s.describe();
    s.press(VTERM_KEY_ESCAPE);
    expect_exit(s, 0);
    EXPECT_EQ(s.stderr_text(), "");
  }
  EXPECT_EQ(marks_of(o.working_dir + "/ZUNKTRIV.dat"), "NN");
}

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
        CommandLineCase{"Help",
                        {"--help"},
                        0,
                        {"Usage: zunktriv [OPTION]... [FILE]\n", "1. FILE, when one is given",
                         "2. ZUNKTRIV.dat in the working directory",
                         "/xdg/zunktriv/ZUNKTRIV.dat.\n", "Esc ", "Space ", "--version "},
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
  const std::string log = destdir + ".log";
  const std::string command = "DESTDIR='" + destdir + "' '" + std::string(ZT_CMAKE_COMMAND) +
                              "' --install '" + std::string(ZT_BINARY_DIR) + "' --prefix '" +
                              prefix + "' > '" + log + "' 2>&1";
  return std::system(command.c_str()) == 0 ? "" : "the install failed: " + bytes_of(log);
}

TEST(InstalledGame, UnderAPrefixOfItsOwnPlaysFromAnEmptyFolder) {
  GameDir dir;
  const std::string stage = dir.TempDir::file("stage");
  const std::string prefix = "/opt/zunk trivia";
  ASSERT_EQ(install(stage, prefix), "");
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
  EXPECT_EQ(stats.status, 0) << stats.out;
  EXPECT_NE(stats.out.find(mine + ": "), std::string::npos) << stats.out;
}

}  // namespace
}  // namespace zt::e2e
