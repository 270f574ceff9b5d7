// SPDX-License-Identifier: MIT
// A question file cut short at every length, opened the way the game opens it at start-up: the
// unlock, then the open for the session. Each cut is refused with a message that names the file,
// and the file keeps every byte (its lock byte too). The end-to-end catalogue plays a few of
// these cuts in the real game; this sweeps them all.
#include <gtest/gtest.h>

#include "game/library.h"
#include "game_fixture.h"

namespace zt {
namespace {

using testing::GameRig;
using testing::Question;

TEST(TruncatedFile, EveryCutIsRefusedAndLeftAsItWas) {
  GameRig rig;
  std::vector<Question> qs;
  for (int i = 1; i <= 3; ++i) {
    qs.push_back({"Question " + std::to_string(i), "Apple", "Banana", "Cherry", "Date", "C",
                  std::to_string(i), "N"});
  }
  testing::write_question_file(rig.file, qs);
  const std::string whole = testing::file_bytes(rig.file);
  ASSERT_EQ(whole.back(), '\x1A');

  // Without its end-of-file mark the file is whole; every shorter cut misses part of a record
  // or of the header.
  int refused = 0;
  for (std::size_t length = 0; length + 1 < whole.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length) + " of " + std::to_string(whole.size()) +
                 " bytes");
    const std::string cut = whole.substr(0, length);
    {
      std::ofstream out(rig.file, std::ios::binary | std::ios::trunc);
      out << cut;
    }
    rig.terminal.keys({key::kEnter});  // Quit, the first choice of the alert box
    SECURITY(rig.session, rig.file, false);
    try {
      OPEN_LIBRARY(rig.session);
      ADD_FAILURE() << "opened";
    } catch (const QuitProgram& quit) {
      ++refused;
      EXPECT_EQ(quit.message.rfind(rig.file + ": ", 0), 0u) << quit.message;
    }
    EXPECT_FALSE(rig.session.question_file.is_open());
    const std::string after = testing::file_bytes(rig.file);
    if (after != cut) ADD_FAILURE() << "the file changed";
  }
  EXPECT_EQ(refused, static_cast<int>(whole.size()) - 1);
  std::cout << "cuts refused and left as they were: " << refused << std::endl;
}

}  // namespace
}  // namespace zt
