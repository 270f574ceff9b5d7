// SPDX-License-Identifier: MIT
// The UTF-8 codec.
#include "text/utf8.h"

namespace zt {

// Decoding takes a length from the lead byte, gathers the continuation bits, then rejects values
// that the length or Unicode forbids; encoding goes through encode_utf8() and a small buffer.
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  return 0;
}

Utf8Char decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const auto bad = [lead](Utf8Status why) { return Utf8Char{kBadByte + lead, 1, why}; };
  const std::size_t len = utf8_sequence_length(lead);
  if (len == 1) return {lead, 1, Utf8Status::Valid};
  if (len == 0) return bad(Utf8Status::Stray);
  // The lead byte keeps 7 - len bits of the code point, each continuation byte 6.
  char32_t cp = lead & (0x7FU >> len);
  for (std::size_t k = 1; k < len; ++k) {
    // Checked before the read, so a sequence cut short never indexes past the end.
    if (at + k >= text.size()) return bad(Utf8Status::Truncated);
    const auto b = static_cast<unsigned char>(text[at + k]);
    if (!is_utf8_continuation(b)) return bad(Utf8Status::Truncated);
    cp = (cp << 6) | (b & 0x3FU);
  }
  // The smallest code point that needs this length: C1 BF gathers to 0x7F, below 0x80, so it is
  // overlong.
  const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < least) return bad(Utf8Status::Overlong);
  if (cp > 0x10FFFF) return bad(Utf8Status::OutOfRange);
  if (cp >= 0xD800 && cp <= 0xDFFF) return bad(Utf8Status::Surrogate);
  return {cp, len, Utf8Status::Valid};
}

void append_utf8(std::string& out, char32_t cp) {
  char bytes[4];
  // The returned end less the start gives the bytes written, 1 to 4.
  out.append(bytes, static_cast<std::size_t>(encode_utf8(cp, bytes) - bytes));
}

}  // namespace zt
