// SPDX-License-Identifier: MIT
// The choice of the game's sound, and what the bell and the mute do to a whole game: one bell
// per sequence of tones, at the moment the sequence's first tone starts, and the game's timing
// exactly that of the tones (on the fake clock, so the property is exact, not a timed test).
#include "app/sound_choice.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/copyright.h"
#include "game/zunktriv.h"
#include "tests/game/game_fixture.h"

namespace zt {
namespace {

TEST(SoundChoice, FromTheOptionTheVariableOrTheDefault) {
  struct Case {
    std::optional<SoundChoice> option;
    const char* variable;
    SoundChoice want;
    bool warns;
  };
  const Case cases[] = {
      {std::nullopt, nullptr, SoundChoice::Tones, false},
      {std::nullopt, "", SoundChoice::Tones, false},
      {std::nullopt, "bell", SoundChoice::Bell, false},
      {std::nullopt, "Bell", SoundChoice::Bell, false},
      {std::nullopt, "MUTE", SoundChoice::Mute, false},
      {std::nullopt, "tones", SoundChoice::Tones, false},
      {std::nullopt, "loud", SoundChoice::Tones, true},
      {std::nullopt, "bell ", SoundChoice::Tones, true},
      {SoundChoice::Mute, "bell", SoundChoice::Mute, false},
      {SoundChoice::Bell, "mute", SoundChoice::Bell, false},
      {SoundChoice::Bell, "loud", SoundChoice::Bell, false},
  };
  for (const Case& c : cases) {
    std::string warning;
    const std::string what = std::string("variable ") + (c.variable ? c.variable : "(unset)") +
                             ", option " + (c.option ? std::to_string(int(*c.option)) : "none");
    EXPECT_EQ(sound_choice({c.option, c.variable}, &warning), c.want) << what;
    EXPECT_EQ(!warning.empty(), c.warns) << what << ": " << warning;
  }
}

TEST(SoundChoice, RemoteWhenAnySshVariableIsSet) {
  struct Case {
    const char* connection;
    const char* client;
    const char* tty;
    bool remote;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", "", false},
      {"192.0.2.1 50000 192.0.2.2 22", nullptr, nullptr, true},
      {nullptr, "192.0.2.1 50000 22", nullptr, true},
      {nullptr, nullptr, "/dev/pts/3", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remote_terminal(c.connection, c.client, c.tty), c.remote)
        << (c.connection ? c.connection : "-") << " / " << (c.client ? c.client : "-") << " / "
        << (c.tty ? c.tty : "-");
  }
}

// What a whole game did with its sound.
struct Played {
  std::vector<RecordingSpeaker::Tone> tones;  // the recording speaker's only
  std::vector<TimePoint> bells;
  std::vector<TimePoint> waits;  // when the game waited for each key
  TimePoint end;
};

// A terminal that notes when each blocking key wait began.
class TimedTerminal final : public Terminal {
 public:
  explicit TimedTerminal(FakeClock& clock) : clock_(clock), inner_(clock) {}
  testing::ScriptTerminal& script() { return inner_; }
  const std::vector<TimePoint>& waits() const { return waits_; }

  void present(const Frame& frame) override { inner_.present(frame); }
  std::optional<int> read_key(std::optional<Millis> timeout) override {
    if (!timeout) waits_.push_back(clock_.now());
    return inner_.read_key(timeout);
  }
  void discard_input() override { inner_.discard_input(); }
  bool is_terminal() const override { return inner_.is_terminal(); }
  void write_raw(std::string_view bytes) override { inner_.write_raw(bytes); }
  bool input_within(Millis timeout) override { return inner_.input_within(timeout); }
  bool glyphs_loadable() const override { return inner_.glyphs_loadable(); }
  void reset_mode() override { inner_.reset_mode(); }
  void bell() override { inner_.bell(); }

