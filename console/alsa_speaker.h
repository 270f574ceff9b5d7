// The speaker through ALSA's default device (which also reaches PulseAudio and PipeWire), with
// silent waits of the same length where there is no sound device.
#pragma once

#include <memory>

#include "console/platform.h"

namespace zt {

// When the sound device is opened.
enum class DeviceOpening {
  Background,  // on a helper thread, so that start-up does not wait for the device
  Wait,        // before open_speaker returns (programs that must not lose their first tone)
};

// The session's speaker. It keeps the device open for the whole run. ALSA never writes to the
// screen or to standard error: its error messages are silenced before the first ALSA call. The
// first failure of the device turns sound off for the rest of the run, silently, and every tone
// from then on is a silent wait of the same length. A tone asked for while the device is still
// opening sounds for what is left of it once the device is there.
std::unique_ptr<Speaker> open_speaker(Clock& clock, DeviceOpening opening = DeviceOpening::Background);

}  // namespace zt
