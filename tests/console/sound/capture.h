// SPDX-License-Identifier: MIT
// Capturing what a program plays: an ALSA configuration whose default device writes a WAV file
// (through ALSA's file plugin, with a null device behind it), a runner that starts the program
// with that configuration, and the measurements of the captured sound: where each tone starts,
// how many samples it lasts and its frequency by zero crossings.
//
// Any program that sounds through ALSA's default device can be captured this way: the tone
// player today, the game itself in the end-to-end tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/platform.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace zt::sound_test {

using zt::testing::TempDir;

// A text as an ALSA configuration string, quoted.
inline std::string alsa_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A configuration whose default device writes what is played to `wav_path` as WAV.
inline std::string file_device_config(const std::string& wav_path) {
  return "pcm.!default {\n"
         "  type file\n"
         "  slave.pcm { type null }\n"
         "  file " +
         alsa_quoted(wav_path) +
         "\n"
         "  format \"wav\"\n"
         "}\n";
}

inline void write_text(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

struct Wav {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<int16_t> samples;  // 16-bit files only
};

// Reads a PCM WAV file; no value (and the reason in `why`) when it is not one.
inline std::optional<Wav> read_wav(const std::string& path, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "no file " + path;
    return std::nullopt;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 (static_cast<uint8_t>(bytes[at + 1]) << 8));
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    why = "not a WAV file (" + std::to_string(bytes.size()) + " bytes)";
    return std::nullopt;
  }
  Wav wav;
  bool have_format = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = u32(at + 4);
    const std::size_t body = at + 8;
    if (size > bytes.size() - body) {
      why = "chunk " + id + " runs past the end of the file";
      return std::nullopt;
    }
    if (id == "fmt " && size >= 16) {
      if (u16(body) != 1) {
        why = "not PCM";
        return std::nullopt;
      }
      wav.channels = u16(body + 2);
      wav.rate = static_cast<int>(u32(body + 4));
      wav.bits = u16(body + 14);
      have_format = true;
    } else if (id == "data") {
      if (!have_format || wav.bits != 16) {
        why = "data before the format, or not 16-bit";
        return std::nullopt;
      }
      wav.samples.resize(size / 2);
      for (std::size_t i = 0; i < wav.samples.size(); ++i)
        wav.samples[i] = static_cast<int16_t>(u16(body + 2 * i));
      return wav;
    }
    at = body + size + (size & 1);
  }
  why = "no data chunk";
  return std::nullopt;
}

// One stretch of sound between silences.
struct Sound {
  int64_t start = 0;           // first sample
  int64_t length = 0;          // samples
  int64_t silence_before = 0;  // samples of silence since the sound before (or the start)
  double hz = 0;               // by zero crossings
};

// The sounds in mono samples: runs of sound separated by at least `min_silence` silent samples.
// A sound's frequency comes from its first and last sign changes: n changes span n - 1
// half-cycles, which measures even a one-tick tone to a fraction of a hertz.
inline std::vector<Sound> sounds_in(int rate, const std::vector<int16_t>& s, int64_t min_silence) {
  std::vector<Sound> sounds;
  const auto n = static_cast<int64_t>(s.size());
  int64_t i = 0;
  int64_t last_end = 0;
  while (i < n) {
    while (i < n && s[static_cast<std::size_t>(i)] == 0) ++i;
    if (i == n) break;
    const int64_t start = i;
    int64_t end = i;  // one past the last sample of sound so far
    while (i < n) {
      int64_t j = i;
      while (j < n && s[static_cast<std::size_t>(j)] == 0) ++j;
      if (j > i && (j - i >= min_silence || j == n)) break;
      i = j;
      while (i < n && s[static_cast<std::size_t>(i)] != 0) ++i;
      end = i;
    }
    Sound sound;
    sound.start = start;
    sound.length = end - start;
    sound.silence_before = start - last_end;
    int64_t first_change = -1;
    int64_t last_change = -1;
    int64_t changes = 0;
    bool positive = s[static_cast<std::size_t>(start)] > 0;
    for (int64_t k = start + 1; k < end; ++k) {
      const int16_t v = s[static_cast<std::size_t>(k)];
      if (v == 0 || (v > 0) == positive) continue;
      positive = v > 0;
      if (first_change < 0) first_change = k;
      last_change = k;
      ++changes;
    }
    if (changes >= 2) {
      sound.hz = static_cast<double>(changes - 1) / 2.0 /
                 (static_cast<double>(last_change - first_change) / rate);
    }
    sounds.push_back(sound);
    last_end = end;
    i = end;
  }
  return sounds;
}

// The sounds as text, one line each, with lengths in samples and in clock ticks.
inline std::string describe_sounds(const std::vector<Sound>& sounds, int rate) {
  const double tick_samples = static_cast<double>(rate) * static_cast<double>(kTick.count()) / 1e9;
  std::ostringstream out;
  out.setf(std::ios::fixed);
  for (const Sound& s : sounds) {
    out.precision(2);
    out << "  " << s.hz << " Hz, " << s.length << " samples = ";
    out.precision(3);
    out << static_cast<double>(s.length) / tick_samples << " ticks, after " << s.silence_before
        << " samples of silence\n";
  }
  return out.str();
}

struct Run {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs a program with standard input from /dev/null and the given variables set in its
// environment (replacing any of the same name), and collects its output.
inline Run run_program(const std::vector<std::string>& argv,
                       const std::vector<std::pair<std::string, std::string>>& set_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : set_env)
      replaced = replaced || entry.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : set_env)
    env.push_back(std::string(name).append("=").append(value));
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  argp.reserve(args.size() + 1);
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Run run;
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    run.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    return run;
  }
  // A program that hangs is ended after a minute rather than holding the test for ever.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_fds = 2;
  while (open_fds > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[k]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open_fds;
      }
    }
  }
  for (auto& f : fds) {
    if (f.fd >= 0) ::close(f.fd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// What a program played, captured through the file device.
struct Capture {
  Run run;
  std::optional<Wav> wav;
  std::string why;  // why there is no WAV
};

inline Capture capture_program(const std::vector<std::string>& argv) {
  TempDir dir;
  const std::string config = dir.path() + "/asound.conf";
  const std::string wav_path = dir.path() + "/played.wav";
  write_text(config, file_device_config(wav_path));
  Capture capture;
  capture.run = run_program(argv, {{"ALSA_CONFIG_PATH", config}});
  capture.wav = read_wav(wav_path, capture.why);
  return capture;
}

}  // namespace zt::sound_test
