// SPDX-License-Identifier: MIT
// The game's sound as a player over SSH or on a machine without sound gets it: --bell and
// ZUNKTRIV_SOUND=bell ring the terminal's bell once per verdict, --mute rings nothing, and a
// remote terminal (SSH variables set) with no sound device gets the bell by itself. The tests'
// ALSA has no device at all (ALSA_CONFIG_PATH=/dev/null).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/game_e2e.h"

namespace zt::e2e {
namespace {

void write_one_question(const std::string& path) {
  Result<dbf::Table> t = dbf::Table::create(path, question_schema());
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_TRUE(t->append({"Which fruit is red and small?", "Apple", "Banana", "Cherry", "Date", "C",
                         "2", "N"})
                  .ok());
  ASSERT_TRUE(t->close().ok());
}

std::size_t bells_in(const std::string& output) {
  return static_cast<std::size_t>(std::count(output.begin(), output.end(), '\a'));
}

struct SoundCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::size_t bells_per_verdict;  // 1: the bell; 0: none
};

class SoundChoiceE2e : public ::testing::TestWithParam<SoundCase> {};

// A right answer and a wrong one (whose two tones ring once); the bells counted after each.
TEST_P(SoundChoiceE2e, BellsPerVerdict) {
  const SoundCase& c = GetParam();
  GameDir dir;
  write_one_question(dir.file());
  Options o = game_in(dir);
  o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
  for (const auto& [k, v] : c.env) o.env[k] = v;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.type("x");
  ASSERT_TRUE(s.wait_for_text("Which fruit")) << s.describe();
  EXPECT_EQ(bells_in(s.output()), 0u) << "no tone yet";
  s.type("c");
  ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
  EXPECT_EQ(bells_in(s.output()), c.bells_per_verdict);
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  s.type("a");
  ASSERT_TRUE(s.wait_for_text("WRONG")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_for_text(kKeyHelp)) << s.describe();
  EXPECT_EQ(bells_in(s.output()), 2 * c.bells_per_verdict) << "two tones, one sequence";
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("Space to continue")) << s.describe();
  s.type("q");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(bells_in(s.output()), 2 * c.bells_per_verdict);
  EXPECT_EQ(s.stderr_text(), "");
}

const std::map<std::string, std::string> kOverSsh = {
    {"SSH_CONNECTION", "192.0.2.1 50000 192.0.2.2 22"}};

INSTANTIATE_TEST_SUITE_P(
    Choices, SoundChoiceE2e,
    ::testing::Values(
        SoundCase{"Bell", {"--bell"}, {}, 1}, SoundCase{"Mute", {"--mute"}, {}, 0},
        SoundCase{"BellFromTheVariable", {}, {{"ZUNKTRIV_SOUND", "bell"}}, 1},
        SoundCase{"MuteOverTheVariable", {"--mute"}, {{"ZUNKTRIV_SOUND", "BELL"}}, 0},
        SoundCase{"LastOptionWins", {"--bell", "--mute"}, {}, 0},
        // No sound device: a local player gets silent waits, a remote one the bell.
        SoundCase{"LocalWithoutADevice", {}, {}, 0},
        SoundCase{"OverSshWithoutADevice", {}, kOverSsh, 1},
        SoundCase{"SshClientOnly", {}, {{"SSH_CLIENT", "192.0.2.1 50000 22"}}, 1},
        SoundCase{"MutedOverSsh", {"--mute"}, kOverSsh, 0},
        SoundCase{"TonesOverSsh", {}, {{"ZUNKTRIV_SOUND", "tones"}, {"SSH_TTY", "/dev/pts/3"}}, 1}),
    [](const ::testing::TestParamInfo<SoundCase>& param) { return std::string(param.param.name); });

// The driver's notice sounds three tones in a row: one bell.
TEST(SoundChoiceE2e, TheNoticesThreeTonesRingOnce) {
  GameDir dir;
  write_one_question(dir.file());
  Options o = game_in(dir);
  o.argv.emplace_back("--bell");
  o.answer_queries = false;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("Press any key to return to DOS.")) << s.describe();
  EXPECT_EQ(bells_in(s.output()), 1u);
  s.type("x");
  ASSERT_TRUE(s.wait_for_exit()) << s.describe();
  EXPECT_EQ(bells_in(s.output()), 1u);
}

// A value of the variable that names no choice is said, and the game plays on as usual.
TEST(SoundChoiceE2e, AnUnknownValueIsSaid) {
  GameDir dir;
  write_one_question(dir.file());
  Options o = game_in(dir);
  o.env["ZUNKTRIV_SOUND"] = "loud";
  Session s(o);
  ASSERT_TRUE(s.wait_for_text(kCategoryTitle)) << s.describe();
  s.type("x");
  ASSERT_TRUE(s.wait_for_text("Which fruit")) << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_exit()) << s.describe();
  EXPECT_EQ(s.stderr_text(),
            "zunktriv: ZUNKTRIV_SOUND=loud is not one of tones, bell, mute; the game plays its "
            "tones\n");
}

}  // namespace
}  // namespace zt::e2e
