// Outside text made safe to print on a terminal.
#include "console/visible.h"

#include <cstdint>

namespace zt {
namespace {

// The code point that begins at `at` and its length, or length 0 when the bytes there are not
// the shortest UTF-8 form of a code point (a stray or cut-off byte, a surrogate, an overlong form).
struct Decoded {
  char32_t cp = 0;
  std::size_t size = 0;
};

Decoded decode_at(std::string_view text, std::size_t at) {
  const auto b0 = static_cast<unsigned char>(text[at]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0Fu;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07u;
  } else {
    return {};
  }
  if (at + len > text.size()) return {};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[at + k]);
    if ((b & 0xC0u) != 0x80u) return {};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {};
  return {cp, len};
}

// Characters that are no controls but change how a terminal shows the text around them, or
// show nothing at all.
bool invisible_format(char32_t cp) {
  return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2069) || cp == 0x061C || cp == 0xFEFF;
}

void append_hex(std::string& out, const char* lead, std::uint32_t value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += lead;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xFu];
}

}  // namespace

std::string visible(std::string_view text, LineBreaks breaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_at(text, at);
    if (d.size == 0) {
      append_hex(out, "\\x", static_cast<unsigned char>(text[at]), 2);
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
      append_hex(out, "\\x", cp, 2);
    } else if ((cp >= 0x80 && cp < 0xA0) || invisible_format(cp)) {
      append_hex(out, "\\u", cp, 4);
    } else {
      out.append(text.substr(at, d.size));
    }
    at += d.size;
  }
  return out;
}

}  // namespace zt
