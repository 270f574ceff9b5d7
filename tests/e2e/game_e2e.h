// SPDX-License-Identifier: MIT
// Shared pieces of the game's end-to-end tests: a question file in a temporary directory and
// the game started on it in the emulated terminal.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "questions/dbf.h"
#include "questions/question_file.h"
#include "questions/question_schema.h"
#include "testing/harness.h"
#include "tests/support/temp_dir.h"

namespace zt::e2e {
// A directory of its own for a game, with the question file's path in it.
class GameDir : public zt::testing::TempDir {
 public:
  GameDir() : TempDir("zt-game-e2e") {}
  std::string file() const { return TempDir::file(kQuestionFileName); }
};

// Every question has the same four answers, "Cherry" (C) being right, so a test answers right
// with "c" and wrong with "a" whichever question is drawn.
inline void write_questions(const std::string& path, int count) {
  Result<dbf::Table> t = dbf::Table::create(path, question_schema());
  ASSERT_TRUE(t.ok()) << t.error();
  for (int i = 1; i <= count; ++i) {
    const std::string q =
        "Question number " + std::to_string(i) + ": which fruit is red and small?";
    ASSERT_TRUE(
        t->append({q, "Apple", "Banana", "Cherry", "Date", "C", std::to_string(1 + i % 6), "N"})
            .ok());
  }
  ASSERT_TRUE(t->close().ok());
  // Locked, as the file is between sessions.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(0);
  f.put(static_cast<char>(QuestionFile::kLockValue));
}

inline std::string bytes_of(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The VIEWED marks, one character per record, read from a copy (the file itself is locked).
inline std::string marks_of(const std::string& path) {
  std::string bytes = bytes_of(path);
  if (bytes.empty()) return "(no file)";
  bytes[0] = static_cast<char>(dbf::kVersion);
  const std::string copy = path + ".copy";
  std::ofstream(copy, std::ios::binary) << bytes;
  std::string marks;
  {
    Result<dbf::Table> t = dbf::Table::open(copy, {}, dbf::Access::ReadOnly);
    if (!t.ok()) return "(" + t.error() + ")";
    (void)t->visit([&] { marks += std::string(*t->field("VIEWED")); });
  }
  std::filesystem::remove(copy);
  return marks;
}

inline Options game_in(const GameDir& dir) {
  Options o;
  o.argv = {build_path("bin/zunktriv")};
  o.working_dir = dir.path();
  // No sound device is needed: without one every tone is a silent wait of its length.
  o.env["ALSA_CONFIG_PATH"] = "/dev/null";
  // A game that finds no ZUNKTRIV.dat makes the player's own copy: in the test's folder, never
  // in the home of whoever runs the tests.
  o.env["XDG_DATA_HOME"] = dir.TempDir::file("player-data");
  return o;
}

inline constexpr std::string_view kCategoryTitle = " Select a Category ";
inline constexpr std::string_view kKeyHelp = "Use ↑↓ then ◄─┘ to make Selection  Esc to Quit";

}  // namespace zt::e2e
