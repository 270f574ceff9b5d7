// SPDX-License-Identifier: MIT
// libasound, loaded at run time. The speaker loads it on its helper thread, so that neither the
// dynamic loader at exec nor the library's own start-up stands between the program's start and
// its first frame; a system without it has a silent speaker, as one without a sound device.
#pragma once

#include <alsa/asoundlib.h>

#include <optional>
#include <string>

namespace zt {

// Where ALSA finds the devices it can play on: the sound devices, and the configuration beside
// the library's own that may name others (a sound server's plugin, a file, a network device).
struct AlsaPlaces {
  std::string root = "/";                      // the system's folders below this one
  std::optional<std::string> config_path;      // $ALSA_CONFIG_PATH
  std::optional<std::string> home;             // $HOME
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
  // This system's, and this process's environment.
  static AlsaPlaces of_system();
};

// False when ALSA can have no device to play on: there is no /dev/snd, and none of the
// configuration files that could name a device elsewhere (~/.asoundrc,
// $XDG_CONFIG_HOME/alsa/asoundrc, /etc/asound.conf, a file in /etc/alsa/conf.d or
// /usr/share/alsa/alsa.conf.d, $ALSA_CONFIG_PATH) is there: a server or a remote session with
// no sound card. The speaker then loads no library and starts no thread.
bool alsa_may_play(const AlsaPlaces& places);

// The ALSA functions the speaker calls, found in the loaded library. Each member has the name
// and the type of the function it points to.
struct AlsaLibrary {
#define ZT_ALSA_FUNCTIONS(X)                 \
  X(snd_lib_error_set_handler)               \
  X(snd_pcm_open)                            \
  X(snd_pcm_close)                           \
  X(snd_pcm_state)                           \
  X(snd_pcm_delay)                           \
  X(snd_pcm_drop)                            \
  X(snd_pcm_prepare)                         \
  X(snd_pcm_recover)                         \
  X(snd_pcm_start)                           \
  X(snd_pcm_wait)                            \
  X(snd_pcm_writei)                          \
  X(snd_pcm_hw_params)                       \
  X(snd_pcm_hw_params_any)                   \
  X(snd_pcm_hw_params_malloc)                \
  X(snd_pcm_hw_params_free)                  \
  X(snd_pcm_hw_params_set_access)            \
  X(snd_pcm_hw_params_set_format)            \
  X(snd_pcm_hw_params_set_channels)          \
  X(snd_pcm_sw_params)                       \
  X(snd_pcm_sw_params_current)               \
  X(snd_pcm_sw_params_malloc)                \
  X(snd_pcm_sw_params_free)                  \
  X(snd_pcm_sw_params_get_boundary)          \
  X(snd_pcm_sw_params_set_avail_min)         \
  X(snd_pcm_sw_params_set_silence_size)      \
  X(snd_pcm_sw_params_set_silence_threshold) \
  X(snd_pcm_sw_params_set_start_threshold)
// These have an older form under the same name; the header declares the current one.
#define ZT_ALSA_CURRENT_FUNCTIONS(X)        \
  X(snd_pcm_hw_params_get_buffer_size)      \
  X(snd_pcm_hw_params_get_period_size)      \
  X(snd_pcm_hw_params_get_rate)             \
  X(snd_pcm_hw_params_set_buffer_time_near) \
  X(snd_pcm_hw_params_set_period_time_near) \
  X(snd_pcm_hw_params_set_rate_near)
// A function name cannot be parenthesized here.
#define ZT_ALSA_MEMBER(name) \
  decltype(&::name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
  ZT_ALSA_FUNCTIONS(ZT_ALSA_MEMBER)
  ZT_ALSA_CURRENT_FUNCTIONS(ZT_ALSA_MEMBER)
#undef ZT_ALSA_MEMBER
};

// Loads libasound and finds its functions, the first time it is called (from any thread); the
// library stays loaded for the rest of the run. Null when the library is not there or lacks a
// function. ALSA's error messages are silenced before anything else is called.
const AlsaLibrary* alsa_library();

}  // namespace zt
