// SPDX-License-Identifier: MIT
// Outside text made safe to print on a terminal.
#include "text/visible.h"

#include <cstdint>

#include "text/utf8.h"

namespace zt {
namespace {

// Characters that are no controls but change how a terminal shows the text around them, or
// show nothing at all.
bool invisible_format(char32_t cp) {
  return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x206F) || cp == 0x061C || cp == 0xFEFF;
}

void append_hex(std::string& out, std::uint32_t value, const char* lead, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += lead;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xFu];
}

}  // namespace

std::string visible(std::string_view text, LineBreaks breaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char d = decode_utf8(text, at);
    if (!d.valid()) {
      append_hex(out, static_cast<unsigned char>(text[at]), "\\x", 2);
      ++at;
      continue;
    }
    const char32_t cp = d.cp;
    if (cp == '\n' && breaks == LineBreaks::Kept) {
      out += '\n';
    } else if (cp == 0x1B) {
      out += "\\e";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp < 0x20 || cp == 0x7F) {
      append_hex(out, cp, "\\x", 2);
    } else if ((cp >= 0x80 && cp < 0xA0) || invisible_format(cp)) {
      append_hex(out, cp, "\\u", 4);
    } else {
      out.append(text.substr(at, d.size));
    }
    at += d.size;
  }
  return out;
}

std::string hex_byte(std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}

}  // namespace zt
