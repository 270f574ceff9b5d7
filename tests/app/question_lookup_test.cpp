// SPDX-License-Identifier: MIT
// Where the game finds its question file: the order of the places, the player's copy made from
// the demo set, and the advice when there is nothing to play. Real files in a temporary folder.
#include "app/question_lookup.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/temp_dir.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Reads in binary, so zero bytes and line ends come through as they are. A file that cannot be
// opened reads as empty, and so fails a comparison with expected text.
std::string read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Makes the missing parent folders first and replaces a file already there. The stream is a
// temporary, so the file is closed, and its bytes can be read back, once the statement ends.
void write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The files of a folder, by name.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  // Hidden names are listed too, so a leftover temporary file that starts with a dot shows up. The
  // order is unspecified, which does not matter to callers that expect one name or none.
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// An absent value is a variable that is not set, an empty string one that is set to nothing. For
// XDG_DATA_HOME both lead on to HOME, as a relative path does.
struct PlayerFileCase {
  std::optional<std::string> xdg;
  std::optional<std::string> home;
  std::string want;  // empty: no player's file
};

TEST(PlayerFile, XdgDataHomeWhenAbsoluteElseHome) {
  const PlayerFileCase cases[] = {
      {"/x/data", "/home/p", "/x/data/zunktriv/ZUNKTRIV.dat"},
      {"/x/data/", "/home/p", "/x/data/zunktriv/ZUNKTRIV.dat"},
      {std::nullopt, "/home/p", "/home/p/.local/share/zunktriv/ZUNKTRIV.dat"},
      {"", "/home/p", "/home/p/.local/share/zunktriv/ZUNKTRIV.dat"},
      {"relative/data", "/home/p", "/home/p/.local/share/zunktriv/ZUNKTRIV.dat"},
      {std::nullopt, std::nullopt, ""},
      {"relative", "also/relative", ""},
  };
  for (const PlayerFileCase& c : cases) {
    LookupEnv env;
    env.xdg_data_home = c.xdg;
    env.home = c.home;
    const Result<std::string> got = player_file(env);
    const std::string shown = c.xdg.value_or("(unset)") + ", " + c.home.value_or("(unset)");
    if (c.want.empty()) {
      ASSERT_FALSE(got) << shown;
      EXPECT_NE(got.error().find("neither XDG_DATA_HOME nor HOME"), std::string::npos);
    } else {
      // The message is evaluated only when the check fails, so error() is not called on a result
      // that holds a path.
      ASSERT_TRUE(got) << shown << ": " << got.error();
      EXPECT_EQ(*got, c.want) << shown;
    }
  }
}

TEST(DemoPlaces, TheInstalledPlaceAndTheBuildTreesOnlyInABuildTree) {
  TempDir t;
  const std::string exe = t.file("tree/bin/zunktriv");
  // Nothing exists under the folder yet, not even the program, so the installed place is worked
  // out from the path alone.
  ASSERT_EQ(demo_places(exe).size(), 1u);
  EXPECT_EQ(demo_places(exe)[0].rfind(t.path() + "/tree/", 0), 0u) << demo_places(exe)[0];
  EXPECT_TRUE(demo_places("").empty());
  // An empty CMakeCache.txt in the folder above the program's is enough to make it a build tree:
  // the second place then appears, after the installed one.
  write(t.file("tree/CMakeCache.txt"), "");
  ASSERT_EQ(demo_places(exe).size(), 2u);
  EXPECT_EQ(demo_places(exe)[1], t.file("tree/data/ZUNKTRIV.dat"));
}

