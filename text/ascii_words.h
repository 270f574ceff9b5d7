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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// What ends a run for first_stop(): a byte below `bound` (1 to 0x7F), a byte that is not
// ASCII, and the bytes `a` and `b`.
struct RunStops {
  unsigned bound = 1;
  unsigned char a = 0;
  unsigned char b = 0;
};

// Whether byte `c` ends a run.
constexpr bool stops_run(char c, const RunStops& s) {
  const auto u = static_cast<unsigned char>(c);
  return u < s.bound || u >= 0x80 || u == s.a || u == s.b;
}

// Where the first byte of `text` from `from` on lies that ends a run; text.size() when none does.
// Sixteen bytes at a time where the machine has SSE2, eight elsewhere.
inline std::size_t first_stop(std::string_view text, std::size_t from, const RunStops& s) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = from;
  // A text that does not end on a whole block ends on a last block that overlaps the one before,
  // whose bytes stopped nothing; one that began before `from` would take bytes not asked about.
#if defined(__SSE2__)
  // A signed compare takes the bytes 0x80 and above (negative) as below the bound too.
  const __m128i below = _mm_set1_epi8(static_cast<char>(s.bound));
  const __m128i va = _mm_set1_epi8(static_cast<char>(s.a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(s.b));
  auto block = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i hit = _mm_or_si128(_mm_cmplt_epi8(v, below),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  };
  for (; i + 16 <= n; i += 16) {
    if (const unsigned bits = block(i); bits != 0)
      return i + static_cast<std::size_t>(std::countr_zero(bits));
  }
  if (i < n && n - from >= 16) {
    const unsigned bits = block(n - 16);
    return bits != 0 ? n - 16 + static_cast<std::size_t>(std::countr_zero(bits)) : n;
  }
#endif
  auto word = [&](std::size_t at) {
    const std::uint64_t w = load8(p + at);
    return below_mask(w, s.bound) | has_high(w) | byte_mask(w, s.a) | byte_mask(w, s.b);
  };
  for (; i + 8 <= n; i += 8) {
    if (const std::uint64_t marked = word(i); marked != 0) return i + first_marked(marked);
  }
  if (i < n && n - from >= 8) {
    const std::uint64_t marked = word(n - 8);
    return marked != 0 ? n - 8 + first_marked(marked) : n;
  }
  while (i < n && !stops_run(p[i], s)) ++i;
  return i;
}

// How many bytes from the start of `text` are printable ASCII (0x20 to 0x7E).
inline std::size_t printable_run(std::string_view text) {
  return first_stop(text, 0, RunStops{0x20, 0x7F, 0x7F});
}

}  // namespace zt::ascii
