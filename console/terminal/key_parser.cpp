// SPDX-License-Identifier: MIT
// The key parser. Escape sequences follow the ECMA-48 shape (ESC, then parameter, intermediate
// and final bytes), so one that is not known is still recognised and swallowed whole up to its
// final byte; none of its bytes ever becomes a letter.
#include "console/terminal/key_parser.h"

#include "console/keys.h"
#include "text/utf8.h"

namespace zt {
namespace {

constexpr std::size_t kMaxParams = 32;

// The key of `CSI n ~` (and rxvt's `CSI n $`, `CSI n ^`, `CSI n @` with modifiers), 0 if none.
int tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return key::kHome;
    case 2:
      return key::kInsert;
    case 3:
      return key::kDelete;
    case 4:
    case 8:
      return key::kEnd;
    case 5:
      return key::kPgUp;
    case 6:
      return key::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return key::function_key(n - 10);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return key::function_key(n - 11);
    case 23:
      return key::kF11;
    case 24:
      return key::kF12;
    default:
      return 0;
  }
}

// The key of a final byte shared by the CSI and SS3 forms (cursor keys, Home, End, F1-F4).
int letter_key(uint8_t final) {
  switch (final) {
    case 'A':
      return key::kUp;
    case 'B':
      return key::kDown;
    case 'C':
      return key::kRight;
    case 'D':
      return key::kLeft;
    case 'H':
      return key::kHome;
    case 'F':
      return key::kEnd;
    case 'P':
      return key::kF1;
    case 'Q':
      return key::function_key(2);
    case 'R':
      return key::function_key(3);
    case 'S':
      return key::function_key(4);
    default:
      return 0;
  }
}