TEST(CopyIntoPlace, MakesTheFoldersAndTheFileAndLeavesNoTemporaryName) {
  TempDir t;
  // The length is given because the text holds a zero byte, where a plain C string would end. 1
  // byte, 11 of " demo bytes", the zero and 0xFF make 14, so a copy that stops at the zero is
  // caught.
  write(t.file("demo.dat"), std::string("\x03 demo bytes\0\xFF", 14));
  const std::string to = t.file("data/zunktriv/ZUNKTRIV.dat");
  // Starts as the opposite of what is expected, here and in the next tests, so the call has to set
  // it itself.
  bool made = false;
  const Status st = copy_into_place(t.file("demo.dat"), to, made);
  ASSERT_TRUE(st) << st.error();
  EXPECT_TRUE(made);
  EXPECT_EQ(read(to), read(t.file("demo.dat")));
  EXPECT_EQ(names_in(t.file("data/zunktriv")), std::vector<std::string>{"ZUNKTRIV.dat"});
  struct stat st_dir {
  }, st_file{};
  ASSERT_EQ(::stat(t.file("data").c_str(), &st_dir), 0);
  // The mask drops the file type bits and keeps the permissions. The folder made on the way must
  // be open to its owner alone, while the file in it is readable by all.
  EXPECT_EQ(st_dir.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat(to.c_str(), &st_file), 0);
  EXPECT_EQ(st_file.st_mode & 07777, 0644u);
}

TEST(CopyIntoPlace, KeepsAFileThatIsAlreadyThere) {
  TempDir t;
  write(t.file("demo.dat"), "demo");
  write(t.file("mine/ZUNKTRIV.dat"), "the player's marks");
  bool made = true;
  ASSERT_TRUE(copy_into_place(t.file("demo.dat"), t.file("mine/ZUNKTRIV.dat"), made));
  EXPECT_FALSE(made);
  EXPECT_EQ(read(t.file("mine/ZUNKTRIV.dat")), "the player's marks");
  EXPECT_EQ(names_in(t.file("mine")), std::vector<std::string>{"ZUNKTRIV.dat"});
}

TEST(CopyIntoPlace, FailsWithTheReasonAndLeavesNothing) {
  TempDir t;
  write(t.file("demo.dat"), "demo");
  // A plain file where the second copy needs a folder, so no folder can be made below it.
  write(t.file("a file"), "");
  bool made = true;
  Status st = copy_into_place(t.file("missing.dat"), t.file("mine/ZUNKTRIV.dat"), made);
  EXPECT_FALSE(st);
  EXPECT_FALSE(made);
  EXPECT_NE(st.error().find("missing.dat: cannot open it (No such file"), std::string::npos)
      << st.error();
  // The target's folder must exist by now although the copy failed, since listing a missing folder
  // throws; what must not be there is a partial or temporary file.
  EXPECT_TRUE(names_in(t.file("mine")).empty());
  st = copy_into_place(t.file("demo.dat"), t.file("a file/zunktriv/ZUNKTRIV.dat"), made);
  EXPECT_FALSE(st);
  EXPECT_NE(st.error().find("Not a directory"), std::string::npos) << st.error();
}

// Runs the lookup in the folder `cwd` and comes back to the test's own folder.
Lookup lookup_in(const std::string& cwd, const std::optional<std::string>& argument,
                 const LookupEnv& env) {
  // The current folder belongs to the whole process, and relative names such as ZUNKTRIV.dat
  // depend on it. It is therefore changed just around the call and put back before the result is
  // checked.
  const fs::path before = fs::current_path();
  fs::current_path(cwd);
  Lookup got = find_question_file(argument, env);
  fs::current_path(before);
  return got;
}

// A test tree: an installed game with its demo set, a working folder and a player's data home.
struct Tree {
  // Must stay the first member: the initialisers of the working folder and of the player's file
  // below already use it.
  TempDir t;
  LookupEnv env;
  std::string demo;
  std::string cwd = t.file("cwd");
  std::string mine = t.file("xdg/zunktriv/ZUNKTRIV.dat");
  // Creates only the demo set and the working folder. The data home and the home folder are left
  // out, so a test can tell whether the lookup made them.
  Tree() {
    env.executable = t.file("prefix/games/zunktriv");
    env.xdg_data_home = t.file("xdg");
    env.home = t.file("home");
    env.working_dir = cwd;
    // Needs the program's path set above, since the demo set's place is derived from it. The first
    // entry is the installed place.
    demo = demo_places(env.executable).front();
    write(demo, "demo set");
    fs::create_directories(cwd);
  }
};

