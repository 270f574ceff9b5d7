// SPDX-License-Identifier: MIT
// What the game itself plays, captured through ALSA's file device while the game runs in the
// emulated terminal: the ANSI driver notice's three tones, and the tones of a right and a wrong
// answer.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "console/platform.h"
#include "console/sound/square_wave.h"
#include "tests/console/sound/capture.h"
#include "tests/e2e/game_e2e.h"

namespace zt {
namespace {

struct Tone {
  int hz;
  int ticks;
};

// A game in a fresh directory whose default sound device writes to a WAV file there.
class GameSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = dir_.path() + "/asound.conf";
    wav_ = dir_.path() + "/played.wav";
    sound_test::write_text(config_, sound_test::file_device_config(wav_));
    e2e::write_questions(dir_.file(), 5);
  }

  e2e::Options options() const {
    e2e::Options o = e2e::game_in(dir_);
    o.env["ALSA_CONFIG_PATH"] = config_;
    return o;
  }

  // Checks what the game played (once it has ended and closed the file) against `want`.
  void expect_played(const std::vector<Tone>& want) const {
    std::string why;
    const auto wav = sound_test::read_wav(wav_, why);
    ASSERT_TRUE(wav.has_value()) << why;
    ASSERT_EQ(wav->channels, 1);
    const auto sounds = sound_test::sounds_in(wav->rate, wav->samples, wav->rate / 500);
    const std::string measured = sound_test::describe_sounds(sounds, wav->rate);
    std::cout << "[ measured ] the game at " << wav->rate << " Hz sampling:\n" << measured;
    ASSERT_EQ(sounds.size(), want.size()) << measured;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(sounds[i].hz, want[i].hz, want[i].hz * 0.005) << "tone " << i + 1 << "\n"
                                                                << measured;
      EXPECT_NEAR(static_cast<double>(sounds[i].length),
                  static_cast<double>(samples_for(want[i].ticks * kTick, wav->rate)), 1.0)
          << "tone " << i + 1 << "\n"
          << measured;
      if (i > 0) {
        EXPECT_GT(sounds[i].silence_before, 0) << "tone " << i + 1 << "\n" << measured;
      }
    }
  }

  e2e::GameDir dir_;
  std::string config_;
  std::string wav_;
};

TEST_F(GameSoundTest, TheNoticeSoundsThreeTones) {
  e2e::Options o = options();
  o.answer_queries = false;  // no ANSI driver
  {
    e2e::Session s(o);
    ASSERT_TRUE(s.wait_for_text("    Press any key to return to DOS.")) << s.describe();
    s.type("x");
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s.describe();
    EXPECT_EQ(s.stderr_text(), "");
  }
  expect_played({{320, 2}, {320, 2}, {320, 2}});
}

TEST_F(GameSoundTest, ARightAndAWrongAnswerSoundTheirTones) {
  {
    e2e::Session s(options());
    ASSERT_TRUE(s.wait_for_text(e2e::kCategoryTitle)) << s.describe();
    s.type("x");
    ASSERT_TRUE(s.wait_for_text(e2e::kKeyHelp)) << s.describe();
    s.type("c");  // right
    ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
    s.type(" ");
    ASSERT_TRUE(s.wait_for_text(e2e::kKeyHelp)) << s.describe();
    s.type("a");  // wrong
    ASSERT_TRUE(s.wait_for_text("WRONG")) << s.describe();
    s.type(" ");
    ASSERT_TRUE(s.wait_for_text(e2e::kKeyHelp)) << s.describe();
    s.press(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.wait_for_text("You answered 1 out of 2 correctly")) << s.describe();
    s.type("q");
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s.describe();
    EXPECT_EQ(s.stderr_text(), "");
  }
  // 164.8 Hz sounds as 164.
  expect_played({{523, 1}, {164, 4}, {130, 1}});
}

}  // namespace
}  // namespace zt
