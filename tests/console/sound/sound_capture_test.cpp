// SPDX-License-Identifier: MIT
// What the speaker really plays. The tone player sounds the game's tone sequences through the
// console's tone call and the real speaker, as the game does; ALSA's file device captures the
// sound and the test measures it: frequency by zero crossings, length by sample count. Without
// any sound device the same tones must keep their timing and nothing may reach standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "console/platform.h"
#include "console/sound/square_wave.h"
#include "tests/console/sound/capture.h"

namespace zt {
namespace {

using sound_test::Capture;
using sound_test::Sound;

const std::string kPlayer = ZT_TONE_PLAYER;

struct Tone {
  int hz;
  int ticks;
};

int64_t tick_samples(int ticks, int rate) {
  return samples_for(ticks * kTick, rate);
}

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::vector<Tone> tones;
  // The silence between one tone and the next, in ticks: more than the first, at most the second.
  int gap_above;
  int gap_at_most;
};

// Tones stay separate: some silence between them, and not much. The file device takes samples
// at once and keeps no time, so what it records between two tones is the speaker's lead of
// silence at the start of each stream, not the wait for the next tick that a device playing in
// real time would show; a pause below 20 Hz adds its own length in silence.
const std::vector<Case> kCases = {
    {"ANSI driver notice", {"notice"}, {{320, 2}, {320, 2}, {320, 2}}, 0, 2},
    {"right answer", {"right"}, {{523, 1}}, 0, 2},
    {"wrong answer (164.8 Hz sounds as 164)", {"wrong"}, {{164, 4}, {130, 1}}, 0, 2},
    // 19 Hz is a pause of its full length (two ticks of silence in the stream); 20 Hz sounds.
    {"pause below 20 Hz", {"523:1", "19:2", "20:2"}, {{523, 1}, {20, 2}}, 2, 5},
    // The device opens on the speaker's helper thread, as in the game; a pause gives it time.
    {"device opened in the background",
     {"--background", "0:5", "notice"},
     {{320, 2}, {320, 2}, {320, 2}},
     0,
     2},
};

TEST(SoundCaptureTest, TonesSoundAtTheirFrequencyForTheirTicks) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{kPlayer};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Capture cap = sound_test::capture_program(argv);
    ASSERT_EQ(cap.run.status, 0) << cap.run.err;
    EXPECT_EQ(cap.run.err, "");
    ASSERT_TRUE(cap.wav.has_value()) << cap.why;
    const auto& wav = *cap.wav;
    EXPECT_EQ(wav.channels, 1);
    EXPECT_TRUE(wav.rate == 48000 || wav.rate == 44100) << wav.rate;
    // Silence shorter than 2 ms would be part of a tone.
    const auto sounds = sound_test::sounds_in(wav.rate, wav.samples, wav.rate / 500);
    const std::string measured = sound_test::describe_sounds(sounds, wav.rate);
    std::cout << "[ measured ] " << c.name << " at " << wav.rate << " Hz sampling:\n" << measured;
    ASSERT_EQ(sounds.size(), c.tones.size()) << measured;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
      const Tone& want = c.tones[i];
      const Sound& got = sounds[i];
      EXPECT_NEAR(got.hz, want.hz, want.hz * 0.005) << "tone " << i + 1 << "\n" << measured;
      EXPECT_NEAR(static_cast<double>(got.length),
                  static_cast<double>(tick_samples(want.ticks, wav.rate)), 1.0)
          << "tone " << i + 1 << "\n"
          << measured;
      if (i > 0) {
        EXPECT_GT(got.silence_before, tick_samples(c.gap_above, wav.rate))
            << "tone " << i + 1 << "\n"
            << measured;
        EXPECT_LE(got.silence_before, tick_samples(c.gap_at_most, wav.rate))
            << "tone " << i + 1 << "\n"
            << measured;
      }
    }
  }
}

// A game-driven capture runs the game in place of the tone player: sound_test::capture_program
// takes any command line, so an end-to-end test that drives the game to its notice or to an
// answer can measure the same tones with the same checks.

TEST(SoundCaptureTest, WithoutADeviceTonesAreSilentWaitsAndNothingIsSaid) {
  struct NoDevice {
    std::string name;
    std::string config;  // "@" stands for the temporary directory
  };
  const std::vector<NoDevice> cases = {
      {"no default device at all", ""},
      {"a sound card that is not there", "pcm.!default { type hw card 7 }\n"},
      // This one opens, then fails on every write of its file; ALSA complains about it each time.
      {"a device that cannot write", sound_test::file_device_config("@/missing/played.wav")},
  };
  // The game's three sequences one after another: twelve ticks of tones.
  const std::vector<std::string> argv{kPlayer, "notice", "right", "wrong"};
  const auto tones = 12 * kTick;
  for (const NoDevice& c : cases) {
    SCOPED_TRACE(c.name);
    sound_test::TempDir dir;
    std::string config = c.config;
    for (auto at = config.find('@'); at != std::string::npos;
         at = config.find('@', at + dir.path().size())) {
      config.replace(at, 1, dir.path());
    }
    const std::string path = dir.path() + "/asound.conf";
    sound_test::write_text(path, config);
    const auto run = sound_test::run_program(argv, {{"ALSA_CONFIG_PATH", path}});
    ASSERT_EQ(run.status, 0) << run.err;
    // ALSA's own error messages would land on the game's screen.
    EXPECT_EQ(run.err, "");
    long long spent = -1;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "tones_ns %lld", &spent), 1) << run.out;
    std::cout << "[ measured ] " << c.name << ": the tones took "
              << static_cast<double>(spent) / 1e6 << " ms\n";
    // The tones still last their length; the upper bound only catches a wait gone wrong.
    EXPECT_GE(spent, tones.count());
    EXPECT_LT(spent, 5 * tones.count());
  }
}

}  // namespace
}  // namespace zt
