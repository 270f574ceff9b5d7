#include "console/signals.h"

#include <atomic>
#include <csignal>

namespace zt {
namespace {
// sig_atomic_t-sized and lock-free, so the signal handler may touch it.
std::atomic<int> g_pending{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void request_termination(int signo) noexcept {
  int expected = 0;
  g_pending.compare_exchange_strong(expected, signo);
}

int pending_termination() noexcept {
  return g_pending.load();
}

void clear_termination() noexcept {
  g_pending.store(0);
}

}  // namespace zt
