// SPDX-License-Identifier: MIT
// Square waves for the speaker.
#include "console/sound/square_wave.h"

#include <algorithm>

namespace zt {

void square_wave(int hz, int rate, int16_t amplitude, int64_t first, std::span<int16_t> out) {
  if (hz < kLowestTone || rate <= 0 || hz > rate / 2) {
    std::fill(out.begin(), out.end(), int16_t{0});
    return;
  }
  // Half-cycle k covers the samples n with k <= n * 2 * hz / rate < k + 1; even ones are high.
  // Integer arithmetic keeps the edges exact however long the tone runs.
  const int64_t step = 2 * static_cast<int64_t>(hz);
  const auto low = static_cast<int16_t>(-amplitude);
  int64_t n = first;
  for (auto& sample : out) {
    sample = ((n * step / rate) % 2 == 0) ? amplitude : low;
    ++n;
  }
}

int64_t samples_for(std::chrono::nanoseconds duration, int rate) {
  if (duration.count() <= 0 || rate <= 0) return 0;
  // Split into whole seconds and the rest so that long durations cannot overflow.
  const int64_t ns = duration.count();
  const int64_t whole = ns / 1'000'000'000;
  const int64_t rest = ns % 1'000'000'000;
  return whole * rate + (rest * rate + 500'000'000) / 1'000'000'000;
}

}  // namespace zt
