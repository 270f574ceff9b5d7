// SPDX-License-Identifier: MIT
// Turns the bytes a terminal sends into key codes (console/keys.h). Pure: bytes in, keys out;
// the caller tells it when the quiet gap after an Esc has passed.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace zt {

// How long the input must stay quiet after an Esc byte before it counts as the Esc key.
inline constexpr std::chrono::milliseconds kEscGap{40};

class KeyParser {
 public:
  // Takes bytes from the terminal; every key they complete is queued at once.
  void feed(std::string_view bytes);

  // Whether an escape sequence or a UTF-8 character has begun and not ended.
  bool incomplete() const { return state_ != State::Ground; }

  // The quiet gap has passed: a lone Esc becomes the Esc key, any other unfinished sequence is
  // dropped.
  void flush();

  // The next decoded key, if any.
  std::optional<int> take();
  bool has_key() const { return !keys_.empty(); }

  // How many decoded keys are waiting.
  std::size_t key_count() const { return keys_.size(); }

  // Drops the decoded keys but the first `keep`. A sequence half received stays, so that its
  // rest is still swallowed when it comes; an Esc still waiting for the quiet gap stays the
  // start of a sequence too, but if none follows it is dropped rather than becoming the Esc key.
  void discard_keys(std::size_t keep = 0);

 private:
  enum class State {
    Ground,
    Escape,        // after ESC
    EscapeInter,   // ESC followed by intermediate bytes
    Csi,           // ESC [ ...
    Ss3,           // ESC O ...
    LinuxFn,       // ESC [ [ (the Linux console's F1-F5)
    String,        // OSC, DCS, SOS, PM, APC: up to BEL or ESC backslash
    StringEscape,  // an ESC inside a string
    Utf8,          // inside a multi-byte character
  };

  // One method for each state reads a byte in that state. Those that return a bool return true
  // when the byte broke the sequence it came in: it is then read again, in the state the break
  // left the parser in. They are declared inline and used only by feed(), in the parser's own
  // source, so that the compiler takes them into the loop of feed() rather than making a call
  // for every byte.
  void ground_byte(uint8_t b);
  inline bool escape_byte(uint8_t b);
  inline bool escape_inter_byte(uint8_t b);
  inline bool csi_byte(uint8_t b);
  inline bool ss3_byte(uint8_t b);
  inline bool linux_fn_byte(uint8_t b);
  inline void string_byte(uint8_t b);
  inline bool string_escape_byte(uint8_t b);
  inline bool utf8_byte(uint8_t b);
  // Keeps a parameter or intermediate byte of a CSI sequence; one too many marks it overlong.
  inline void add_param(uint8_t b);
  void csi_final(uint8_t final);
  void ss3_final(uint8_t final);
  void emit(int key) { keys_.push_back(key); }

  State state_ = State::Ground;
  std::string params_;  // parameter and intermediate bytes of the sequence being read
  bool overlong_ = false;
  std::array<char, 4> utf8_bytes_{};  // the bytes of the character being read
  std::size_t utf8_have_ = 0;
  std::size_t utf8_need_ = 0;
  bool after_cr_ = false;     // a LF right after a CR, in the same read, is the same Enter
  bool esc_dropped_ = false;  // in the Escape state: the Esc was discarded, so alone it is no key
  std::deque<int> keys_;
};

}  // namespace zt
