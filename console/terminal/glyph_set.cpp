// SPDX-License-Identifier: MIT
// The screen's glyphs for terminals that cannot show all of them. Every glyph of code page 437
// beyond ASCII has a row below: its letter in the DEC line-drawing set, if that set shows it or
// something close, and its stand-ins, tried in order, the last always plain ASCII.
#include "console/terminal/glyph_set.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "text/cp437.h"

namespace zt {
namespace {

struct StandIn {
  char32_t glyph;
  char dec;              // the DEC Special Graphics letter; 0: none
  const char32_t* subs;  // stand-ins, best first; the last is ASCII
};

// Sorted by glyph. The Linux console's stand-ins are the first of `subs` its fonts have.
constexpr StandIn kStandIns[] = {
    {0x00A0, 0, U" "},    {0x00A1, 0, U"!"},   {0x00A2, 0, U"c"},   {0x00A3, '}', U"L"},
    {0x00A5, 0, U"Y"},    {0x00A7, 0, U"S"},   {0x00A9, 0, U"c"},   {0x00AA, 0, U"a"},
    {0x00AB, 0, U"<"},    {0x00AC, 0, U"-"},   {0x00B0, 'f', U"o"}, {0x00B1, 'g', U"+"},
    {0x00B2, 0, U"2"},    {0x00B5, 0, U"u"},   {0x00B6, 0, U"P"},   {0x00B7, '~', U"."},
    {0x00BA, 0, U"o"},    {0x00BB, 0, U">"},   {0x00BC, 0, U"/"},   {0x00BD, 0, U"/"},
    {0x00BF, 0, U"?"},    {0x00C4, 0, U"A"},   {0x00C5, 0, U"A"},   {0x00C6, 0, U"A"},
    {0x00C7, 0, U"C"},    {0x00C9, 0, U"E"},   {0x00D1, 0, U"N"},   {0x00D6, 0, U"O"},
    {0x00DC, 0, U"U"},    {0x00DF, 0, U"s"},   {0x00E0, 0, U"a"},   {0x00E1, 0, U"a"},
    {0x00E2, 0, U"a"},    {0x00E4, 0, U"a"},   {0x00E5, 0, U"a"},   {0x00E6, 0, U"a"},
    {0x00E7, 0, U"c"},    {0x00E8, 0, U"e"},   {0x00E9, 0, U"e"},   {0x00EA, 0, U"e"},
    {0x00EB, 0, U"e"},    {0x00EC, 0, U"i"},   {0x00ED, 0, U"i"},   {0x00EE, 0, U"i"},
    {0x00EF, 0, U"i"},    {0x00F1, 0, U"n"},   {0x00F2, 0, U"o"},   {0x00F3, 0, U"o"},
    {0x00F4, 0, U"o"},    {0x00F6, 0, U"o"},   {0x00F7, 0, U"/"},   {0x00F9, 0, U"u"},
    {0x00FA, 0, U"u"},    {0x00FB, 0, U"u"},   {0x00FC, 0, U"u"},   {0x00FF, 0, U"y"},
    {0x0192, 0, U"f"},    {0x0393, 0, U"G"},   {0x0398, 0, U"O"},   {0x03A3, 0, U"S"},
    {0x03A6, 0, U"F"},    {0x03A9, 0, U"O"},   {0x03B1, 0, U"a"},   {0x03B4, 0, U"d"},
    {0x03B5, 0, U"e"},    {0x03C0, '{', U"n"}, {0x03C3, 0, U"s"},   {0x03C4, 0, U"t"},
    {0x03C6, 0, U"f"},    {0x2022, '~', U"*"}, {0x203C, 0, U"‼!"},  {0x207F, 0, U"n"},
    {0x20A7, 0, U"P"},    {0x2190, 0, U"<"},   {0x2191, 0, U"^"},   {0x2192, 0, U">"},
    {0x2193, 0, U"v"},    {0x2194, 0, U"-"},   {0x2195, 0, U"|"},   {0x21A8, 0, U"|"},
    {0x2219, '~', U"·."}, {0x221A, 0, U"v"},   {0x221E, 0, U"8"},   {0x221F, 'm', U"└L"},
    {0x2229, 0, U"n"},    {0x2248, 0, U"~"},   {0x2261, 0, U"="},   {0x2264, 'y', U"<"},
    {0x2265, 'z', U">"},  {0x2302, 0, U"^"},   {0x2310, 0, U"¬-"},  {0x2320, 0, U"|"},
    {0x2321, 0, U"|"},    {0x2500, 'q', U"-"}, {0x2502, 'x', U"|"}, {0x250C, 'l', U"+"},
    {0x2510, 'k', U"+"},  {0x2514, 'm', U"+"}, {0x2518, 'j', U"+"}, {0x251C, 't', U"+"},
    {0x2524, 'u', U"+"},  {0x252C, 'w', U"+"}, {0x2534, 'v', U"+"}, {0x253C, 'n', U"+"},
    {0x2550, 'q', U"="},  {0x2551, 'x', U"|"}, {0x2552, 'l', U"+"}, {0x2553, 'l', U"+"},
    {0x2554, 'l', U"+"},  {0x2555, 'k', U"+"}, {0x2556, 'k', U"+"}, {0x2557, 'k', U"+"},
    {0x2558, 'm', U"+"},  {0x2559, 'm', U"+"}, {0x255A, 'm', U"+"}, {0x255B, 'j', U"+"},
    {0x255C, 'j', U"+"},  {0x255D, 'j', U"+"}, {0x255E, 't', U"+"}, {0x255F, 't', U"+"},
    {0x2560, 't', U"+"},  {0x2561, 'u', U"+"}, {0x2562, 'u', U"+"}, {0x2563, 'u', U"+"},
    {0x2564, 'w', U"+"},  {0x2565, 'w', U"+"}, {0x2566, 'w', U"+"}, {0x2567, 'v', U"+"},
    {0x2568, 'v', U"+"},  {0x2569, 'v', U"+"}, {0x256A, 'n', U"+"}, {0x256B, 'n', U"+"},
    {0x256C, 'n', U"+"},  {0x2591, 'a', U"#"}, {0x2592, 'a', U"#"}, {0x2593, 'a', U"▒#"},
    {0x25A0, 0, U"#"},    {0x25AC, 0, U"━-"},  {0x25B2, 0, U"^"},   {0x25BA, 0, U"▶>"},
    {0x25BC, 0, U"v"},    {0x25C4, 0, U"◀<"},  {0x25CB, 0, U"o"},   {0x25D8, 0, U"■#"},
    {0x25D9, 0, U"●o"},   {0x263A, 0, U"öo"},  {0x263B, 0, U"öo"},  {0x263C, 0, U"¤*"},
    {0x2640, 0, U"*"},    {0x2642, 0, U"*"},   {0x2660, 0, U"*"},   {0x2663, 0, U"*"},
    {0x2665, 0, U"*"},    {0x2666, '`', U"*"}, {0x266A, 0, U"*"},   {0x266B, 0, U"*"},
};

// The glyphs of code page 437 that some of Debian's Lat15-* or Uni2-* console fonts lack (read
// from the fonts' Unicode tables). Sorted.
constexpr char32_t kLinuxFontsLack[] = {
    0x0393, 0x0398, 0x03A3, 0x03A6, 0x03A9, 0x03B1, 0x03B4, 0x03B5, 0x03C3, 0x03C4, 0x03C6, 0x207F,
    0x2194, 0x2195, 0x21A8, 0x2219, 0x221A, 0x221E, 0x221F, 0x2261, 0x2302, 0x2310, 0x2320, 0x2321,
    0x2580, 0x2584, 0x258C, 0x2590, 0x2593, 0x25AC, 0x25BA, 0x25C4, 0x25CB, 0x25D8, 0x25D9, 0x263A,
    0x263B, 0x263C, 0x2640, 0x2642, 0x2660, 0x2663, 0x2665, 0x266A, 0x266B,
};

static_assert(std::is_sorted(std::begin(kStandIns), std::end(kStandIns),
                             [](const StandIn& a, const StandIn& b) { return a.glyph < b.glyph; }));
static_assert(std::is_sorted(std::begin(kLinuxFontsLack), std::end(kLinuxFontsLack)));

bool is_block(char32_t g) {
  return g == 0x2588 || g == 0x2580 || g == 0x2584 || g == 0x258C || g == 0x2590;
}

bool is_ascii_text(char32_t g) {
  return g >= 0x20 && g < 0x7F;
}

const StandIn* stand_in(char32_t glyph) {
  const auto* end = std::end(kStandIns);
  const auto* it = std::lower_bound(std::begin(kStandIns), end, glyph,
                                    [](const StandIn& s, char32_t g) { return s.glyph < g; });
  return it != end && it->glyph == glyph ? it : nullptr;
}

std::string lower_alnum(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= 'A' && c <= 'Z')
      out += static_cast<char>(c + 32);
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      out += c;
  }
  return out;
}