TEST(FindQuestionFile, TheArgumentFirstWhetherItExistsOrNot) {
  Tree tree;
  write(tree.cwd + "/ZUNKTRIV.dat", "here");
  write(tree.mine, "mine");
  // The name does not exist, while both later places hold a file. It must come back as given and
  // not be replaced by one of them.
  const Lookup got = lookup_in(tree.cwd, "no such.dat", tree.env);
  EXPECT_EQ(got.file, "no such.dat");
  EXPECT_FALSE(got.made_copy);
  EXPECT_EQ(got.advice, "");
}

TEST(FindQuestionFile, ThenZunktrivDatOfTheWorkingFolderEvenADanglingLink) {
  Tree tree;
  write(tree.mine, "mine");
  // The link's target is missing, so a plain check for existence, which follows links, would
  // answer no and the lookup would go on to the player's file.
  fs::create_symlink("gone.dat", tree.cwd + "/ZUNKTRIV.dat");
  const Lookup got = lookup_in(tree.cwd, std::nullopt, tree.env);
  EXPECT_EQ(got.file, "ZUNKTRIV.dat");
  EXPECT_EQ(got.advice, "");
  EXPECT_EQ(read(tree.mine), "mine");
}

TEST(FindQuestionFile, ThenThePlayersCopyMadeOnceFromTheDemoSet) {
  Tree tree;
  // Neither the working folder nor the data home holds a file, so this first lookup has to make
  // the copy.
  Lookup got = lookup_in(tree.cwd, std::nullopt, tree.env);
  EXPECT_EQ(got.file, tree.mine);
  EXPECT_TRUE(got.made_copy);
  EXPECT_EQ(got.advice, "");
  EXPECT_EQ(read(tree.mine), "demo set");
  // Played since: the next lookup keeps it as it is.
  write(tree.mine, "demo set, with marks");
  got = lookup_in(tree.cwd, std::nullopt, tree.env);
  EXPECT_EQ(got.file, tree.mine);
  EXPECT_FALSE(got.made_copy);
  EXPECT_EQ(read(tree.mine), "demo set, with marks");
  // The marks went into the copy alone, and the working folder must not have gained a file either.
  EXPECT_EQ(read(tree.demo), "demo set");
  EXPECT_TRUE(fs::is_empty(tree.cwd));
}

// One way to be left without a question file. The step changes a fresh tree before the lookup, and
// "@mine" and "@demo" in the expected parts stand for paths known only once that tree exists.
struct NothingCase {
  const char* name;
  std::function<void(Tree&)> arrange;
  std::vector<std::string> says;  // parts of the advice, besides the working folder
};

TEST(FindQuestionFile, NothingToPlaySaysWhereItLookedAndWhatToDo) {
  const NothingCase cases[] = {
      {"NoDemoSet",
       [](Tree& tr) { fs::remove(tr.demo); },
       {"your own copy, @mine (not made yet)",
        "the demo set beside the game, to copy from: @demo"}},
      {"NoHomeAtAll",
       [](Tree& tr) {
         // Both have to go: with only XDG_DATA_HOME unset, the player's file would be placed under
         // HOME.
         tr.env.xdg_data_home.reset();
         tr.env.home.reset();
       },
       {"your own copy: there is none, since neither XDG_DATA_HOME nor HOME"}},
      {"CopyCannotBeMade",
       [](Tree& tr) {
         // A plain file as the data home makes creating the folders below it fail. The tree's own
         // path is changed with it, so that "@mine" expands to the place the advice names.
         write(tr.t.file("plain file"), "");
         tr.env.xdg_data_home = tr.t.file("plain file");
         tr.mine = tr.t.file("plain file/zunktriv/ZUNKTRIV.dat");
       },
       {"@mine, which could not be made", "Not a directory"}},
      {"NoExecutablePath",
       [](Tree& tr) { tr.env.executable.clear(); },
       {"where the game is cannot be told"}},
  };
  for (const NothingCase& c : cases) {
    Tree tree;
    c.arrange(tree);
    const Lookup got = lookup_in(tree.cwd, std::nullopt, tree.env);
    // With nothing found, the name in the working folder is still returned, and it is where the
    // advice tells the player to put a file before choosing Retry.
    EXPECT_EQ(got.file, "ZUNKTRIV.dat") << c.name;
    EXPECT_FALSE(got.made_copy) << c.name;
    // A copy, since the rows are constant; the two parts added to it are expected in every case.
    std::vector<std::string> says = c.says;
    says.push_back("ZUNKTRIV.dat in this folder, " + tree.cwd);
    says.push_back("named ZUNKTRIV.dat in this folder and choose Retry");
    for (std::string part : says) {
      // Replaces the first occurrence of each mark: "your own copy, @mine (not made yet)" gets the
      // tree's real path, and a part without a mark stays as it is.
      for (const auto& [mark, path] : {std::pair{"@mine", tree.mine}, {"@demo", tree.demo}}) {
        if (const std::size_t at = part.find(mark); at != std::string::npos) {
          part.replace(at, std::string_view(mark).size(), path);
        }
      }
      EXPECT_NE(got.advice.find(part), std::string::npos) << c.name << ": " << part << "\n"
                                                          << got.advice;
    }
    // The tree never makes this folder itself, so if it exists the lookup created it without
    // having a copy to put there.
    EXPECT_FALSE(fs::exists(tree.t.file("xdg"))) << c.name << ": a folder made for nothing";
    EXPECT_TRUE(fs::is_empty(tree.cwd)) << c.name;
  }
}

