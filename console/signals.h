// SPDX-License-Identifier: MIT
// Termination requests. A signal handler (or a terminal that went away) records the signal;
// the console notices it at its next wait and unwinds with `Interrupted`, so the program can run
// its normal shut-down and exit with 128 + the signal number.
#pragma once

namespace zt {

// Records a request to end (SIGINT, SIGTERM, SIGHUP...). Async-signal-safe; the first one wins.
void request_termination(int signo) noexcept;

// The signal of the pending request, 0 when none.
int pending_termination() noexcept;

// Forgets a pending request (tests).
void clear_termination() noexcept;

// The frames that reached the terminal are counted, so that a request can be placed before or
// after the frame that showed something: the terminal counts a frame once any of its bytes
// reached the device.
void count_frame_shown() noexcept;
// Takes back the count of a frame of which nothing reached the terminal after all.
void uncount_frame_shown() noexcept;
unsigned frames_shown() noexcept;
// How many frames had been shown when the pending request arrived.
unsigned frames_shown_at_request() noexcept;

// Thrown by the console's waits when a termination request is pending.
struct Interrupted {
  int signal;
};

}  // namespace zt