// The byte `codeset` has for `glyph`, if it has exactly one; 0 otherwise.
uint8_t encode_one(iconv_t cd, char32_t glyph) {
  std::string in;
  append_utf8(in, glyph);
  char out[8];
  char* inp = in.data();
  std::size_t inleft = in.size();
  char* outp = out;
  std::size_t outleft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1)) return 0;
  if (iconv(cd, nullptr, nullptr, &outp, &outleft) == static_cast<std::size_t>(-1)) return 0;
  if (outp - out != 1) return 0;
  return static_cast<uint8_t>(out[0]);
}

}  // namespace

GlyphSet GlyphSet::linux_console() {
  GlyphSet set(true);
  set.base_ = Base::LinuxConsole;
  return set;
}

GlyphSet GlyphSet::eight_bit(const std::string& codeset) {
  GlyphSet set(true);
  set.base_ = Base::EightBit;
  const iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
  if (reinterpret_cast<std::intptr_t>(cd) == -1) return set;  // unknown: plain ASCII
  auto add = [&](char32_t g) {
    const uint8_t b = encode_one(cd, g);
    // ASCII goes as itself anyway; C1 bytes never go.
    if (b >= 0xA0) set.bytes_.emplace_back(g, b);
  };
  for (int b = 0; b < 256; ++b) add(cp437_to_unicode(static_cast<uint8_t>(b)));
  for (const StandIn& s : kStandIns) {
    for (const char32_t* p = s.subs; *p; ++p) add(*p);
  }
  for (char32_t g = 0xA0; g <= 0xFF; ++g) add(g);  // glyph overrides such as ©
  iconv_close(cd);
  std::sort(set.bytes_.begin(), set.bytes_.end());
  set.bytes_.erase(std::unique(set.bytes_.begin(), set.bytes_.end()), set.bytes_.end());
  return set;
}

