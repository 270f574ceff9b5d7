// SPDX-License-Identifier: MIT
// Fuzz target for the key parser: arbitrary terminal input.
//
// Rules checked:
// - every key is a character (1-255) or one of the special keys of console/keys.h;
// - how the input is cut into reads does not change the keys it gives (except that a LF in a
//   read after the one with the CR is an Enter of its own);
// - after a quiet gap nothing is left half read;
// - an escape sequence (CSI or SS3, well formed, whatever its parameters and final byte) gives
//   at most one key, and the letters after it come through unchanged, whatever came before
//   the gap that preceded it: no letter of a sequence ever becomes a key of its own;
// - a sequence cut by dropping the keys (discard_keys) in its middle is still swallowed whole.
//
// The first input byte chooses how the rest is cut into reads; the rest is both the raw input
// and the material the sequence is built from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/terminal/key_parser.h"
#include "fuzz/fuzz_check.h"

namespace {

using zt::KeyParser;
using zt::fuzz::Choices;
using zt::fuzz::show;
namespace key = zt::key;

bool known_key(int k) {
  if (key::is_character(k)) return true;
  if (k >= key::kF1 && k <= key::kF10) return true;
  switch (k) {
    case key::kF11:
    case key::kF12:
    case key::kHome:
    case key::kUp:
    case key::kPgUp:
    case key::kLeft:
    case key::kRight:
    case key::kEnd:
    case key::kDown:
    case key::kPgDn:
    case key::kInsert:
    case key::kDelete:
      return true;
    default:
      return false;
  }
}

std::string show_keys(const std::vector<int>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += ' ';
    out += std::to_string(keys[i]);
  }
  return out + "]";
}

void drain(KeyParser& p, std::vector<int>& out) {
  while (const auto k = p.take()) out.push_back(*k);
  ZT_FUZZ_CHECK(!p.has_key(), "has_key() after take() gave nothing");
}

// Feeds `bytes` in reads whose lengths come from `cut` (1 to 8 bytes each), taking the keys
// after every read. A CR and the LF right after it stay in one read: a terminal sends the two
// together for one Enter, and a LF that comes in a later read is a key of its own.
std::vector<int> feed_in_pieces(KeyParser& p, std::string_view bytes, std::uint8_t cut) {
  std::vector<int> keys;
  std::uint32_t state = cut * 2654435761u + 1;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    state = state * 1103515245u + 12345u;
    std::size_t n = 1 + (state >> 16) % 8;
    while (pos + n < bytes.size() && bytes[pos + n - 1] == '\r' && bytes[pos + n] == '\n') ++n;
    p.feed(bytes.substr(pos, n));
    drain(p, keys);
    pos += n;
  }
  return keys;
}

void check_known(const std::vector<int>& keys, std::string_view input) {
  for (int k : keys) {
    ZT_FUZZ_CHECK(known_key(k), show(input) + " gave the key code " + std::to_string(k));
  }
}

// A well-formed escape sequence built from the input: CSI or SS3, parameter bytes,
// intermediate bytes and a final byte.
std::string make_sequence(Choices& c, bool& csi) {
  csi = c.byte() % 4 != 0;
  std::string seq = csi ? "\x1b[" : "\x1bO";
  const std::size_t params = c.byte() % 12;
  for (std::size_t i = 0; i < params; ++i) {
    // SS3 forms carry digits and semicolons only; CSI takes all of 0x30-0x3F.
    const std::uint8_t b = c.byte();
    seq += csi ? static_cast<char>(0x30 + b % 16) : "0123456789;"[b % 11];
  }
  if (csi) {
    // '$' is left out of the intermediates: after digits it ends rxvt's shifted keys.
    const std::size_t inter = c.byte() % 4 == 0 ? 1 + c.byte() % 3 : 0;
    for (std::size_t i = 0; i < inter; ++i) {
      char b = static_cast<char>(0x20 + c.byte() % 16);
      if (b == '$') b = '!';
      seq += b;
    }
  }
  seq += static_cast<char>(0x40 + c.byte() % 63);  // 0x40-0x7E
  // ESC [ [ is the Linux console's prefix of F1-F5: one more byte ends it.
  if (seq == "\x1b[[") seq += static_cast<char>(0x40 + c.byte() % 63);
  return seq;
}

