// SPDX-License-Identifier: MIT
// The ANSI driver probe: does the terminal answer a cursor position request?
#pragma once

#include <chrono>

#include "console/console.h"

namespace zt {

// How long the probe waits for the first byte of a reply. Replies come back over a round
// trip (a remote shell, a terminal multiplexer), so "at once" has to allow for that.
inline constexpr Millis kProbeReplyWait{1000};
// The quiet gap after which a reply counts as finished.
inline constexpr Millis kProbeReplyGap{30};

// Writes the device status request and returns true when any input arrives within
// kProbeReplyWait; all pending input, the reply included, is then discarded so that the next
// key read is a real key press. Without a reply it writes a carriage return and four blanks
// and returns false. Without a terminal behind standard input it returns false at once and
// writes nothing. The game's name for the probe is _ISANSI; here it has no leading underscore,
// since a name that begins with an underscore and a capital letter is reserved in C++.
bool ISANSI(Console& console);

}  // namespace zt