bool GlyphSet::linux_fonts_have(char32_t glyph) {
  return !std::binary_search(std::begin(kLinuxFontsLack), std::end(kLinuxFontsLack), glyph);
}

uint8_t GlyphSet::byte_for(char32_t glyph) const {
  const auto it =
      std::lower_bound(bytes_.begin(), bytes_.end(), std::pair<char32_t, uint8_t>{glyph, 0});
  return it != bytes_.end() && it->first == glyph ? it->second : 0;
}

GlyphOutput GlyphSet::map(char32_t glyph) const {
  if (is_ascii_text(glyph)) return {GlyphOutput::Kind::Text, glyph};
  switch (base_) {
    case Base::Unicode:
      if (solid_blocks_ && glyph == 0x2588) return {GlyphOutput::Kind::Block, glyph};
      return {GlyphOutput::Kind::Text, glyph};
    case Base::LinuxConsole:
      return map_linux(glyph);
    case Base::EightBit:
      return map_eight_bit(glyph);
  }
  return {};
}

GlyphOutput GlyphSet::map_linux(char32_t glyph) const {
  // Every font has the full block, and draws it without gaps.
  if (is_block(glyph)) return {GlyphOutput::Kind::Block, 0x2588};
  if (linux_fonts_have(glyph)) return {GlyphOutput::Kind::Text, glyph};
  const StandIn* s = stand_in(glyph);
  if (!s) return {GlyphOutput::Kind::Text, U'?'};
  const char32_t* p = s->subs;
  while (p[1] != 0 && !linux_fonts_have(*p)) ++p;
  return {GlyphOutput::Kind::Text, *p};
}

GlyphOutput GlyphSet::map_eight_bit(char32_t glyph) const {
  if (is_block(glyph)) return {GlyphOutput::Kind::Block, 0};
  if (const uint8_t b = byte_for(glyph)) return {GlyphOutput::Kind::Text, b};
  const StandIn* s = stand_in(glyph);
  if (!s) return {GlyphOutput::Kind::Text, U'?'};
  if (s->dec != 0) return {GlyphOutput::Kind::LineDrawing, static_cast<char32_t>(s->dec)};
  for (const char32_t* p = s->subs; *p; ++p) {
    if (is_ascii_text(*p)) return {GlyphOutput::Kind::Text, *p};
    if (const uint8_t b = byte_for(*p)) return {GlyphOutput::Kind::Text, b};
  }
  return {GlyphOutput::Kind::Text, U'?'};
}

bool codeset_is_utf8(std::string_view codeset) {
  return lower_alnum(codeset) == "utf8";
}

bool codeset_is_ascii(std::string_view codeset) {
  const std::string c = lower_alnum(codeset);
  return c.empty() || c == "ansix341968" || c == "ascii" || c == "usascii" || c == "646";
}

namespace {

// The locale name that sets the character set: LC_ALL, else LC_CTYPE, else LANG, the first that
// is set and not empty; empty when none is.
std::string_view ctype_locale_name() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return {};
}

// The codeset part of a locale name ("KOI8-R" of "ru_RU.KOI8-R@euro"); empty when it has none.
std::string_view codeset_in_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  name.remove_prefix(dot + 1);
  return name.substr(0, name.find('@'));
}

}  // namespace

std::string locale_codeset() {
  const std::string_view named = codeset_in_name(ctype_locale_name());
  // A locale named UTF-8 is UTF-8, installed or not, so it is not loaded for that: loading reads
  // the locale archive, and for a name outside it (C.UTF-8) the alias file too, before the
  // terminal can be set up.
  if (codeset_is_utf8(named)) return std::string(named);
  if (const locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    std::string codeset = ::nl_langinfo_l(CODESET, loc);
    ::freelocale(loc);
    return codeset;
  }
  // The locale is not installed here (a name brought along by ssh, say): its name still says
  // what the terminal decodes.
  if (!named.empty()) return std::string(named);
  return "ANSI_X3.4-1968";
}

GlyphSet glyph_set_for(const char* term, std::string_view codeset) {
  if (!codeset_is_utf8(codeset) && !codeset_is_ascii(codeset)) {
    return GlyphSet::eight_bit(std::string(codeset));
  }
  const std::string_view t = term ? term : "";
  if (t == "linux" || t.substr(0, 6) == "linux-") return GlyphSet::linux_console();
  return GlyphSet(true);
}

}  // namespace zt
