// SPDX-License-Identifier: MIT
// `make play` builds the zunktriv_game target: the game, the demo question set and what they
// need, and nothing of the tests, benchmarks or fuzz targets. The build tool lists every command
// of that target from scratch, whatever is built already, so this holds for a clean clone too.
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zt {
namespace {

std::vector<std::string> play_commands() {
  const std::string command = "'" + std::string(ZT_MAKE_PROGRAM) + "' -C '" +
                              std::string(ZT_BINARY_DIR) + "' -t commands zunktriv_game 2>&1";
  std::vector<std::string> lines;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return lines;
  std::string line;
  for (int ch; (ch = std::fgetc(p)) != EOF;) {
    if (ch != '\n') {
      line += static_cast<char>(ch);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  ::pclose(p);
  return lines;
}

TEST(MakePlay, BuildsTheGameAndTheDemoSetOnly) {
  if (std::string_view(ZT_GENERATOR) != "Ninja") GTEST_SKIP() << "needs the Ninja generator";
  const std::vector<std::string> commands = play_commands();
  ASSERT_FALSE(commands.empty());
  const std::string src = ZT_SOURCE_DIR;
  bool game = false;
  bool demo = false;
  for (const std::string& c : commands) {
    for (const std::string& other : {src + "/tests/", src + "/bench/", src + "/fuzz/"}) {
      EXPECT_EQ(c.find(other), std::string::npos) << c;
    }
    EXPECT_EQ(c.find("gtest"), std::string::npos) << c;
    if (c.find(src + "/app/main.cpp") != std::string::npos) game = true;
    if (c.find("import " + src + "/data/questions.csv") != std::string::npos) demo = true;
  }
  EXPECT_TRUE(game) << "the game's main.cpp is not compiled";
  EXPECT_TRUE(demo) << "the demo set is not made";
  std::cout << "make play runs " << commands.size() << " build commands" << std::endl;
}

}  // namespace
}  // namespace zt