// Splits "n;m" parameters; false when they hold anything but digits and semicolons.
bool parse_params(const std::string& params, int& first, bool& has_first) {
  first = 0;
  has_first = false;
  bool in_first = true;
  for (char c : params) {
    if (c == ';') {
      in_first = false;
    } else if (c >= '0' && c <= '9') {
      if (in_first) {
        has_first = true;
        if (first < 10000) first = first * 10 + (c - '0');
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

void KeyParser::feed(std::string_view bytes) {
  // A terminal that sends CR LF for Enter sends both in one write; a LF read later is a key.
  after_cr_ = false;
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    // A byte that ends a sequence by breaking it is read again, in the state the break left.
    for (bool again = true; again;) {
      switch (state_) {
        case State::Ground:
          ground_byte(b);
          again = false;
          break;
        case State::Escape:
          again = escape_byte(b);
          break;
        case State::EscapeInter:
          again = escape_inter_byte(b);
          break;
        case State::Csi:
          again = csi_byte(b);
          break;
        case State::Ss3:
          again = ss3_byte(b);
          break;
        case State::LinuxFn:
          again = linux_fn_byte(b);
          break;
        case State::String:
          string_byte(b);
          again = false;
          break;
        case State::StringEscape:
          again = string_escape_byte(b);
          break;
        case State::Utf8:
          again = utf8_byte(b);
          break;
      }
    }
  }
}

bool KeyParser::escape_byte(uint8_t b) {
  // An Esc that went with discarded keys is no key of its own, whatever follows it.
  const bool lone_esc = !esc_dropped_;
  esc_dropped_ = false;
  if (b == '[') {
    state_ = State::Csi;
    params_.clear();
    overlong_ = false;
  } else if (b == 'O') {
    state_ = State::Ss3;
    params_.clear();
  } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
    state_ = State::String;
  } else if (b == 0x1B) {
    if (lone_esc) emit(key::kEsc);  // Esc pressed twice: the first one stands alone
  } else if (b >= 0x20 && b <= 0x2F) {
    state_ = State::EscapeInter;
  } else if (b >= 0x30 && b <= 0x7E) {
    state_ = State::Ground;  // Alt with a key, or another two-byte sequence: swallowed
  } else {
    if (lone_esc) emit(key::kEsc);
    state_ = State::Ground;
    return true;
  }
  return false;
}

bool KeyParser::escape_inter_byte(uint8_t b) {
  if (b >= 0x20 && b <= 0x2F) return false;
  if (b >= 0x30 && b <= 0x7E) {
    state_ = State::Ground;
  } else if (b == 0x1B) {
    state_ = State::Escape;
  } else {
    state_ = State::Ground;
    return true;
  }
  return false;
}

bool KeyParser::csi_byte(uint8_t b) {
  if (b == '$' && params_.find_first_not_of("0123456789;") == std::string::npos) {
    csi_final(b);  // rxvt's shifted keys end in '$'
    state_ = State::Ground;
  } else if (b >= 0x20 && b <= 0x3F) {  // parameter and intermediate bytes
    add_param(b);
  } else if (b >= 0x40 && b <= 0x7E) {
    if (b == '[' && params_.empty()) {
      state_ = State::LinuxFn;
    } else {
      if (!overlong_) csi_final(b);
      state_ = State::Ground;
    }
  } else if (b == 0x1B) {
    state_ = State::Escape;  // the broken sequence is dropped
  } else {
    state_ = State::Ground;
    return true;
  }
  return false;
}

bool KeyParser::ss3_byte(uint8_t b) {
  if ((b >= '0' && b <= '9') || b == ';') {
    if (params_.size() < kMaxParams) params_ += static_cast<char>(b);
  } else if (b >= 0x40 && b <= 0x7E) {
    ss3_final(b);
    state_ = State::Ground;
  } else if (b == 0x1B) {
    state_ = State::Escape;
  } else {
    state_ = State::Ground;
    return true;
  }
  return false;
}

bool KeyParser::linux_fn_byte(uint8_t b) {
  if (b >= 'A' && b <= 'E') {
    emit(key::function_key(b - 'A' + 1));
    state_ = State::Ground;
  } else if (b == 0x1B) {
    state_ = State::Escape;
  } else if (b >= 0x20 && b <= 0x7E) {
    state_ = State::Ground;
  } else {
    state_ = State::Ground;
    return true;
  }
  return false;
}

void KeyParser::string_byte(uint8_t b) {
  if (b == 0x07)
    state_ = State::Ground;
  else if (b == 0x1B)
    state_ = State::StringEscape;
}

bool KeyParser::string_escape_byte(uint8_t b) {
  if (b == '\\') {
    state_ = State::Ground;
    return false;
  }
  state_ = State::Escape;  // the string ended with an escape sequence of its own
  return true;
}

bool KeyParser::utf8_byte(uint8_t b) {
  if (!is_utf8_continuation(b)) {
    state_ = State::Ground;  // a broken character is dropped
    return true;
  }
  utf8_bytes_[utf8_have_++] = static_cast<char>(b);
  if (utf8_have_ < utf8_need_) return false;
  state_ = State::Ground;
  // An overlong form, a surrogate or a code point beyond U+10FFFF is dropped.
  const Utf8Char u = decode_utf8(std::string_view(utf8_bytes_.data(), utf8_need_), 0);
  if (!u.valid()) return false;
  if (const std::optional<int> code = key::from_typed_char(u.cp)) emit(*code);
  return false;
}

void KeyParser::add_param(uint8_t b) {
  if (params_.size() < kMaxParams) {
    params_ += static_cast<char>(b);
  } else {
    overlong_ = true;
  }
}

void KeyParser::ground_byte(uint8_t b) {
  const bool after_cr = after_cr_;
  after_cr_ = false;
  if (b == 0x1B) {
    state_ = State::Escape;
  } else if (b == '\r') {
    emit(key::kEnter);
    after_cr_ = true;
  } else if (b == '\n') {
    if (!after_cr) emit(key::kEnter);
  } else if (b == 0x7F || b == 0x08) {
    emit(key::kBackspace);
  } else if (b == 0x00) {
    // Ctrl-Space: no key of the PC has code 0.
  } else if (b < 0x80) {
    emit(b);
  } else if (const std::size_t need = utf8_sequence_length(b); need >= 2) {
    state_ = State::Utf8;
    utf8_bytes_[0] = static_cast<char>(b);
    utf8_have_ = 1;
    utf8_need_ = need;
  }
  // Other bytes of 0x80 and above begin no character and are dropped.
}

void KeyParser::csi_final(uint8_t final) {
  int first = 0;
  bool has_first = false;
  if (!parse_params(params_, first, has_first)) return;  // private or intermediate forms
  if (final == '~' || final == '$' || final == '^' || final == '@') {
    if (has_first) {
      if (const int k = tilde_key(first)) emit(k);
    }
    return;
  }
  // A cursor position report (CSI row;col R) is an answer, not a key.
  if (final == 'R' && !params_.empty()) return;
  if (has_first && first != 1) return;
  if (const int k = letter_key(final)) emit(k);
}

void KeyParser::ss3_final(uint8_t final) {
  if (const int k = letter_key(final)) {
    emit(k);
    return;
  }
  // The keypad in application mode.
  if (final == 'M') {
    emit(key::kEnter);
  } else if (final >= 'p' && final <= 'y') {
    emit('0' + (final - 'p'));
  } else {
    switch (final) {
      case 'j':
        emit('*');
        break;
      case 'k':
        emit('+');
        break;
      case 'l':
        emit(',');
        break;
      case 'm':
        emit('-');
        break;
      case 'n':
        emit('.');
        break;
      case 'o':
        emit('/');
        break;
      case 'X':
        emit('=');
        break;
      default:
        break;
    }
  }
}

void KeyParser::flush() {
  if (state_ == State::Escape && !esc_dropped_) emit(key::kEsc);
  esc_dropped_ = false;
  state_ = State::Ground;
  params_.clear();
  after_cr_ = false;
}

std::optional<int> KeyParser::take() {
  if (keys_.empty()) return std::nullopt;
  const int k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyParser::discard_keys(std::size_t keep) {
  if (keys_.size() > keep) keys_.resize(keep);
  // The Esc may be the first byte of a sequence whose rest is still on its way (a paste cut by
  // the read): forgetting it would turn that rest into letters.
  if (state_ == State::Escape) esc_dropped_ = true;
  after_cr_ = false;
}

}  // namespace zt
