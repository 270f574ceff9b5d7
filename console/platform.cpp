// SPDX-License-Identifier: MIT
// The real system clock: the steady clock for waits and durations, local time for the time of day.
// Linux's; Emscripten's libc has it in some versions only (not Debian 13's).
#if __has_include(<sys/prctl.h>)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <ctime>

#include "console/platform.h"
#include "console/signals.h"

namespace zt {
namespace {

// The kernel may end a thread's sleep late by its timer slack, 50 us by default, to wake several
// sleepers together. The box animations sleep a short pause after each frame, and those add up:
// the calling thread's slack is set to 1 us before its first sleep, and the creating thread's as
// the clock is made.
void tighten_timer_slack() {
  static thread_local const bool done = [] {
#ifdef PR_SET_TIMERSLACK
    (void)::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
#endif
    return true;
  }();
  (void)done;
}

}  // namespace

SystemClock::SystemClock() {
  // The slack is set as soon as there is a clock, so that it also holds for the waits made in
  // the kernel without it (the driver probe's quiet gap is a poll that times out) and for the
  // threads started afterwards, which take the creating thread's slack.
  tighten_timer_slack();
}

TimePoint SystemClock::now() const {
  return MonoClock::now();
}

void SystemClock::sleep_until(TimePoint when) {
  tighten_timer_slack();
  // The kernel wakes a sleeper some tens of microseconds after its time even with the slack at
  // 1 us (more on a virtual machine whose idle CPU has to be woken first): the sleep in the
  // kernel ends kWakeAhead early, and the rest is waited on the clock.
  const TimePoint wake = when - kWakeAhead;
  // The steady clock is CLOCK_MONOTONIC; sleeping to an absolute time of it blocks in the kernel
  // and needs no correction when a signal cuts the sleep short.
  const auto since_epoch = wake.time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  if (secs.count() >= 0 && wake > MonoClock::now()) {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(secs.count());
    ts.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - secs).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
      if (pending_termination() != 0) return;  // the caller notices the request and unwinds
    }
  }
  while (MonoClock::now() < when) {
    if (pending_termination() != 0) return;
  }
}

double SystemClock::seconds_since_midnight() const {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  const long hundredths = ts.tv_nsec / 10'000'000;
  const long whole = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
  return static_cast<double>(whole * 100 + hundredths) / 100.0;
}

}  // namespace zt
