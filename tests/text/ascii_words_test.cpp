// SPDX-License-Identifier: MIT
// The eight-byte word tests against the same tests made a byte at a time: words near every bound
// (bytes just below and at the bound, 0x7F and 0x80, the letters' neighbours) and words at random.
#include "text/ascii_words.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zt {
namespace {

using Word = std::array<unsigned char, 8>;

std::uint64_t word_of(const Word& w) {
  return ascii::load8(reinterpret_cast<const char*>(w.data()));
}

// What each test says, from the bytes one at a time.
struct ByBytes {
  std::uint64_t below_mask = 0;
  std::uint64_t byte_mask = 0;
  bool below = false;
  bool has = false;
  bool high = false;
  std::size_t first_below = 8;
  Word upper{};
};

// A bound that bytes below it are tested against, and a byte that bytes equal to it are.
struct Probe {
  unsigned bound;
  unsigned char byte;
};

ByBytes by_bytes(const Word& w, Probe probe) {
  const unsigned n = probe.bound;
  const unsigned char b = probe.byte;
  ByBytes r;
  Word below{};
  Word same{};
  for (std::size_t i = 0; i < 8; ++i) {
    below[i] = w[i] < n ? 0x80 : 0;
    same[i] = w[i] == b ? 0x80 : 0;
    r.below = r.below || w[i] < n;
    r.has = r.has || w[i] == b;
    r.high = r.high || w[i] >= 0x80;
    if (w[i] < n && r.first_below == 8) r.first_below = i;
    r.upper[i] = w[i] >= 'a' && w[i] <= 'z' ? static_cast<unsigned char>(w[i] - 'a' + 'A') : w[i];
  }
  r.below_mask = word_of(below);
  r.byte_mask = word_of(same);
  return r;
}

void expect_same(const Word& w, Probe probe) {
  const unsigned n = probe.bound;
  const unsigned char b = probe.byte;
  const std::uint64_t x = word_of(w);
  const ByBytes want = by_bytes(w, probe);
  std::string shown;
  for (unsigned char c : w) shown += std::to_string(c) + " ";
  SCOPED_TRACE("word " + shown + "bound " + std::to_string(n) + " byte " + std::to_string(b));
  EXPECT_EQ(ascii::below_mask(x, n), want.below_mask);
  EXPECT_EQ(ascii::byte_mask(x, b), want.byte_mask);
  EXPECT_EQ(ascii::has_below(x, n) != 0, want.below);
  EXPECT_EQ(ascii::has_byte(x, b) != 0, want.has);
  EXPECT_EQ(ascii::has_high(x) != 0, want.high);
  if (want.below) {
    EXPECT_EQ(ascii::first_marked(ascii::below_mask(x, n)), want.first_below);
  }
  EXPECT_EQ(ascii::upper8(x), word_of(want.upper));
}

TEST(AsciiWords, AgreeWithTheSameTestsMadeAByteAtATime) {
  // Bytes at the edges of what the tests tell apart.
  const std::vector<unsigned char> edges = {
      0x00, 0x01, 0x09, 0x0A, 0x0D, 0x0E, 0x1F, 0x20, 0x21, 0x22, 0x2C, 0x3B, 0x40, 0x41, 0x5A,
      0x5B, 0x60, 0x61, 0x7A, 0x7B, 0x7E, 0x7F, 0x80, 0x81, 0xA0, 0xC1, 0xE1, 0xFA, 0xFB, 0xFF};
  const std::vector<unsigned> bounds = {1, 0x0E, 0x20, 0x80};
  const std::vector<unsigned char> bytes = {' ', '"', ',', '\n', 0x00, 0x7F, 0xFF};
  std::mt19937 random(25);
  for (unsigned n : bounds) {
    for (unsigned char b : bytes) {
      // Each edge byte at each place of a word of plain letters, and next to another edge byte.
      for (unsigned char e : edges) {
        for (std::size_t at = 0; at < 8; ++at) {
          Word w = {'q', 'u', 'i', 'z', 'Z', 'u', 'n', 'k'};
          w[at] = e;
          expect_same(w, Probe{n, b});
          w[(at + 1) % 8] = edges[random() % edges.size()];
          expect_same(w, Probe{n, b});
        }
      }
      for (int k = 0; k < 2000; ++k) {
        Word w{};
        for (unsigned char& c : w) {
          c = random() % 2 == 0 ? edges[random() % edges.size()]
                                : static_cast<unsigned char>(random() % 256);
        }
        expect_same(w, Probe{n, b});
      }
    }
  }
}

TEST(AsciiWords, FirstStopFindsTheFirstByteThatEndsARunFromAnyPlace) {
  // Texts of every length up to 40 with at most one stopping byte, placed anywhere, and texts at
  // random; searched from every place, with the bounds and bytes the readers use.
  using Search = ascii::RunStops;
  const std::vector<Search> searches = {
      {'\r' + 1, '"', ','}, {'\r' + 1, '"', '"'}, {'\r' + 1, '"', '\t'}, {0x20, 0x7F, 0x7F}};
  const std::vector<char> stoppers = {'\n',   '\r',   '"',    ',',    '\t', '\x7F',
                                      '\x1F', '\x80', '\xC3', '\xFF', '\0', ' '};
  std::mt19937 random(437);
  auto expect_found = [](const std::string& t, std::size_t from, const Search& s) {
    std::size_t want = from;
    while (want < t.size() && !ascii::stops_run(t[want], s)) ++want;
    EXPECT_EQ(ascii::first_stop(t, from, s), want)
        << "from " << from << " in a text of " << t.size();
  };
  for (const Search& s : searches) {
    for (std::size_t n = 0; n <= 40; ++n) {
      for (std::size_t at = 0; at <= n; ++at) {
        for (char stop : stoppers) {
          std::string t(n, 'q');
          if (at < n) t[at] = stop;
          for (std::size_t from = 0; from <= n; from += 3) expect_found(t, from, s);
        }
      }
    }
    for (int k = 0; k < 3000; ++k) {
      std::string t(random() % 70, 'x');
      for (char& c : t) c = random() % 8 == 0 ? stoppers[random() % stoppers.size()] : 'a';
      expect_found(t, random() % (t.size() + 1), s);
    }
  }
}

TEST(AsciiWords, PrintableRunStopsAtTheFirstByteOutsideSpaceToTilde) {
  struct Case {
    std::string text;
    std::size_t run;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"Who?", 4},
      {"Which number comes right after 5?", 33},
      {std::string("0123456789abcdef") + '\x7F' + "x", 16},
      {"0123456\x1F", 7},
      {"01234567\t", 8},
      {"\xC3\xA9t\xC3\xA9", 0},
      {"caf\xC3\xA9 au lait, and a longer text after it", 3},
      {std::string("ab\0cd", 5), 2},
      {"~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~ ~", 33},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii::printable_run(c.text), c.run) << c.text;
}

}  // namespace
}  // namespace zt
