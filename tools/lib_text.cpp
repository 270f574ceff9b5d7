// SPDX-License-Identifier: MIT
// Text conversions of the question-library tool.
#include "tools/lib_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <utility>

#include "text/cp437.h"
#include "text/visible.h"

namespace zt::tools {
namespace {

// The character at `i`, moving `i` past it; nothing (and `i` left) for a bad byte.
std::optional<char32_t> next_char(std::string_view s, std::size_t& i) {
  // A character at or above kBadByte marks a failed decode. `i` then stays put, so the caller can
  // still name the offending byte or step over it by itself.
  const Utf8Char u = decode_utf8(s, i);
  if (u.cp >= kBadByte) return std::nullopt;
  i += u.size;
  return u.cp;
}

// The name stands without its "&" and ";".
struct Entity {
  std::string_view name;
  char32_t cp;
};

// The character entities of HTML 4, which cover what quiz databases use.
constexpr Entity kEntities[] = {
    {"quot", 34},     {"amp", 38},      {"apos", 39},      {"lt", 60},        {"gt", 62},
    {"nbsp", 160},    {"iexcl", 161},   {"cent", 162},     {"pound", 163},    {"curren", 164},
    {"yen", 165},     {"brvbar", 166},  {"sect", 167},     {"uml", 168},      {"copy", 169},
    {"ordf", 170},    {"laquo", 171},   {"not", 172},      {"shy", 173},      {"reg", 174},
    {"macr", 175},    {"deg", 176},     {"plusmn", 177},   {"sup2", 178},     {"sup3", 179},
    {"acute", 180},   {"micro", 181},   {"para", 182},     {"middot", 183},   {"cedil", 184},
    {"sup1", 185},    {"ordm", 186},    {"raquo", 187},    {"frac14", 188},   {"frac12", 189},
    {"frac34", 190},  {"iquest", 191},  {"Agrave", 192},   {"Aacute", 193},   {"Acirc", 194},
    {"Atilde", 195},  {"Auml", 196},    {"Aring", 197},    {"AElig", 198},    {"Ccedil", 199},
    {"Egrave", 200},  {"Eacute", 201},  {"Ecirc", 202},    {"Euml", 203},     {"Igrave", 204},
    {"Iacute", 205},  {"Icirc", 206},   {"Iuml", 207},     {"ETH", 208},      {"Ntilde", 209},
    {"Ograve", 210},  {"Oacute", 211},  {"Ocirc", 212},    {"Otilde", 213},   {"Ouml", 214},
    {"times", 215},   {"Oslash", 216},  {"Ugrave", 217},   {"Uacute", 218},   {"Ucirc", 219},
    {"Uuml", 220},    {"Yacute", 221},  {"THORN", 222},    {"szlig", 223},    {"agrave", 224},
    {"aacute", 225},  {"acirc", 226},   {"atilde", 227},   {"auml", 228},     {"aring", 229},
    {"aelig", 230},   {"ccedil", 231},  {"egrave", 232},   {"eacute", 233},   {"ecirc", 234},
    {"euml", 235},    {"igrave", 236},  {"iacute", 237},   {"icirc", 238},    {"iuml", 239},
    {"eth", 240},     {"ntilde", 241},  {"ograve", 242},   {"oacute", 243},   {"ocirc", 244},
    {"otilde", 245},  {"ouml", 246},    {"divide", 247},   {"oslash", 248},   {"ugrave", 249},
    {"uacute", 250},  {"ucirc", 251},   {"uuml", 252},     {"yacute", 253},   {"thorn", 254},
    {"yuml", 255},    {"OElig", 338},   {"oelig", 339},    {"Scaron", 352},   {"scaron", 353},
    {"Yuml", 376},    {"fnof", 402},    {"circ", 710},     {"tilde", 732},    {"Alpha", 913},
    {"Beta", 914},    {"Gamma", 915},   {"Delta", 916},    {"Epsilon", 917},  {"Zeta", 918},
    {"Eta", 919},     {"Theta", 920},   {"Iota", 921},     {"Kappa", 922},    {"Lambda", 923},
    {"Mu", 924},      {"Nu", 925},      {"Xi", 926},       {"Omicron", 927},  {"Pi", 928},
    {"Rho", 929},     {"Sigma", 931},   {"Tau", 932},      {"Upsilon", 933},  {"Phi", 934},
    {"Chi", 935},     {"Psi", 936},     {"Omega", 937},    {"alpha", 945},    {"beta", 946},
    {"gamma", 947},   {"delta", 948},   {"epsilon", 949},  {"zeta", 950},     {"eta", 951},
    {"theta", 952},   {"iota", 953},    {"kappa", 954},    {"lambda", 955},   {"mu", 956},
    {"nu", 957},      {"xi", 958},      {"omicron", 959},  {"pi", 960},       {"rho", 961},
    {"sigmaf", 962},  {"sigma", 963},   {"tau", 964},      {"upsilon", 965},  {"phi", 966},
    {"chi", 967},     {"psi", 968},     {"omega", 969},    {"thetasym", 977}, {"upsih", 978},
    {"piv", 982},     {"ensp", 8194},   {"emsp", 8195},    {"thinsp", 8201},  {"zwnj", 8204},
    {"zwj", 8205},    {"lrm", 8206},    {"rlm", 8207},     {"ndash", 8211},   {"mdash", 8212},
    {"lsquo", 8216},  {"rsquo", 8217},  {"sbquo", 8218},   {"ldquo", 8220},   {"rdquo", 8221},
    {"bdquo", 8222},  {"dagger", 8224}, {"Dagger", 8225},  {"bull", 8226},    {"hellip", 8230},
    {"permil", 8240}, {"prime", 8242},  {"Prime", 8243},   {"lsaquo", 8249},  {"rsaquo", 8250},
    {"oline", 8254},  {"frasl", 8260},  {"euro", 8364},    {"image", 8465},   {"weierp", 8472},
    {"real", 8476},   {"trade", 8482},  {"alefsym", 8501}, {"larr", 8592},    {"uarr", 8593},
    {"rarr", 8594},   {"darr", 8595},   {"harr", 8596},    {"crarr", 8629},   {"lArr", 8656},
    {"uArr", 8657},   {"rArr", 8658},   {"dArr", 8659},    {"hArr", 8660},    {"forall", 8704},
    {"part", 8706},   {"exist", 8707},  {"empty", 8709},   {"nabla", 8711},   {"isin", 8712},
    {"notin", 8713},  {"ni", 8715},     {"prod", 8719},    {"sum", 8721},     {"minus", 8722},
    {"lowast", 8727}, {"radic", 8730},  {"prop", 8733},    {"infin", 8734},   {"ang", 8736},
    {"and", 8743},    {"or", 8744},     {"cap", 8745},     {"cup", 8746},     {"int", 8747},
    {"there4", 8756}, {"sim", 8764},    {"cong", 8773},    {"asymp", 8776},   {"ne", 8800},
    {"equiv", 8801},  {"le", 8804},     {"ge", 8805},      {"sub", 8834},     {"sup", 8835},
    {"nsub", 8836},   {"sube", 8838},   {"supe", 8839},    {"oplus", 8853},   {"otimes", 8855},
    {"perp", 8869},   {"sdot", 8901},   {"lceil", 8968},   {"rceil", 8969},   {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001},   {"rang", 9002},    {"loz", 9674},     {"spades", 9824},
    {"clubs", 9827},  {"hearts", 9829}, {"diams", 9830},
};

std::optional<char32_t> named_entity(std::string_view name) {
  // The match is exact because case tells entities apart: "Agrave" is 192 and "agrave" is 224.
  for (const Entity& e : kEntities) {
    if (e.name == name) return e.cp;
  }
  return std::nullopt;
}

// The character of a reference body ("amp", "#233", "#xE9"), if it names one.
std::optional<char32_t> reference(std::string_view body) {
  // A lone "#" is too short for a number. It falls through to the names, where nothing matches it.
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    // "#xE9" leaves "E9" and "#233" leaves "233"; "#x" leaves nothing and is refused next.
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // Eight digits, leading zeros included, always fit in 32 bits (at most 0xFFFFFFFF in
    // hexadecimal). So `cp` cannot wrap around and come out as some other valid character.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    char32_t cp = 0;
    for (char c : digits) {
      // Stays -1 for a character that is no digit of the base in use, so that "#12a" names nothing
      // while "#x12a" is a number.
      int d = -1;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      if (d < 0) return std::nullopt;
      // "233" goes 2, 23, 233; "E9" goes 14, then 14 * 16 + 9 = 233, the same character.
      cp = cp * (hex ? 16u : 10u) + static_cast<char32_t>(d);
    }
    // NUL, values past the end of Unicode and surrogate halves are refused, as the caller encodes
    // whatever comes back as UTF-8.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
  }
  return named_entity(body);
}

// Characters that would act on a terminal or stay invisible in a message: control characters,
// zero-width characters and direction marks, line and paragraph separators, direction overrides,
// and the byte order mark. describe_char() gives these by number only.
bool unsafe(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

std::string code_point(char32_t cp) {
  char buf[16];
  // The mask keeps 21 bits, so at most six digits are printed and the result always fits in `buf`.
  // Small values are padded to four digits: 0xE9 gives "U+00E9".
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp) & 0x1FFFFFu);
  return buf;
}

}  // namespace

