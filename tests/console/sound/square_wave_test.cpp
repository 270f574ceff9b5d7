// SPDX-License-Identifier: MIT
// The speaker's square waves: edges on time, no drift, unbroken across pieces, and silence where
// a tone cannot sound.
#include "console/sound/square_wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/platform.h"

namespace zt {
namespace {

using namespace std::chrono_literals;

constexpr int16_t kAmp = 1000;

// `count` samples of a wave of `hz` at `rate` samples a second, from sample `first` on.
struct WaveSpan {
  int hz;
  int rate;
  int64_t count;
  int64_t first = 0;
};

std::vector<int16_t> wave(const WaveSpan& w) {
  std::vector<int16_t> out(static_cast<std::size_t>(w.count));
  square_wave(w.hz, w.rate, kAmp, w.first, out);
  return out;
}

// The sample indices where the wave changes sign.
std::vector<int64_t> edges(const std::vector<int16_t>& s) {
  std::vector<int64_t> at;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if ((s[i] > 0) != (s[i - 1] > 0)) at.push_back(static_cast<int64_t>(i));
  }
  return at;
}

TEST(SquareWaveTest, WholePeriodsGiveAnExactPattern) {
  // 1000 Hz at 48000: 24 samples high, 24 low, starting high.
  const auto s = wave({1000, 48000, 96});
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i], (i / 24) % 2 == 0 ? kAmp : -kAmp) << "sample " << i;
  }
}

TEST(SquareWaveTest, EdgesFallOnTheirSampleAndNeverDrift) {
  struct Case {
    int hz;
    int rate;
  };
  // Frequencies the game plays, at both common rates, and the edges of the audible range.
  for (const Case c : {Case{164, 48000}, Case{130, 48000}, Case{523, 44100}, Case{320, 44100},
                       Case{20, 48000}, Case{24000, 48000}, Case{15001, 44100}}) {
    const int64_t count = 10 * static_cast<int64_t>(c.rate);  // ten seconds
    const auto at = edges(wave({c.hz, c.rate, count}));
    // Ten seconds hold 20 * hz half-cycles; the first starts at sample 0, so one edge fewer.
    ASSERT_EQ(static_cast<int64_t>(at.size()), 20 * int64_t{c.hz} - 1)
        << c.hz << " Hz at " << c.rate;
    for (std::size_t k = 0; k < at.size(); ++k) {
      // Edge k+1 is due at (k+1) * rate / (2 hz) samples; it falls on the first sample not before.
      const int64_t num = static_cast<int64_t>(k + 1) * c.rate;
      const int64_t half_cycles = 2 * int64_t{c.hz};
      const int64_t due = (num + half_cycles - 1) / half_cycles;
      ASSERT_EQ(at[k], due) << c.hz << " Hz at " << c.rate << ", edge " << k + 1;
    }
  }
}

TEST(SquareWaveTest, PiecesJoinIntoOneWave) {
  const int hz = 164;
  const int rate = 48000;
  const auto whole = wave({hz, rate, 20000});
  std::vector<int16_t> joined;
  int64_t at = 0;
  for (int64_t piece : {1, 7, 292, 293, 1024, 3, 18380}) {
    const auto part = wave({hz, rate, piece, at});
    joined.insert(joined.end(), part.begin(), part.end());
    at += piece;
  }
  EXPECT_EQ(joined, whole);
}

TEST(SquareWaveTest, StartsOnTheHighHalfAtFullLevel) {
  for (int hz : {20, 130, 164, 320, 523}) {
    const auto s = wave({hz, 48000, 48000});
    EXPECT_EQ(s.front(), kAmp) << hz;
    for (int16_t v : s) ASSERT_TRUE(v == kAmp || v == -kAmp) << hz;
  }
}

TEST(SquareWaveTest, SilentWhereNoToneCanSound) {
  struct Case {
    int hz;
    int rate;
    bool sounds;
  };
  for (const Case c :
       {Case{19, 48000, false}, Case{20, 48000, true}, Case{0, 48000, false},
        Case{-523, 48000, false}, Case{24000, 48000, true}, Case{24001, 48000, false},
        Case{22050, 44100, true}, Case{22051, 44100, false}, Case{523, 0, false}}) {
    std::vector<int16_t> s(4800, int16_t{7});
    square_wave(c.hz, c.rate, kAmp, 0, s);
    bool any = false;
    for (int16_t v : s) {
      if (!c.sounds) {
        ASSERT_EQ(v, 0) << c.hz << " Hz at " << c.rate;
      }
      any = any || v != 0;
    }
    EXPECT_EQ(any, c.sounds) << c.hz << " Hz at " << c.rate;
  }
}

TEST(SquareWaveTest, SamplesForRoundsToTheNearestSample) {
  struct Case {
    std::chrono::nanoseconds duration;
    int rate;
    int64_t samples;
  };
  for (const Case c : {Case{kTick, 48000, 2637},  // 2637.36
                       Case{2 * kTick, 48000, 5275}, Case{4 * kTick, 48000, 10549},
                       Case{kTick, 44100, 2423},  // 2423.08
                       Case{1s, 48000, 48000}, Case{0ns, 48000, 0}, Case{-kTick, 48000, 0},
                       Case{10'417ns, 48000, 1},  // half a sample and a little: up
                       Case{10'416ns, 48000, 0},  // just under half: down
                       Case{std::chrono::hours(10), 48000, 1'728'000'000}}) {
    EXPECT_EQ(samples_for(c.duration, c.rate), c.samples)
        << c.duration.count() << " ns at " << c.rate;
  }
}

}  // namespace
}  // namespace zt
