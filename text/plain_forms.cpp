// SPDX-License-Identifier: MIT
// The table of plain forms and the fold through it.
#include "text/plain_forms.h"

#include <algorithm>
#include <iterator>

#include "text/utf8.h"

namespace zt {
namespace {

// Sorted by code point, for the binary search of plain_form().
constexpr PlainForm kPlainForms[] = {
    {0x00A6, "|"},     // broken bar
    {0x00A9, "(C)"},   // copyright sign
    {0x00AD, ""},      // soft hyphen
    {0x00AE, "(R)"},   // registered sign
    {0x00B4, "'"},     // acute accent, often typed for an apostrophe
    {0x00BE, "3/4"},   // vulgar fraction three quarters (a half and a quarter are in the set)
    {0x00D7, "x"},     // multiplication sign
    {0x0152, "OE"},    // ligature OE
    {0x0153, "oe"},    // ligature oe
    {0x02C6, "^"},     // modifier letter circumflex accent
    {0x02DC, "~"},     // small tilde
    {0x2002, " "},     // en space
    {0x2003, " "},     // em space
    {0x2007, " "},     // figure space
    {0x2008, " "},     // punctuation space
    {0x2009, " "},     // thin space
    {0x200A, " "},     // hair space
    {0x200B, ""},      // zero-width space
    {0x200C, ""},      // zero-width non-joiner
    {0x200D, ""},      // zero-width joiner
    {0x200E, ""},      // left-to-right mark
    {0x200F, ""},      // right-to-left mark
    {0x2010, "-"},     // hyphen
    {0x2011, "-"},     // non-breaking hyphen
    {0x2012, "-"},     // figure dash
    {0x2013, "-"},     // en dash
    {0x2014, "-"},     // em dash
    {0x2015, "-"},     // horizontal bar
    {0x2018, "'"},     // left single quotation mark
    {0x2019, "'"},     // right single quotation mark, the typographic apostrophe
    {0x201A, "'"},     // single low-9 quotation mark
    {0x201B, "'"},     // single high-reversed-9 quotation mark
    {0x201C, "\""},    // left double quotation mark
    {0x201D, "\""},    // right double quotation mark
    {0x201E, "\""},    // double low-9 quotation mark
    {0x201F, "\""},    // double high-reversed-9 quotation mark
    {0x2026, "..."},   // horizontal ellipsis
    {0x202F, " "},     // narrow no-break space
    {0x2032, "'"},     // prime
    {0x2033, "\""},    // double prime
    {0x2039, "'"},     // single left-pointing angle quotation mark
    {0x203A, "'"},     // single right-pointing angle quotation mark
    {0x2044, "/"},     // fraction slash
    {0x2060, ""},      // word joiner
    {0x20AC, "EUR"},   // euro sign
    {0x2116, "No."},   // numero sign
    {0x2122, "(TM)"},  // trade mark sign
    {0x2212, "-"},     // minus sign
    {0xFEFF, ""},      // byte order mark, zero-width no-break space
};

}  // namespace

std::span<const PlainForm> plain_forms() {
  return kPlainForms;
}

std::optional<std::string_view> plain_form(char32_t cp) {
  const auto it = std::lower_bound(std::begin(kPlainForms), std::end(kPlainForms), cp,
                                   [](const PlainForm& f, char32_t c) { return f.cp < c; });
  if (it == std::end(kPlainForms) || it->cp != cp) return std::nullopt;
  return it->plain;
}

std::string plain_typography(std::string_view utf8, std::size_t* folded) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t at = i;
    const Utf8Char u = decode_utf8(utf8, i);
    if (!u.valid()) {
      // Left for the conversion to report.
      out += utf8[at];
      i = at + 1;
      continue;
    }
    i += u.size;
    if (const std::optional<std::string_view> plain =
            u.cp < 0xA0 ? std::nullopt : plain_form(u.cp)) {
      out += *plain;
      if (folded != nullptr) ++*folded;
    } else {
      out.append(utf8.substr(at, i - at));
    }
  }
  return out;
}

}  // namespace zt
