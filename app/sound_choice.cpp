// SPDX-License-Identifier: MIT
// The choice of the game's sound.
#include "app/sound_choice.h"

#include "console/sound/alsa_speaker.h"

namespace zt {
namespace {

// Turns the player's sound setting into a Speaker. sound_choice settles on one SoundChoice and
// leaves a warning for a value it can't match, then game_speaker builds the object for that
// choice. Both the bell and the silent speaker take their timing from the caller's clock.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only `a` is folded, so `b` must already be lower case: "BELL" matches "bell", but not the
    // other way round.
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

bool set(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

std::optional<SoundChoice> sound_choice_named(std::string_view name) {
  if (equals_ignoring_case(name, "tones")) return SoundChoice::Tones;
  if (equals_ignoring_case(name, "bell")) return SoundChoice::Bell;
  if (equals_ignoring_case(name, "mute")) return SoundChoice::Mute;
  return std::nullopt;
}

SoundChoice sound_choice(const SoundSetting& setting, std::string* warning) {
  if (setting.option) return *setting.option;
  // An empty value counts as unset, so it gives Tones without a warning.
  if (set(setting.variable)) {
    if (std::optional<SoundChoice> named = sound_choice_named(setting.variable)) return *named;
    if (warning != nullptr) {
      *warning = std::string(kSoundVariable) + "=" + setting.variable +
                 " is not one of tones, bell, mute; the game plays its tones";
    }
  }
  return SoundChoice::Tones;
}

bool remote_terminal(const char* ssh_connection, const char* ssh_client, const char* ssh_tty) {
  return set(ssh_connection) || set(ssh_client) || set(ssh_tty);
}

void BellSpeaker::play(int hz, std::chrono::nanoseconds duration) {
  // Fixed before the bell rings, so time spent ringing comes out of the tone's length.
  const TimePoint until = clock_.now() + duration;
  // A pause leaves pending_ set, so a sequence opening with 0 Hz still rings at its first audible
  // tone.
  if (pending_ && hz >= 20 && duration.count() > 0) {
    terminal_.bell();
    pending_ = false;
  }
  clock_.sleep_until(until);
}

std::unique_ptr<Speaker> game_speaker(SoundChoice choice, bool remote, Clock& clock,
                                      Terminal& terminal) {
  switch (choice) {
    case SoundChoice::Bell:
      return std::make_unique<BellSpeaker>(clock, terminal);
    case SoundChoice::Mute:
      return std::make_unique<SilentSpeaker>(clock);
    case SoundChoice::Tones:
      break;
  }
  return open_speaker(clock, remote ? std::make_unique<BellSpeaker>(clock, terminal) : nullptr);
}

}  // namespace zt