std::string safe_text(std::string_view utf8) {
  return visible(utf8);
}

std::string in_quotes(std::string_view text) {
  // Appended piece by piece: GCC 12 at -O3 warns of an overlapping copy (-Wrestrict, a false
  // positive) inside `"\"" + std::string(...)` once it is inlined.
  std::string out;
  // Room for the text and its two quotes. The text goes in unchanged, so input has to pass through
  // safe_text() or safe_excerpt() before it comes here.
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

std::string safe_excerpt(std::string_view utf8, std::size_t limit) {
  std::size_t at = 0;
  // Counts characters rather than bytes, so the cut never falls inside a valid multi-byte
  // character.
  for (std::size_t chars = 0; at < utf8.size() && chars < limit; ++chars) {
    const std::size_t from = at;
    // next_char() leaves `at` in place on a bad byte. Stepping over that one byte keeps the loop
    // moving and counts it as one character.
    if (!next_char(utf8, at)) at = from + 1;
  }
  // The end was reached within the limit, so a text of exactly `limit` characters gets no
  // ellipsis.
  if (at >= utf8.size()) return safe_text(utf8);
  return safe_text(utf8.substr(0, at)) + "\u2026";
}

std::string safe_parser_message(std::string_view message) {
  static constexpr std::string_view kLastRead = "last read: '";
  const std::size_t open = message.find(kLastRead);
  // The last quote of the message is taken, not the next one, since the quoted input may hold
  // quotes of its own.
  const std::size_t close = message.rfind('\'');
  // When nothing closes the quotation, rfind() finds the opening quote itself. That lies one place
  // before the end of kLastRead, so `close` is too small and the message counts as having no
  // quotation.
  if (open == std::string_view::npos || close == std::string_view::npos ||
      close < open + kLastRead.size()) {
    // Without a quotation to cut, the whole message is limited instead, to 4 * 60 = 240
    // characters.
    return safe_excerpt(message, 4 * kQuotedChars);
  }
  const std::size_t from = open + kLastRead.size();
  // Only the quoted input is shortened. The parser's own words before it, and everything from the
  // closing quote on, are kept in full.
  return safe_text(message.substr(0, from)) + safe_excerpt(message.substr(from, close - from)) +
         safe_text(message.substr(close));
}

void add_listed(std::vector<std::string>& listed, std::size_t& unlisted, std::string message) {
  // The total number of messages is listed.size() + unlisted. The text of one that is only counted
  // is lost.
  if (listed.size() < kListedMessages) {
    listed.push_back(std::move(message));
  } else {
    ++unlisted;
  }
}

// Conversion stops at the first fault, and `text` then holds the characters before it. A caller
// must look at `fault` before it uses `text`.
Cp437Result utf8_to_cp437(std::string_view utf8) {
  Cp437Result out;
  out.text.reserve(utf8.size());
  std::size_t column = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    // Counted before decoding, which makes the column 1-based and right for the fault messages
    // below. In "é" followed by a tab, the tab is at byte offset 2 but in column 2 as the second
    // character.
    ++column;
    const std::size_t at = i;
    const std::optional<char32_t> cp = next_char(utf8, i);
    if (!cp) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned char>(utf8[at]));
      out.fault = TextFault{column, std::string("the byte ") + buf + " is not UTF-8"};
      return out;
    }
    // Tested ahead of the code page lookup, so that a tab or line break is reported as a control
    // character and not as one the code page may lack.
    if (*cp < 0x20 || *cp == 0x7F) {
      out.fault = TextFault{column, "the control character " + describe_char(*cp) +
                                        " cannot be shown (the game shows every byte as a glyph)"};
      return out;
    }
    const std::optional<uint8_t> b = unicode_to_cp437(*cp);
    if (!b) {
      out.fault =
          TextFault{column, "the character " + describe_char(*cp) + " is not in code page 437"};
      return out;
    }
    out.text += static_cast<char>(*b);
  }
  return out;
}

