// SPDX-License-Identifier: MIT
// What the game's tones become: the speaker's tones, the terminal's bell once per sequence of
// tones (for a player over SSH, or a machine without sound), or nothing at all. Chosen from the
// command line (--bell, --mute), else ZUNKTRIV_SOUND, else by itself.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/platform.h"

namespace zt {

enum class SoundChoice {
  Tones,  // the speaker's tones; the bell instead where the terminal is remote and no sound
          // device opens
  Bell,   // the terminal's bell, once per sequence of tones, instead of the tones
  Mute,   // nothing; tones keep their length as silent waits
};

// The environment variable that chooses the sound: "tones", "bell" or "mute".
inline constexpr const char* kSoundVariable = "ZUNKTRIV_SOUND";

// The choice a value of ZUNKTRIV_SOUND names ("tones", "bell", "mute", any case); no value for
// an empty or unknown one.
std::optional<SoundChoice> sound_choice_named(std::string_view name);

// What decides the sound, as the process finds it.
struct SoundSetting {
  std::optional<SoundChoice> option;  // --bell or --mute
  const char* variable = nullptr;     // ZUNKTRIV_SOUND, if set
};

// The choice: the option, else the variable's (an unknown value counts as unset, and `warning`
// says so), else Tones.
SoundChoice sound_choice(const SoundSetting& setting, std::string* warning);

// Whether the player is on another machine: SSH_CONNECTION, SSH_CLIENT or SSH_TTY is set (ssh
// sets them for the session it starts). Arguments: the three variables' values, or null.
bool remote_terminal(const char* ssh_connection, const char* ssh_client, const char* ssh_tty);

// The terminal's bell in place of tones: one ring at the first tone of each sequence (the three
// tones of a notice ring once, a wrong answer's two tones ring once), then every tone is a silent
// wait of its length, so the game's timing is that of the tones. Frequencies below 20 Hz are
// silent pauses and ring nothing.
class BellSpeaker final : public Speaker {
 public:
  BellSpeaker(Clock& clock, Terminal& terminal) : clock_(clock), terminal_(terminal) {}
  void begin_sequence() override { pending_ = true; }
  void play(int hz, std::chrono::nanoseconds duration) override;

 private:
  Clock& clock_;
  Terminal& terminal_;
  bool pending_ = true;  // the next audible tone rings
};

// The speaker for a choice: the ALSA speaker for Tones (with the bell as its fallback when
// `remote`, else silent waits where no device opens), a BellSpeaker for Bell, a silent one for
// Mute (which never loads ALSA).
std::unique_ptr<Speaker> game_speaker(SoundChoice choice, bool remote, Clock& clock,
                                      Terminal& terminal);

}  // namespace zt
