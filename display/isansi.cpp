// SPDX-License-Identifier: MIT
// The ANSI driver probe.
#include "display/isansi.h"

namespace zt {
namespace {

constexpr std::string_view kRequest = "\x1b[6n";
constexpr std::string_view kCleanUp = "\r    ";
// Bounds the wait for the end of a reply (to about half a second), so that input that never
// stops, a key held down say, cannot keep the probe from returning.
constexpr int kMaxReplyGaps = 16;

}  // namespace

bool ISANSI(Console& console) {
  Terminal& terminal = console.terminal();
  // Nothing could answer, and nothing needs blanking: there is no terminal to write to.
  if (!terminal.is_terminal()) return false;

  terminal.write_raw(kRequest);
  if (!terminal.input_within(kProbeReplyWait)) {
    // A terminal that does not understand the request may have printed it; blank it.
    terminal.write_raw(kCleanUp);
    return false;
  }

  // The reply may arrive in pieces; drop what is there and wait a short gap for more, until
  // the line stays quiet. Keys typed ahead of the probe are dropped with it. When more is
  // there, or the terminal still holds the start of a reply cut in two (it then reports input
  // at once), the rest is given the gap to arrive before it is dropped, so that no loose tail
  // of a reply is read later as key presses.
  Clock& clock = console.clock();
  terminal.discard_input();
  for (int i = 0; i < kMaxReplyGaps && terminal.input_within(kProbeReplyGap); ++i) {
    clock.sleep_until(clock.now() + kProbeReplyGap);
    terminal.discard_input();
  }
  return true;
}

}  // namespace zt
