// SPDX-License-Identifier: MIT
// The one UTF-8 codec of the program: the keys typed in a terminal or a window, and every text
// the question-library tool reads, are decoded here, so that they all agree on what a character
// is and on what is no character at all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zt {

// How the bytes at a position read as UTF-8.
enum class Utf8Status {
  Valid,
  Overlong,    // a longer form than the code point needs (C0 80 for U+0000, E0 80 AF for '/')
  Surrogate,   // U+D800 to U+DFFF, which UTF-8 never encodes
  OutOfRange,  // beyond U+10FFFF (F4 90 80 80 and above, and the lead bytes F5 to F7)
  Truncated,   // a lead byte whose continuation bytes stop early (at the end, or at another byte)
  Stray,       // a continuation byte with no lead byte, or a byte that begins nothing (F8 to FF)
};

// A byte that begins no UTF-8 character decodes as kBadByte plus its value, so that a reader can
// report every such byte where it stands.
inline constexpr char32_t kBadByte = 0x110000;

// The character that begins at a position and its length in bytes. Anything but a valid
// character is a bad byte: kBadByte plus the value of its first byte, one byte long, so that
// decoding goes on at the next byte.
struct Utf8Char {
  char32_t cp = 0;
  std::size_t size = 1;
  Utf8Status status = Utf8Status::Valid;
  bool valid() const { return status == Utf8Status::Valid; }
};

// The bytes of a sequence that begins with `lead`: 1 for ASCII, 2 to 4 for a lead byte (the
// overlong leads C0 and C1 and the out-of-range leads F5 to F7 included, so that their
// continuation bytes are taken with them), 0 for a byte that begins no sequence.
std::size_t utf8_sequence_length(unsigned char lead);

// True for the bytes 80 to BF, which continue a sequence.
constexpr bool is_utf8_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The character that begins at byte `at` of `text` (at < text.size()).
Utf8Char decode_utf8(std::string_view text, std::size_t at);

// Writes the UTF-8 form of a code point (at most U+10FFFF) at `out`, which has room for four
// bytes; returns the end of what it wrote.
inline char* encode_utf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace zt
