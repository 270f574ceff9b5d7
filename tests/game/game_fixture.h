// SPDX-License-Identifier: MIT
// Helpers for the game's component tests: a temporary question file, a terminal whose keys
// arrive at given times (so that type-ahead can be dropped), and a whole game on the headless
// console.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/colour.h"
#include "console/testing/headless.h"
#include "game/session.h"
#include "questions/dbf.h"
#include "questions/question_file.h"
#include "questions/question_schema.h"
#include "tests/support/temp_dir.h"

namespace zt::testing {

inline uint8_t attr(std::string_view pair) {
  return parse_pair(pair).attribute();
}

struct Question {
  std::string question;
  std::string a, b, c, d;
  std::string correct = "A";
  std::string category = "1";
  std::string viewed = "N";
};

// Writes a question file with these records; locked (byte 0 = 0xFD) as between sessions.
inline void write_question_file(const std::string& path, const std::vector<Question>& questions,
                                bool locked = true) {
  Result<dbf::Table> t = dbf::Table::create(path, question_schema());
  ASSERT_TRUE(t.ok()) << t.error();
  for (const Question& q : questions) {
    const Status st = t->append({q.question, q.a, q.b, q.c, q.d, q.correct, q.category, q.viewed});
    ASSERT_TRUE(st.ok()) << st.error();
  }
  ASSERT_TRUE(t->close().ok());
  if (locked) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    f.put(static_cast<char>(QuestionFile::kLockValue));
  }
}

inline std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline int first_byte(const std::string& path) {
  const std::string bytes = file_bytes(path);
  return bytes.empty() ? -1 : static_cast<uint8_t>(bytes[0]);
}

// The VIEWED marks of the file, one character per record (the file may be locked).
inline std::string viewed_marks(const std::string& path) {
  std::string copy = path + ".copy";
  {
    std::string bytes = file_bytes(path);
    bytes[0] = static_cast<char>(dbf::kVersion);
    std::ofstream(copy, std::ios::binary) << bytes;
  }
  std::string marks;
  {
    Result<dbf::Table> t = dbf::Table::open(copy, {}, dbf::Access::ReadOnly);
    if (!t.ok()) return "(" + t.error() + ")";
    (void)t->visit([&] { marks += std::string(*t->field("VIEWED")); });
  }
  std::remove(copy.c_str());
  return marks;
}

// A key the player presses, or a termination request.
struct Key {
  int code;
  // How long after the previous key was read this one is pressed; a key without it is pressed
  // when the program waits for it.
  std::optional<Millis> after = std::nullopt;
};

// The code that stands for a termination request (a signal) instead of a key.
inline constexpr int kSignalKey = -1000;

// A terminal for whole games: keys come from a script; a key given a delay is pressed that long
// after the previous one was read, so a clear of the type-ahead buffer after that moment drops
// it; a scripted signal raises a termination request while the program waits for a key. Every
// frame presented and the screen at every blocking key wait are kept.
class ScriptTerminal final : public Terminal {
 public:
  explicit ScriptTerminal(FakeClock& clock) : clock_(clock), inner_(clock) {}

  void keys(std::initializer_list<int> codes) {
    for (int k : codes) script_.push_back(Key{k});
  }
  // A key pressed `after` the previous key was read (while the program is busy, say).
  void key_after(int code, Millis after) { script_.push_back(Key{code, after}); }
  void signal(int signo) { script_.push_back(Key{kSignalKey - signo}); }
  std::size_t keys_left() const { return script_.size(); }

  void present(const Frame& frame) override {
    inner_.present(frame);
    frames_.push_back(inner_.text());
  }
  std::optional<int> read_key(std::optional<Millis> timeout) override {
    if (!timeout) {
      waits_.push_back(inner_.shown());
      wait_texts_.push_back(inner_.text());
    }
    if (std::optional<int> reply = inner_reply()) return reply;
    if (script_.empty()) {
      if (!timeout) throw ScriptExhausted{};
      clock_.advance(*timeout);
      return std::nullopt;
    }
    const Key next = script_.front();
    if (const std::optional<TimePoint> at = pressed_at(); at && *at > clock_.now()) {
      if (timeout) {
        clock_.advance(*timeout);
        return std::nullopt;
      }
      clock_.sleep_until(*at);
    }
    script_.pop_front();
    last_read_ = clock_.now();
    if (next.code <= kSignalKey) {
      request_termination(kSignalKey - next.code);
      return std::nullopt;
    }
    return next.code;
  }
  void discard_input() override {
    inner_.discard_input();
    ++discards_;
    // Keys pressed by now are in the type-ahead buffer and go; keys pressed later stay.
    for (;;) {
      const std::optional<TimePoint> at = pressed_at();
      if (!at || *at > clock_.now()) break;
      script_.pop_front();
    }
  }
  bool is_terminal() const override { return inner_.is_terminal(); }
  void write_raw(std::string_view bytes) override { inner_.write_raw(bytes); }
  void bell() override { inner_.bell(); }
  bool input_within(Millis timeout) override {
    // Only the probe reply counts here: the scripted keys are pressed later.
    return inner_.input_within(timeout);
  }
  bool glyphs_loadable() const override { return inner_.glyphs_loadable(); }
  void reset_mode() override { inner_.reset_mode(); }

  HeadlessTerminal& inner() { return inner_; }
  const Screen& shown() const { return inner_.shown(); }
  // The screen as text, the copyright sign's codes with their loaded glyphs.
  std::string text() const { return inner_.text(); }
  const std::vector<Screen>& waits() const { return waits_; }
  const std::vector<std::string>& wait_texts() const { return wait_texts_; }
  const std::vector<std::string>& frames() const { return frames_; }
  int discards() const { return discards_; }

 private:
  // When the next key of the script is pressed; nothing for a key pressed when waited for.
  std::optional<TimePoint> pressed_at() const {
    if (script_.empty() || !script_.front().after) return std::nullopt;
    return last_read_ + *script_.front().after;
  }

  // The headless terminal holds a probe reply until it is discarded.
  std::optional<int> inner_reply() { return inner_.read_key(Millis{0}); }

  FakeClock& clock_;
  HeadlessTerminal inner_;
  std::deque<Key> script_;
  TimePoint last_read_{};
  std::vector<Screen> waits_;
  std::vector<std::string> wait_texts_;
  std::vector<std::string> frames_;
  int discards_ = 0;
};

// A headless console on the script terminal, with a session on a question file in a
// temporary directory.
struct GameRig {
  GameRig() {
    clear_termination();
    session.file_name = file;
  }
  ~GameRig() { clear_termination(); }

  TempDir dir;
  std::string file = dir.file("ZUNKTRIV.dat");
  FakeClock clock;
  RecordingSpeaker speaker{clock};
  ScriptTerminal terminal{clock};
  Console console{terminal, speaker, clock};
  Session session{console};
};

}  // namespace zt::testing
