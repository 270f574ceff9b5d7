// SPDX-License-Identifier: MIT
// A question file made by zunktriv-lib, played by the game in the emulated terminal, and read
// back by the tool afterwards: the game shows the imported texts, marks what it asked, locks
// the file, and the tool's stats, check, export and reset agree with what was played.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "tests/e2e/game_e2e.h"

namespace zt::e2e {
namespace {

// Runs the tool with these arguments (no shell words in them), its output into `out`.
int tool(const std::string& args, const std::string& out) {
  const std::string command =
      "'" + build_path("bin/zunktriv-lib") + "' " + args + " > '" + out + "' 2>&1";
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(LibPlayE2e, AFileMadeByTheToolIsPlayedByTheGame) {
  if (!std::filesystem::exists(build_path("bin/zunktriv-lib")))
    GTEST_SKIP() << "zunktriv-lib is not built";
  GameDir dir;
  const std::string csv = dir.path() + "/questions.csv";
  const std::string out = dir.path() + "/out.txt";
  // Three questions with the same answers, Cherry (C) being right, so that "c" answers right
  // whichever is drawn; code page 437 letters in every one.
  std::ofstream(csv, std::ios::binary)
      << "question,answer_a,answer_b,answer_c,answer_d,correct,category\n"
         "Which fruit grows by the caf\xC3\xA9?,Apple,Banana,Cherry,Date,C,1\n"
         "Which fruit does the ni\xC3\xB1o pick?,Apple,Banana,Cherry,Date,C,2\n"
         "\"Which fruit, \xC2\xBD eaten, is red?\",Apple,Banana,Cherry,Date,C,3\n";
  const std::string file = dir.file();
  ASSERT_EQ(tool("import '" + csv + "' -o '" + file + "' --lock", out), 0) << bytes_of(out);
  ASSERT_EQ(bytes_of(file)[0], '\xFD') << "made locked, as the game leaves it between games";

  {
    Session s(game_in(dir));
    ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
    s.type("x");
    // The key help stands on the playing screen before the first question is drawn: wait for
    // the answers of the round.
    ASSERT_TRUE(s.wait_for_text("Cherry")) << s.describe();
    const std::string line = s.row_text(9);
    const bool ours = line.find("Which fruit grows by the caf\xC3\xA9?") != std::string::npos ||
                      line.find("Which fruit does the ni\xC3\xB1o pick?") != std::string::npos ||
                      line.find("Which fruit, \xC2\xBD eaten, is red?") != std::string::npos;
    EXPECT_TRUE(ours) << s.describe();
    EXPECT_NE(s.row_text(17).find("Cherry"), std::string::npos) << s.describe();

    s.type("c");
    ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
    s.type(" ");
    ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
    s.press(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.wait_for_text("You answered 1 out of 1 correctly")) << s.describe();
    s.type("Q");
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s.describe();
    EXPECT_EQ(status->code, 0) << status->str();
  }

  // The game marked the one question it asked and locked the file again.
  EXPECT_EQ(bytes_of(file)[0], '\xFD');
  const std::string marks = marks_of(file);
  EXPECT_EQ(std::count(marks.begin(), marks.end(), 'Y'), 1) << marks;

  ASSERT_EQ(tool("stats '" + file + "'", out), 0) << bytes_of(out);
  EXPECT_NE(bytes_of(out).find("3 questions, locked"), std::string::npos) << bytes_of(out);
  EXPECT_NE(bytes_of(out).find("Total                            3       1          2"),
            std::string::npos)
      << bytes_of(out);
  EXPECT_EQ(tool("check '" + file + "'", out), 0) << bytes_of(out);
  ASSERT_EQ(tool("export '" + file + "'", out), 0) << bytes_of(out);
  const std::string exported = bytes_of(out);
  EXPECT_EQ(std::count(exported.begin(), exported.end(), 'Y'), 1) << exported;
  EXPECT_NE(exported.find("\"Which fruit, \xC2\xBD eaten, is red?\""), std::string::npos)
      << exported;

  // Reset clears the mark and leaves the file locked; the game plays it again.
  ASSERT_EQ(tool("reset '" + file + "'", out), 0) << bytes_of(out);
  EXPECT_EQ(marks_of(file), "NNN");
  EXPECT_EQ(bytes_of(file)[0], '\xFD');
  Session again(game_in(dir));
  ASSERT_TRUE(again.wait_for_text(kCategoryTitle)) << again.describe();
  again.type("x");
  ASSERT_TRUE(again.wait_for_text("Cherry")) << again.describe();
  // While the game holds the file, the tool reads a copy of it and says so, and a command that
  // writes is refused.
  EXPECT_EQ(tool("stats '" + file + "'", out), 0) << bytes_of(out);
  EXPECT_NE(bytes_of(out).find("a game is playing on it"), std::string::npos) << bytes_of(out);
  EXPECT_NE(bytes_of(out).find("Total                            3"), std::string::npos)
      << bytes_of(out);
  EXPECT_EQ(tool("reset '" + file + "'", out), 66) << bytes_of(out);
  EXPECT_NE(bytes_of(out).find("in use by another program"), std::string::npos) << bytes_of(out);
  again.press(VTERM_KEY_ESCAPE);
  const auto status = again.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << again.describe();
  EXPECT_EQ(marks_of(file), "NNN") << "the question given back with Esc is unmarked";
}

}  // namespace
}  // namespace zt::e2e
