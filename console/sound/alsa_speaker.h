// SPDX-License-Identifier: MIT
// The speaker through ALSA's default device (which also reaches PulseAudio and PipeWire), with
// silent waits of the same length where there is no sound device.
#pragma once

#include <memory>

#include "console/platform.h"

namespace zt {

// The session's speaker. The device opens on a helper thread, so start-up does not wait for it;
// a tone asked for while it is still opening sounds for what is left of it once it is there. The
// speaker keeps the device open for the whole run. ALSA never writes to the screen or to standard
// error: its error messages are silenced before the first ALSA call. The first failure of the
// device turns sound off for the rest of the run, silently, and every tone from then on is a
// silent wait of the same length, or, with a `fallback`, goes to that speaker instead (which is
// also told where each sequence of tones begins).
std::unique_ptr<Speaker> open_speaker(Clock& clock, std::unique_ptr<Speaker> fallback = nullptr);

// The same speaker, returned once the device has opened or failed to: for programs that must
// not lose any of their first tone.
std::unique_ptr<Speaker> open_speaker_waiting(Clock& clock);

}  // namespace zt