std::string make_letters(Choices& c) {
  static constexpr std::string_view kLetters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string letters;
  const std::size_t n = 1 + c.byte() % 6;
  for (std::size_t i = 0; i < n; ++i) letters += kLetters[c.byte() % kLetters.size()];
  return letters;
}

// The keys must be at most one key of the sequence followed by exactly the letters.
void check_sequence_keys(const std::vector<int>& keys, const std::string& seq,
                         const std::string& letters, bool csi, const std::string& how) {
  const std::string what =
      how + ": " + show(seq) + " then " + show(letters) + " gave " + show_keys(keys);
  ZT_FUZZ_CHECK(keys.size() == letters.size() || keys.size() == letters.size() + 1, what);
  const std::size_t lead = keys.size() - letters.size();
  for (std::size_t i = 0; i < letters.size(); ++i) {
    ZT_FUZZ_CHECK(keys[lead + i] == static_cast<unsigned char>(letters[i]), what);
  }
  // A CSI sequence never stands for a character; SS3 does for the keypad's digits and signs.
  if (lead == 1) ZT_FUZZ_CHECK(known_key(keys[0]) && (!csi || !key::is_character(keys[0])), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t cut = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The raw input, in one read and in pieces.
  KeyParser whole;
  whole.feed(input);
  std::vector<int> keys_whole;
  drain(whole, keys_whole);
  KeyParser pieces;
  const std::vector<int> keys_pieces = feed_in_pieces(pieces, input, cut);
  check_known(keys_whole, input);
  ZT_FUZZ_CHECK(keys_whole == keys_pieces, show(input) + " gave " + show_keys(keys_whole) +
                                               " in one read, " + show_keys(keys_pieces) +
                                               " in pieces");
  ZT_FUZZ_CHECK(whole.incomplete() == pieces.incomplete(),
                show(input) + ": the cut changed incomplete()");

  // The quiet gap ends whatever was half read, in the same way for both.
  whole.flush();
  pieces.flush();
  std::vector<int> tail_whole;
  std::vector<int> tail_pieces;
  drain(whole, tail_whole);
  drain(pieces, tail_pieces);
  check_known(tail_whole, input);
  ZT_FUZZ_CHECK(
      tail_whole == tail_pieces && tail_whole.size() <= 1,
      show(input) + " then a gap gave " + show_keys(tail_whole) + " and " + show_keys(tail_pieces));
  ZT_FUZZ_CHECK(!whole.incomplete() && !pieces.incomplete(),
                show(input) + ": still incomplete after a gap");

  // A sequence after the gap, then letters.
  Choices c(input);
  bool csi = true;
  const std::string seq = make_sequence(c, csi);
  const std::string letters = make_letters(c);
  const std::vector<int> keys_seq = feed_in_pieces(whole, seq + letters, cut);
  check_sequence_keys(keys_seq, seq, letters, csi, "after the input and a gap");

  // The same with the keys dropped in the middle of the sequence (right after its ESC too: an
  // Esc that may begin a sequence stays one when the keys are dropped).
  KeyParser cutoff;
  const std::size_t split = 1 + c.below(seq.size());  // 1 .. seq.size()
  cutoff.feed(std::string_view(seq).substr(0, split));
  cutoff.discard_keys();
  std::vector<int> keys_cut;
  drain(cutoff, keys_cut);
  ZT_FUZZ_CHECK(keys_cut.empty(), "discard_keys() left keys");
  cutoff.feed(std::string_view(seq).substr(split));
  cutoff.feed(letters);
  drain(cutoff, keys_cut);
  check_sequence_keys(keys_cut, seq, letters, csi,
                      "keys dropped after its first " + std::to_string(split) + " bytes");
  return 0;
}
