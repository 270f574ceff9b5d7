// SPDX-License-Identifier: MIT
// The real clock's sleeps: the last stretch of a sleep is waited on the clock rather than in the
// kernel, and that must never end it before its time.
#include <gtest/gtest.h>

#include <chrono>

#include "console/platform.h"

namespace zt {
namespace {

using std::chrono::microseconds;

TEST(SystemClockTest, ASleepNeverEndsBeforeItsTime) {
  SystemClock clock;
  // Past times, lengths within the stretch waited on the clock, at its edge, and beyond it.
  const microseconds lengths[] = {microseconds{-50},  microseconds{0},
                                  microseconds{10},   kWakeAhead - microseconds{1},
                                  kWakeAhead,         kWakeAhead + microseconds{1},
                                  microseconds{2000}, microseconds{10'000}};
  for (const microseconds length : lengths) {
    const TimePoint when = clock.now() + length;
    clock.sleep_until(when);
    EXPECT_GE(clock.now(), when) << "a sleep of " << length.count() << " us";
  }
}

}  // namespace
}  // namespace zt
