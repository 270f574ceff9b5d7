// SPDX-License-Identifier: MIT
#include "console/signals.h"

#include <atomic>
#include <csignal>

namespace zt {
namespace {
// sig_atomic_t-sized and lock-free, so the signal handler may touch it.
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<unsigned> g_frames_shown{0};
// Keeps its last value after clear_termination, so it has meaning only while g_pending is nonzero.
std::atomic<unsigned> g_frames_at_request{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);
}  // namespace

void request_termination(int signo) noexcept {
  // Read before the exchange, so a frame counted after this point is not credited to the request.
  const unsigned frames = g_frames_shown.load();
  int expected = 0;
  // Succeeds only while g_pending is 0: after SIGINT (2), a SIGTERM (15) changes neither the
  // signal nor the frame count.
  if (g_pending.compare_exchange_strong(expected, signo)) g_frames_at_request.store(frames);
}

void count_frame_shown() noexcept {
  g_frames_shown.fetch_add(1);
}

void uncount_frame_shown() noexcept {
  // Must pair with an earlier count_frame_shown: the counter is unsigned, and 0 would wrap to its
  // maximum.
  g_frames_shown.fetch_sub(1);
}

unsigned frames_shown() noexcept {
  return g_frames_shown.load();
}

unsigned frames_shown_at_request() noexcept {
  return g_frames_at_request.load();
}

int pending_termination() noexcept {
  return g_pending.load();
}

void clear_termination() noexcept {
  g_pending.store(0);
}

}  // namespace zt
