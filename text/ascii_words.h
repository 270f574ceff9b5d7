// SPDX-License-Identifier: MIT
// Tests on eight bytes of text at a time, for the loops that walk millions of texts (an import,
// a check): whether a word of eight bytes holds a byte below a bound, a given byte, or a byte
// that is not ASCII, and ASCII letters made upper case. Each test is exact for the word as a
// whole; which byte it was is found a byte at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zt::ascii {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// The eight bytes at `p`, in memory order whatever the machine.
inline std::uint64_t load8(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  return w;
}

inline void store8(char* p, std::uint64_t w) {
  std::memcpy(p, &w, 8);
}

// Nonzero when a byte of `w` is below `n` (n at most 128).
constexpr std::uint64_t has_below(std::uint64_t w, unsigned n) {
  return (w - kOnes * n) & ~w & kHighs;
}

// Nonzero when a byte of `w` is `b`.
constexpr std::uint64_t has_byte(std::uint64_t w, unsigned char b) {
  return has_below(w ^ (kOnes * b), 1);
}

// The high bit of each byte of `w` that is `b`, and no other bit.
constexpr std::uint64_t byte_mask(std::uint64_t w, unsigned char b) {
  const std::uint64_t t = w ^ (kOnes * b);
  const std::uint64_t nonzero = (((t & ~kHighs) + ~kHighs) | t) & kHighs;
  return ~nonzero & kHighs;
}

// The high bit of each byte of `w` that is below `n` (n at most 128), and no other bit.
constexpr std::uint64_t below_mask(std::uint64_t w, unsigned n) {
  return ~((w | kHighs) - kOnes * n) & ~w & kHighs;
}

// Where the first byte (in memory order) of a word lies whose high bit `mask` has set: 0 to 7.
// `mask` has only high bits, at least one.
inline std::size_t first_marked(std::uint64_t mask) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(mask)) / 8;
  }
}

// Nonzero when a byte of `w` is 0x80 or above: not ASCII.
constexpr std::uint64_t has_high(std::uint64_t w) {
  return w & kHighs;
}

// `w` with the bytes 'a' to 'z' made 'A' to 'Z', every other byte as it was.
constexpr std::uint64_t upper8(std::uint64_t w) {
  const std::uint64_t low7 = w & ~kHighs;
  const std::uint64_t from_a = low7 + kOnes * (0x80 - 'a');      // high bit: low7 >= 'a'
  const std::uint64_t past_z = low7 + kOnes * (0x80 - 'z' - 1);  // high bit: low7 > 'z'
  const std::uint64_t lower = from_a & ~past_z & ~w & kHighs;
  return w ^ (lower >> 2);
}

// How many bytes from the start of `text` are printable ASCII (0x20 to 0x7E).
inline std::size_t printable_run(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n < 8) {
    std::size_t i = 0;
    while (i < n && p[i] >= 0x20 && p[i] < 0x7F) ++i;
    return i;
  }
  // Word by word, the last one ending at the end of the text (overlapping the one before).
  for (std::size_t i = 0;; i += 8) {
    if (i + 8 > n) i = n - 8;
    const std::uint64_t w = load8(p + i);
    const std::uint64_t marked = below_mask(w, 0x20) | has_high(w) | byte_mask(w, 0x7F);
    if (marked != 0) return i + first_marked(marked);
    if (i + 8 == n) return n;
  }
}

}  // namespace zt::ascii