 private:
  FakeClock& clock_;
  testing::ScriptTerminal inner_;
  std::vector<TimePoint> waits_;
};

enum class Run { Record, Bell, Mute };

// Two rounds (right, then wrong), the report, quit; or, without the probe's answer, the notice.
Played play(Run run, bool probe_answered) {
  testing::TempDir dir;
  const std::string file = dir.file("ZUNKTRIV.dat");
  testing::write_question_file(file,
                               {{"Which is red?", "Apple", "Banana", "Cherry", "Date", "C"},
                                {"Which is yellow?", "Apple", "Banana", "Cherry", "Date", "B"}});
  FakeClock clock;
  TimedTerminal terminal(clock);
  terminal.script().inner().answers_probe_ = probe_answered;
  RecordingSpeaker recorder(clock);
  std::unique_ptr<Speaker> chosen;
  if (run != Run::Record) {
    chosen = game_speaker(run == Run::Bell ? SoundChoice::Bell : SoundChoice::Mute, false, clock,
                          terminal);
  }
  Console console(terminal, chosen ? *chosen : recorder, clock);
  Session session(console);
  session.file_name = file;
  // Keys as fast as the game takes them: the sequences are told apart by the key reads, not
  // by time.
  terminal.script().keys({' ', 'c', ' ', 'a', ' ', 27, 'q'});
  if (!probe_answered) terminal.script().keys({' '});
  CopyrightState copyright;
  (void)ZUNKTRIV(session, copyright);
  return Played{recorder.tones, terminal.script().inner().bells(), terminal.waits(), clock.now()};
}

TEST(BellAndMute, OneBellPerSequenceOfTonesAndTheTimingOfTheTones) {
  for (const bool probe : {true, false}) {
    const Played tones = play(Run::Record, probe);
    const Played bell = play(Run::Bell, probe);
    const Played mute = play(Run::Mute, probe);
    const char* what = probe ? "a game" : "the driver's notice";

    // The sequences: the right answer's tone, the wrong answer's two; the notice's three.
    std::vector<std::size_t> sequence_starts;
    if (probe) {
      ASSERT_EQ(tones.tones.size(), 3u) << what;
      EXPECT_EQ(tones.tones[0].hz, 523);
      EXPECT_EQ(tones.tones[1].hz, 164);
      EXPECT_EQ(tones.tones[2].hz, 130);
      sequence_starts = {0, 1};
    } else {
      ASSERT_EQ(tones.tones.size(), 3u) << what;
      sequence_starts = {0};
    }
    ASSERT_EQ(bell.bells.size(), sequence_starts.size()) << what;
    for (std::size_t i = 0; i < sequence_starts.size(); ++i) {
      EXPECT_EQ(bell.bells[i], tones.tones[sequence_starts[i]].start) << what << ", bell " << i;
    }
    EXPECT_TRUE(mute.bells.empty()) << what;
    EXPECT_TRUE(tones.bells.empty()) << what;

    // The same waits at the same moments, and the same end.
    EXPECT_EQ(bell.waits, tones.waits) << what;
    EXPECT_EQ(mute.waits, tones.waits) << what;
    EXPECT_EQ(bell.end, tones.end) << what;
    EXPECT_EQ(mute.end, tones.end) << what;
  }
}

// Silent pauses (below 20 Hz) ring nothing; the first audible tone of the sequence rings.
TEST(BellAndMute, APauseIsNotATone) {
  FakeClock clock;
  HeadlessTerminal terminal(clock);
  BellSpeaker bell(clock, terminal);
  bell.begin_sequence();
  bell.play(10, kTick);
  EXPECT_TRUE(terminal.bells().empty());
  bell.play(440, kTick);
  bell.play(440, kTick);
  ASSERT_EQ(terminal.bells().size(), 1u);
  EXPECT_EQ(terminal.bells()[0], TimePoint{} + kTick);
  EXPECT_EQ(clock.now(), TimePoint{} + 3 * kTick);
  bell.begin_sequence();
  bell.play(440, kTick);
  EXPECT_EQ(terminal.bells().size(), 2u);
}

}  // namespace
}  // namespace zt
