// SPDX-License-Identifier: MIT
// Plays tones through the real speaker and the console's tone call, the way the game does, for
// the sound tests. Each argument is a tone "HZ:TICKS" (HZ may have a fraction, which the console
// drops) or one of the game's sequences: "notice" (the ANSI driver notice), "right" and "wrong"
// (the answer tones). With --background the device opens on the speaker's helper thread, as in
// the game; otherwise the player waits for it first, so that no tone is cut short.
// On success it prints "tones_ns N": the nanoseconds from the start of the first tone call to the
// end of the last.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/sound/alsa_speaker.h"

namespace {

using zt::Frame;
using zt::Millis;

// The console needs a terminal; the tones do not show anything.
class NoTerminal final : public zt::Terminal {
 public:
  void present(const Frame&) override {}
  std::optional<int> read_key(std::optional<Millis>) override { return std::nullopt; }
  void discard_input() override {}
  bool is_terminal() const override { return false; }
  void write_raw(std::string_view) override {}
  bool input_within(Millis) override { return false; }
  bool glyphs_loadable() const override { return false; }
  void reset_mode() override {}
};

using Tone = std::pair<double, int>;

bool parse(std::string_view arg, std::vector<Tone>& tones) {
  if (arg == "notice") {
    tones.insert(tones.end(), {{320, 2}, {320, 2}, {320, 2}});
  } else if (arg == "right") {
    tones.push_back({523, 1});
  } else if (arg == "wrong") {
    tones.insert(tones.end(), {{164.8, 4}, {130, 1}});
  } else {
    const std::string text(arg);
    const auto colon = text.find(':');
    if (colon == std::string::npos) return false;
    char* end = nullptr;
    const double hz = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + colon) return false;
    const long ticks = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != '\0' || colon + 1 == text.size() || ticks < 0 || ticks > 1000) return false;
    tones.push_back({hz, static_cast<int>(ticks)});
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool background = false;
  std::vector<Tone> tones;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--background") {
      background = true;
    } else if (!parse(arg, tones)) {
      std::fprintf(stderr, "tone_player: not a tone: %s\n", argv[i]);
      return 2;
    }
  }
  zt::SystemClock clock;
  NoTerminal terminal;
  const auto speaker = background ? zt::open_speaker(clock) : zt::open_speaker_waiting(clock);
  zt::Console console(terminal, *speaker, clock);
  const auto start = clock.now();
  for (const auto& [hz, ticks] : tones) console.tone(hz, zt::Ticks{ticks});
  const auto spent = clock.now() - start;
  std::printf("tones_ns %lld\n", static_cast<long long>(spent.count()));
  return 0;
}