std::size_t utf8_length(std::string_view utf8) {
  // Counts the bytes that are not continuation bytes: "é" is C3 A9 and counts once. Nothing is
  // validated, so in malformed text a stray continuation byte adds nothing here, although
  // safe_excerpt() counts it as a character.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return !is_utf8_continuation(static_cast<unsigned char>(c));
  }));
}

std::string describe_char(char32_t cp) {
  std::string out = code_point(cp);
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so for them, too, the number stands
  // alone.
  if (!unsafe(cp) && !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF) {
    out += " (";
    append_utf8(out, cp);
    out += ")";
  }
  return out;
}

std::string decode_html_entities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      const std::size_t semi = text.find(';', i + 1);
      // The body between "&" and ";" may have up to 11 characters. That covers the longest names
      // in the table ("thetasym", "alefsym") and the longest number taken, "#x" with eight digits.
      // A semicolon further off belongs to ordinary text.
      if (semi != std::string_view::npos && semi - i <= 12) {
        if (const std::optional<char32_t> cp = reference(text.substr(i + 1, semi - i - 1))) {
          append_utf8(out, *cp);
          // Reading goes on after the semicolon, so a replacement is never decoded again:
          // "&amp;lt;" becomes "&lt;" and not "<".
          i = semi + 1;
          continue;
        }
      }
    }
    // An ampersand that begins no reference is copied alone, and the search starts afresh at the
    // next byte. In "& b &lt;" the first ampersand finds the semicolon but names nothing, and the
    // second still gives "<".
    out += text[i++];
  }
  return out;
}

namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 where the charset defines no character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character of a byte 0x80 to 0xFF in a single-byte charset; 0 when it defines none.
char32_t high_char(Charset c, unsigned char b) {
  // `b` must be 0x80 or more, as the Windows-1252 table is indexed from there. decode_charset()
  // handles lower bytes itself.
  switch (c) {
    case Charset::Windows1252:
      // The table serves 0x80 to 0x9F only: 0x80 gives U+20AC. From 0xA0 on, the byte is its own
      // code point, as in ISO-8859-1: 0xE9 gives U+00E9.
      return b < 0xA0 ? kWindows1252High[b - 0x80] : b;
    case Charset::Latin1:
      return b < 0xA0 ? 0 : b;
    case Charset::Latin9:
      // ISO-8859-15 is ISO-8859-1 with these eight positions reassigned; the rest follow the same
      // rule as above.
      switch (b) {
        case 0xA4:
          return 0x20AC;
        case 0xA6:
          return 0x0160;
        case 0xA8:
          return 0x0161;
        case 0xB4:
          return 0x017D;
        case 0xB8:
          return 0x017E;
        case 0xBC:
          return 0x0152;
        case 0xBD:
          return 0x0153;
        case 0xBE:
          return 0x0178;
        default:
          return b < 0xA0 ? 0 : b;
      }
    case Charset::Cp437:
      return cp437_to_unicode(b);
    case Charset::Utf8:
      // UTF-8 has no single-byte meaning for these values, and decode_charset() returns before it
      // would ask.
      break;
  }
  return 0;
}

// Folds ASCII case and drops "-" and "_", so "ISO_8859-1" and "iso-8859-1" both become "iso88591".
// The names in charset_named() must therefore be written in lower case without separators.
std::string lower_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

std::optional<Charset> charset_named(std::string_view name) {
  const std::string n = lower_name(name);
  if (n == "utf8") return Charset::Utf8;
  if (n == "windows1252" || n == "cp1252") return Charset::Windows1252;
  // Whole names are compared, so "iso88591" is not mistaken for the beginning of "iso885915".
  if (n == "iso88591" || n == "latin1") return Charset::Latin1;
  if (n == "iso885915" || n == "latin9") return Charset::Latin9;
  if (n == "cp437" || n == "ibm437" || n == "437") return Charset::Cp437;
  return std::nullopt;
}

std::string_view charset_name(Charset c) {
  switch (c) {
    case Charset::Utf8:
      return "UTF-8";
    case Charset::Windows1252:
      return "Windows-1252";
    case Charset::Latin1:
      return "ISO-8859-1";
    case Charset::Latin9:
      return "ISO-8859-15";
    case Charset::Cp437:
      return "code page 437";
  }
  return "?";
}

CharsetResult decode_charset(std::string_view text, Charset c) {
  CharsetResult out;
  // UTF-8 is passed on unchecked, with no `bad_offset` even when it is malformed. utf8_to_cp437()
  // reports such bytes when a text is converted.
  if (c == Charset::Utf8) {
    out.utf8.assign(text);
    return out;
  }
  // A guess at the growth, since a high byte becomes two or three bytes of UTF-8; the string still
  // grows if there are many.
  out.utf8.reserve(text.size() + text.size() / 4);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.utf8 += static_cast<char>(b);
      continue;
    }
    const char32_t cp = high_char(c, b);
    // Zero can only mean an undefined byte here, because a real NUL byte was copied by the ASCII
    // branch.
    if (cp == 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", b);
      // A 0-based byte offset into the input, unlike the 1-based character column of a TextFault.
      out.bad_offset = i;
      out.what = std::string("the byte ") + buf +
                 (c == Charset::Windows1252
                      ? " is not a character of Windows-1252"
                      : " is a control character in " + std::string(charset_name(c)) +
                            " (if the file is Windows-1252, --encoding windows-1252 reads it)");
      // What was converted so far is dropped, so a failed result never carries half a text.
      out.utf8.clear();
      return out;
    }
    append_utf8(out.utf8, cp);
  }
  return out;
}

}  // namespace zt::tools
