// SPDX-License-Identifier: MIT
// The window's fonts read into the 256-glyph table: the VGA's own glyphs from fonts-pc's
// TrueType font, checked against rows written out from the VGA's character generator; the same
// table through a PC Screen Font (both versions, plain and gzip-compressed) and a Unifont .hex
// made here; fonts that cannot serve refused with the reason; files that are no font files
// refused before they are read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/vga/fonts.h"
#include "console/vga/loaders/font_loaders.h"
#include "display/copyright.h"
#include "tests/support/temp_dir.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace zt::vga {
namespace {

constexpr const char* kVgaFont = "/usr/share/fonts/pc/Px_IBM_VGA9.ttf";  // Debian's fonts-pc

Glyph rows(std::initializer_list<int> bytes) {
  Glyph g{};
  std::size_t i = 0;
  for (int b : bytes) g[i++] = static_cast<uint8_t>(b);
  return g;
}

// The VGA's glyphs, a scan line a byte, for letters, digits, smileys and suits, arrows and
// triangles, shades, the single and double line-drawing codes and the blocks.
struct GlyphCase {
  uint8_t code;
  const char* what;
  Glyph want;
};
const GlyphCase kVgaGlyphs[] = {
    {'A', "A", rows({0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0xC6})},
    {'B', "B", rows({0, 0, 0xFC, 0x66, 0x66, 0x66, 0x7C, 0x66, 0x66, 0x66, 0x66, 0xFC})},
    {'a', "a", rows({0, 0, 0, 0, 0, 0x78, 0x0C, 0x7C, 0xCC, 0xCC, 0xCC, 0x76})},
    {'1', "1", rows({0, 0, 0x18, 0x38, 0x78, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x7E})},
    {'2', "2", rows({0, 0, 0x7C, 0xC6, 0x06, 0x0C, 0x18, 0x30, 0x60, 0xC0, 0xC6, 0xFE})},
    {'7', "7", rows({0, 0, 0xFE, 0xC6, 0x06, 0x06, 0x0C, 0x18, 0x30, 0x30, 0x30, 0x30})},
    {0x01, "white smiling face",
     rows({0, 0, 0x7E, 0x81, 0xA5, 0x81, 0x81, 0xBD, 0x99, 0x81, 0x81, 0x7E})},
    {0x02, "black smiling face",
     rows({0, 0, 0x7E, 0xFF, 0xDB, 0xFF, 0xFF, 0xC3, 0xE7, 0xFF, 0xFF, 0x7E})},
    {0x03, "heart", rows({0, 0, 0, 0, 0x6C, 0xFE, 0xFE, 0xFE, 0xFE, 0x7C, 0x38, 0x10})},
    {0x04, "diamond", rows({0, 0, 0, 0, 0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10})},
    {0x0D, "note", rows({0, 0, 0x3F, 0x33, 0x3F, 0x30, 0x30, 0x30, 0x30, 0x70, 0xF0, 0xE0})},
    {0x10, "right-pointing triangle",
     rows({0, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFE, 0xF8, 0xF0, 0xE0, 0xC0, 0x80})},
    {0x11, "left-pointing triangle",
     rows({0, 0x02, 0x06, 0x0E, 0x1E, 0x3E, 0xFE, 0x3E, 0x1E, 0x0E, 0x06, 0x02})},
    {0x18, "up arrow", rows({0, 0, 0x18, 0x3C, 0x7E, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18})},
    {0x19, "down arrow", rows({0, 0, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x7E, 0x3C, 0x18})},
    {0x1A, "right arrow", rows({0, 0, 0, 0, 0, 0x18, 0x0C, 0xFE, 0x0C, 0x18})},
    {0x1B, "left arrow", rows({0, 0, 0, 0, 0, 0x30, 0x60, 0xFE, 0x60, 0x30})},
    {0x1E, "up triangle", rows({0, 0, 0, 0, 0x10, 0x38, 0x38, 0x7C, 0x7C, 0xFE, 0xFE})},
    {0x1F, "down triangle", rows({0, 0, 0, 0, 0xFE, 0xFE, 0x7C, 0x7C, 0x38, 0x38, 0x10})},
    {0xB0, "light shade",
     rows({0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11,
           0x44})},
    {0xB1, "medium shade",
     rows({0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55,
           0xAA})},
    {0xB2, "dark shade",
     rows({0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD,
           0x77})},
    {0xB3, "vertical line",
     rows({0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
           0x18})},
    {0xC4, "horizontal line", rows({0, 0, 0, 0, 0, 0, 0, 0xFF})},
    {0xDA, "down and right",
     rows({0, 0, 0, 0, 0, 0, 0, 0x1F, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18})},
    {0xBF, "down and left",
     rows({0, 0, 0, 0, 0, 0, 0, 0xF8, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18})},
    {0xC0, "up and right", rows({0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x1F})},
    {0xD9, "up and left", rows({0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0xF8})},
    {0xC5, "cross",
     rows({0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0xFF, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
           0x18})},
    {0xCD, "double horizontal", rows({0, 0, 0, 0, 0, 0xFF, 0, 0xFF})},
    {0xBA, "double vertical",
     rows({0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
           0x36})},
    {0xC9, "double down and right",
     rows({0, 0, 0, 0, 0, 0x3F, 0x30, 0x37, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36})},
    {0xBB, "double down and left",
     rows({0, 0, 0, 0, 0, 0xFE, 0x06, 0xF6, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36})},
    {0xC8, "double up and right", rows({0x36, 0x36, 0x36, 0x36, 0x36, 0x37, 0x30, 0x3F})},
    {0xBC, "double up and left", rows({0x36, 0x36, 0x36, 0x36, 0x36, 0xF6, 0x06, 0xFE})},
    {0xDB, "full block",
     rows({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
           0xFF})},
    {0xDC, "lower half",
     rows({0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    {0xDF, "upper half", rows({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    {0xDD, "left half",
     rows({0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0,
           0xF0})},
    {0xDE, "right half",
     rows({0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
           0x0F})},
    {0x00, "NUL: blank", Glyph{}},
    {0x20, "space", Glyph{}},
};

TEST(VgaFont, TheTrueTypeFontGivesTheVgasGlyphs) {
  if (::access(kVgaFont, R_OK) != 0) {
    GTEST_SKIP() << kVgaFont << " is missing (scripts/setup.sh installs fonts-pc)";
  }
  const Result<Font> font = load_font(kVgaFont, run_time_font_decoders());
  ASSERT_TRUE(font.ok()) << font.error();
  for (const GlyphCase& c : kVgaGlyphs) {
    EXPECT_EQ(font->glyphs[c.code], c.want) << c.what << " (code " << int(c.code) << ")";
  }
  // The game loads the copyright sign's halves into codes 11 and 12; they stay as loaded, and
  // the rest of the table is the font's.
  Font game = *font;
  game.load(11, copyright_bitmap(SignHalf::Left, 16));
  game.load(12, copyright_bitmap(SignHalf::Right, 16));
  Glyph left{};
  const auto bits = copyright_bitmap(SignHalf::Left, 16);
  std::copy_n(bits.begin(), std::min<std::size_t>(bits.size(), 16), left.begin());
  EXPECT_EQ(game.glyphs[11], left);
  EXPECT_NE(game.glyphs[11], font->glyphs[11]);
  for (int code = 0; code < 256; ++code) {
    if (code != 11 && code != 12) {
      ASSERT_EQ(game.glyphs[code], font->glyphs[code]) << code;
    }
  }
  // The same table once written for the browser and read back.
  EXPECT_EQ(font_of_glyph_table(glyph_table(*font)), *font);
}

// A font with a glyph of its own for each code (codes 0 and 32 share the blank's code point, so
// they share a glyph too).
Font sample_font() {
  Font f;
  for (int c = 0; c < 256; ++c) {
    for (int r = 0; r < 16; ++r) f.glyphs[c][r] = static_cast<uint8_t>((c * 7 + r * 29) ^ (r << 4));
  }
  f.glyphs[0] = f.glyphs[0x20];
  return f;
}

// The code points of a table of 256 glyphs: glyph i is code i's.
std::vector<char32_t> code_points() {
  std::vector<char32_t> cps;
  cps.reserve(256);
  for (int c = 0; c < 256; ++c) cps.push_back(cp437_to_unicode(static_cast<uint8_t>(c)));
  return cps;
}

void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A PC Screen Font, version 1 (16-bit Unicode table) or 2 (UTF-8 table), of `f`'s glyphs in
// reverse order, so that only the table can put them back in place; `leave_out` gets no entry.
// How psf() writes a font.
struct PsfForm {
  int version = 2;
  char32_t leave_out = 0;
  int height = 16;
};

std::string psf(const Font& f, const PsfForm& form) {
  const auto [version, leave_out, height] = form;
  std::string s;
  if (version == 1) {
    s += "\x36\x04";
    s += '\x02';  // a Unicode table
    s += static_cast<char>(height);
  } else {
    put32(s, 0x864AB572u);
    put32(s, 0);
    put32(s, 32);
    put32(s, 1);
    put32(s, 256);
    put32(s, static_cast<uint32_t>(height));
    put32(s, static_cast<uint32_t>(height));
    put32(s, 8);
  }
  for (int i = 255; i >= 0; --i) {
    for (int r = 0; r < height; ++r) s += static_cast<char>(f.glyphs[i][r]);
  }
  const std::vector<char32_t> cps = code_points();
  for (int i = 255; i >= 0; --i) {
    const char32_t cp = cps[static_cast<std::size_t>(i)];
    if (cp != leave_out && !(i == 0 && cp == 0x20)) {
      if (version == 1) {
        s += static_cast<char>(cp & 0xFF);
        s += static_cast<char>(cp >> 8);
      } else {
        append_utf8(s, cp);
      }
    }
    s += version == 1 ? std::string("\xFF\xFF") : std::string("\xFF");
  }
  return s;
}

std::string hex(const Font& f) {
  std::string s;
  const std::vector<char32_t> cps = code_points();
  for (int i = 1; i < 256; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf,
                  "%04X:", static_cast<unsigned>(cps[static_cast<std::size_t>(i)]));
    s += buf;
    for (int r = 0; r < 16; ++r) {
      std::snprintf(buf, sizeof buf, "%02X", f.glyphs[i][r]);
      s += buf;
    }
    s += '\n';
  }
  return s;
}

std::string gzip(const std::string& raw) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(raw.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(FontFiles, EachFormatGivesTheSameTable) {
  const Font want = sample_font();
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"psf version 1", psf(want, {1})},
      {"psf version 2", psf(want, {2})},
      {"psf version 2, gzip-compressed", gzip(psf(want, {2}))},
      {"Unifont .hex", hex(want)},
      {"Unifont .hex, gzip-compressed", gzip(hex(want))},
  };
  for (const Case& c : cases) {
    const Result<Font> got = read_font(bytes(c.file), run_time_font_decoders());
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
    for (int code = 0; code < 256; ++code) {
      ASSERT_EQ(got->glyphs[code], want.glyphs[code]) << c.what << ", code " << code;
    }
  }
}

TEST(FontFiles, ShortGlyphsAreCentredAndAFontWithoutATableIsInCodeOrder) {
  Font f = sample_font();
  // 14 lines high: centred in the 16, a blank line above and below.
  const Result<Font> short_font = read_psf(bytes(psf(f, {2, 0, 14})));
  ASSERT_TRUE(short_font.ok()) << short_font.error();
  EXPECT_EQ(short_font->glyphs['A'][0], 0);
  EXPECT_EQ(short_font->glyphs['A'][1], f.glyphs['A'][0]);
  EXPECT_EQ(short_font->glyphs['A'][15], 0);
  // No Unicode table: glyph n is code n.
  std::string plain = "\x36\x04";
  plain += '\x00';
  plain += '\x10';
  for (int c = 0; c < 256; ++c) {
    for (int r = 0; r < 16; ++r) plain += static_cast<char>(f.glyphs[c][r]);
  }
  const Result<Font> ordered = read_psf(bytes(plain));
  ASSERT_TRUE(ordered.ok()) << ordered.error();
  EXPECT_EQ(*ordered, f);
}

// A font that lacks a glyph the screens can do without serves where the caller takes that
// (the player's own font), with that glyph blank and named; one that lacks a letter or a line
// never does.
TEST(FontFiles, MissingGlyphsEitherShowBlankOrRefuseTheFont) {
  const Font f = sample_font();
  std::vector<char32_t> missing;
  const Result<Font> lax = read_psf(bytes(psf(f, {2, U'☺'})), &missing);
  ASSERT_TRUE(lax.ok()) << lax.error();
  EXPECT_EQ(missing, std::vector<char32_t>{U'☺'});
  EXPECT_EQ(lax->glyphs[1], Glyph{});
  const Result<Font> strict = read_psf(bytes(psf(f, {2, U'☺'})));
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error(), "it has no glyph for U+263A");
  missing.clear();
  for (char32_t essential : {U'A', U'═', U'█'}) {
    const Result<Font> r = read_psf(bytes(psf(f, {1, essential})), &missing);
    ASSERT_FALSE(r.ok()) << static_cast<unsigned>(essential);
    EXPECT_NE(r.error().find("it has no glyph for U+"), std::string::npos) << r.error();
  }
}

TEST(FontFiles, AFontThatCannotServeIsRefusedWithTheReason) {
  const Font f = sample_font();
  std::string cut = psf(f, {1});
  cut.resize(1000);
  std::string wide = psf(f, {2});
  wide[28] = 12;  // 12 pixels wide
  std::string tall = psf(f, {1});
  tall[3] = 20;
  std::string bad_header = psf(f, {2});
  bad_header[8] = '\x10';  // the glyphs would begin inside the header
  std::string few = "\x36\x04";
  few += '\x00';
  few += '\x10';
  few += std::string(std::size_t{16} * 256, '\x01');
  few.resize(std::size_t{4} + std::size_t{16} * 200);
  struct Case {
    const char* what;
    std::string file;
    const char* error;
  };
  const Case cases[] = {
      {"a psf cut short", cut, "it is cut short"},
      {"glyphs too wide", wide, "its glyphs are 12x16 pixels"},
      {"glyphs too tall", tall, "its glyphs are 8x20 pixels"},
      {"a malformed header", bad_header, "its header is malformed"},
      {"a .hex with a bad line", "0041:00FF\n" + hex(f), "line 1 has a bad bitmap"},
      {"damaged compressed data", std::string("\x1F\x8B\x08\x00garbage", 11),
       "its compressed data is"},
      {"a TrueType header and nothing else", std::string("\x00\x01\x00\x00", 4) + "junk",
       "FreeType cannot read it"},
      {"no font at all", "hello, world\n", "it is not a font the window reads"},
      {"an empty file", "", "it is not a font the window reads"},
  };
  for (const Case& c : cases) {
    const Result<Font> r = read_font(bytes(c.file), run_time_font_decoders());
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.what << ": " << r.error();
  }
}

// Only a regular file of a font's size is read, and none that would block or never end.
TEST(FontFiles, OnlyARegularFileOfBoundedSizeIsRead) {
  testing::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir.path() + "/big.psf";
  {
    std::ofstream out(big, std::ios::binary);
    out << std::string(5000, 'x');
  }
  struct Case {
    std::string path;
    std::size_t limit;
    const char* error;
  };
  const Case cases[] = {
      {"/dev/zero", kMaxFontBytes, "is not a regular file (a device or a pipe, say)"},
      {fifo, kMaxFontBytes, "is not a regular file (a device or a pipe, say)"},
      {dir.path(), kMaxFontBytes, "is a folder, not a font file"},
      {big, 4096, "is larger than a font (5000 bytes; at most 4096)"},
      {dir.path() + "/none.ttf", kMaxFontBytes, "cannot be read (No such file or directory)"},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const Result<std::vector<uint8_t>> r = read_font_file(c.path, c.limit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.path + ": " + c.error);
  }
  const Result<std::vector<uint8_t>> ok = read_font_file(big);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->size(), 5000u);
}

}  // namespace
}  // namespace zt::vga