// Every name that reaches the demo set plays the player's copy instead, and says so after the
// game; a copy of the demo set (another file with the same bytes) is played as any file is.
struct DemoNameCase {
  // A way to reach the demo set, or in the last row a mere copy of it. The step prepares the tree
  // and returns the folder to run the lookup in; without an argument the lookup finds ZUNKTRIV.dat
  // there.
  const char* name;
  std::function<std::string(Tree&)> arrange;  // the working folder; sets `argument` when given
  std::optional<std::string> argument;
  bool demo = true;
};

TEST(FindQuestionFile, TheDemoSetIsNeverPlayedWhateverNameReachesIt) {
  const DemoNameCase cases[] = {
      {"ItsFolder", [](Tree& tr) { return fs::path(tr.demo).parent_path().string(); }, {}},
      {"ItsPath", [](Tree& tr) { return tr.cwd; }, "@demo"},
      {"ASymbolicLinkInTheFolder",
       [](Tree& tr) {
         fs::create_symlink(tr.demo, tr.cwd + "/ZUNKTRIV.dat");
         return tr.cwd;
       },
       {}},
      {"AHardLinkInTheFolder",
       [](Tree& tr) {
         // A hard link is a second name of the same file with no link to follow, so comparing
         // resolved paths would not reveal it. With the copy in the last row, which has equal
         // bytes, this pins that the identity of the file decides.
         fs::create_hard_link(tr.demo, tr.cwd + "/ZUNKTRIV.dat");
         return tr.cwd;
       },
       {}},
      {"ALinkedFolder",
       [](Tree& tr) {
         fs::create_directory_symlink(fs::path(tr.demo).parent_path(), tr.cwd + "/demo");
         return tr.cwd;
       },
       "demo/ZUNKTRIV.dat"},
      {"ACopyIsNotTheDemoSet",
       [](Tree& tr) {
         fs::copy_file(tr.demo, tr.cwd + "/ZUNKTRIV.dat");
         return tr.cwd;
       },
       {},
       false},
  };
  for (const DemoNameCase& c : cases) {
    Tree tree;
    const std::string cwd = c.arrange(tree);
    std::optional<std::string> argument = c.argument;
    // The demo set's path differs for each tree, so the row can only hold a mark for it.
    if (argument == "@demo") argument = tree.demo;
    const Lookup got = lookup_in(cwd, argument, tree.env);
    // The message must use the name as the player gave it, "demo/ZUNKTRIV.dat" for instance, and
    // not the path it leads to.
    const std::string name = argument.value_or("ZUNKTRIV.dat");
    // The copy is an ordinary question file: it is played under its own name and nothing is
    // printed after the game.
    if (!c.demo) {
      EXPECT_EQ(got.file, name) << c.name;
      EXPECT_EQ(got.demo_set_name, "") << c.name;
      EXPECT_EQ(after_game_lines(got), "") << c.name;
      continue;
    }
    EXPECT_EQ(got.file, tree.mine) << c.name;
    EXPECT_TRUE(got.made_copy) << c.name;
    EXPECT_EQ(got.demo_set_name, name) << c.name;
    EXPECT_EQ(after_game_lines(got), "zunktriv: " + name +
                                         " is the demo set, which the game never writes: your "
                                         "question file is " +
                                         tree.mine + "\n")
        << c.name;
    EXPECT_EQ(read(tree.mine), "demo set") << c.name;
    // The next game goes on with the same copy, and says so again.
    write(tree.mine, "demo set, with marks");
    // No copy is made this time, yet the demo set's name must be reported again, since the player
    // still asked for that file.
    const Lookup again = lookup_in(cwd, argument, tree.env);
    EXPECT_EQ(again.file, tree.mine) << c.name;
    EXPECT_FALSE(again.made_copy) << c.name;
    EXPECT_EQ(again.demo_set_name, name) << c.name;
    EXPECT_EQ(read(tree.mine), "demo set, with marks") << c.name;
    EXPECT_EQ(read(tree.demo), "demo set") << c.name;
  }
}

