// The ANSI driver probe.
#include "display/isansi.h"

namespace zt {
namespace {

constexpr std::string_view kRequest = "\x1b[6n";
constexpr std::string_view kCleanUp = "\r    ";
// Bounds the wait for the end of a reply, so that input that never stops (a key held down,
// a stream piped in) cannot keep the probe from returning.
constexpr int kMaxReplyGaps = 64;

}  // namespace

bool _ISANSI(Console& console) {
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
  // the line stays quiet. Keys typed ahead of the probe are dropped with it.
  terminal.discard_input();
  for (int i = 0; i < kMaxReplyGaps && terminal.input_within(kProbeReplyGap); ++i) {
    terminal.discard_input();
  }
  return true;
}

}  // namespace zt