// Two ways to reach the demo set with no separate copy to play. The file must then be empty,
// unlike in the cases above, where ZUNKTRIV.dat is returned.
TEST(FindQuestionFile, TheDemoSetWithNoCopyToPlayNamesNoFile) {
  {
    // No home to make the copy in: no name the game could open the demo set by.
    Tree tree;
    tree.env.xdg_data_home.reset();
    tree.env.home.reset();
    // Run in the demo set's own folder, where ZUNKTRIV.dat is the demo set, so returning that name
    // would open it.
    const Lookup got = lookup_in(fs::path(tree.demo).parent_path(), std::nullopt, tree.env);
    EXPECT_EQ(got.file, "");
    EXPECT_NE(got.advice.find("- ZUNKTRIV.dat: the demo set itself, which the game never writes"),
              std::string::npos)
        << got.advice;
  }
  {
    // The player's copy is a link to the demo set.
    Tree tree;
    // The tree leaves this folder out, and the link cannot be created without it.
    fs::create_directories(fs::path(tree.mine).parent_path());
    fs::create_symlink(tree.demo, tree.mine);
    const Lookup got = lookup_in(tree.cwd, std::nullopt, tree.env);
    EXPECT_EQ(got.file, "");
    EXPECT_NE(got.advice.find(tree.mine + ", which is the demo set itself"), std::string::npos)
        << got.advice;
    EXPECT_EQ(read(tree.demo), "demo set");
  }
}

TEST(FindQuestionFile, CopiesThatKilledGamesLeftAreRemovedAndNamed) {
  Tree tree;
  // The child ends at once and is waited for, which leaves the number of a process that no longer
  // runs. A temporary name that carries it looks like one left by a killed game.
  const pid_t child = ::fork();
  // _exit skips the exit handlers and the flushing of buffers inherited from the test program,
  // which would otherwise run in the child too.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string folder = fs::path(tree.mine).parent_path().string();
  const std::string stale =
      folder + "/.ZUNKTRIV.dat.zunktriv-" + std::to_string(child) + "-9-Ab12Cd";
  // It lacks the "zunktriv-" part and the process number, so nothing shows that the game made it,
  // and it must survive the lookup.
  const std::string other = folder + "/.ZUNKTRIV.dat.Ab12Cd";  // not named by this game
  write(stale, "half a copy");
  write(other, "someone's");
  const Lookup got = lookup_in(tree.cwd, std::nullopt, tree.env);
  EXPECT_EQ(got.file, tree.mine);
  EXPECT_EQ(got.removed, std::vector<std::string>{stale});
  // The text is compared whole, so the order counts too: first the removed file, then the question
  // file to be used.
  EXPECT_EQ(after_game_lines(got),
            "zunktriv: removed " + stale +
                ", an unfinished copy of the demo set that a game left when it was killed\n"
                "zunktriv: your question file is " +
                tree.mine + "\n");
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(read(other), "someone's");
}

}  // namespace
}  // namespace zt
