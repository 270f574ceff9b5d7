// SPDX-License-Identifier: MIT
// FreeType and zlib, loaded at run time, as font decoders.
#include "console/vga/loaders/font_loaders.h"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "console/signals.h"
#include "text/cp437.h"

namespace zt::vga {
namespace {

// Opens FreeType and zlib with dlopen and uses them to draw outline fonts into text mode cells and
// to unpack gzip data. Each library is a struct of function pointers filled in by name and kept in
// a function-local static, so loading is tried once and its outcome, failure included, stays for
// the life of the process. The outline path goes from code page 437 code to Unicode to a one-bit
// bitmap to the cell; the gzip path grows a buffer piece by piece up to a limit. Both reach their
// caller as the callbacks of a FontDecoders.
template <typename F>
bool find(void* handle, const char* name, F& into) {
  void* p = ::dlsym(handle, name);
  into = reinterpret_cast<F>(p);
  return p != nullptr;
}

// --- FreeType ---

struct FreeType {
// One list makes both the pointer members and their lookups, so a function added here is declared
// and resolved together.
#define ZT_FREETYPE_FUNCTIONS(X) \
  X(FT_Init_FreeType)            \
  X(FT_Done_FreeType)            \
  X(FT_New_Memory_Face)          \
  X(FT_Done_Face)                \
  X(FT_Select_Charmap)           \
  X(FT_Set_Pixel_Sizes)          \
  X(FT_Get_Char_Index)           \
  X(FT_Load_Glyph)
// A function name cannot be parenthesized here.
#define ZT_FREETYPE_MEMBER(name) \
  decltype(&::name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
  ZT_FREETYPE_FUNCTIONS(ZT_FREETYPE_MEMBER)
#undef ZT_FREETYPE_MEMBER
};

// Null when the library or any one of its functions is missing, so callers need no check of single
// pointers. The handle stays open, as the pointers are good only while the library is mapped.
const FreeType* freetype() {
  static const FreeType* const lib = []() -> const FreeType* {
    void* handle = ::dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static FreeType ft;
    bool all = true;
#define ZT_FREETYPE_FIND(name) all = find(handle, #name, ft.name) && all;
    ZT_FREETYPE_FUNCTIONS(ZT_FREETYPE_FIND)
#undef ZT_FREETYPE_FIND
    return all ? &ft : nullptr;
  }();
  return lib;
}

std::string code_point_name(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// A face of a font in memory, with the library it was opened by, both closed at the end.
class Face {
 public:
  // Failure shows only as a null get(). FreeType reads from `bytes` without copying them, so they
  // must outlive the Face.
  Face(const FreeType& ft, std::span<const uint8_t> bytes) : ft_(ft) {
    if (ft_.FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    if (ft_.FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                               &face_) != 0) {
      face_ = nullptr;
    }
  }
  ~Face() {
    // The face goes first: closing the library also frees its faces, and this call would then use
    // a dead one.
    if (face_ != nullptr) ft_.FT_Done_Face(face_);
    if (library_ != nullptr) ft_.FT_Done_FreeType(library_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  FT_Face get() const { return face_; }

 private:
  const FreeType& ft_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

// Copies a rendered one-bit glyph into the cell, its baseline `ascent` rows below the top.
void place_bitmap(const FT_GlyphSlotRec& slot, int ascent, Glyph& glyph) {
  const FT_Bitmap& bm = slot.bitmap;
  // `bitmap_top` counts up from the baseline: with an ascent of 12 and a top of 10, the bitmap
  // starts at row 2 of the cell.
  const int top = ascent - slot.bitmap_top;
  for (unsigned r = 0; r < bm.rows; ++r) {
    const int y = top + static_cast<int>(r);
    if (y < 0 || y >= kCellHeight) continue;
    // `pitch` is the bytes from one row to the next, padding included, so it cannot be worked out
    // from the width.
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
    for (unsigned c = 0; c < bm.width; ++c) {
      const int x = slot.bitmap_left + static_cast<int>(c);
      if (x < 0 || x >= 8) continue;  // the ninth column is the text mode's
      // The leftmost pixel is the highest bit: column 10 is in byte 1 under mask 0x20.
      if ((row[c / 8] & (0x80u >> (c % 8))) != 0) {
        glyph[static_cast<std::size_t>(y)] =
            static_cast<uint8_t>(glyph[static_cast<std::size_t>(y)] | (0x80u >> x));
      }
    }
  }
}

// --- zlib ---

struct Zlib {
  // The inflateInit2 of zlib.h is a macro over this function, so dlsym needs the underscored name,
  // and gunzip passes the version and struct size itself.
  decltype(&::inflateInit2_) inflateInit2_ = nullptr;
  decltype(&::inflate) inflate = nullptr;
  decltype(&::inflateEnd) inflateEnd = nullptr;
  decltype(&::zlibVersion) zlibVersion = nullptr;
};

const Zlib* zlib() {
  static const Zlib* const lib = []() -> const Zlib* {
    void* handle = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static Zlib z;
    bool all = find(handle, "inflateInit2_", z.inflateInit2_);
    all = find(handle, "inflate", z.inflate) && all;
    all = find(handle, "inflateEnd", z.inflateEnd) && all;
    all = find(handle, "zlibVersion", z.zlibVersion) && all;
    return all ? &z : nullptr;
  }();
  return lib;
}

Result<std::vector<uint8_t>> gunzip(std::span<const uint8_t> gz, std::size_t limit) {
  const Zlib* z = zlib();
  if (z == nullptr) return Error{"it is compressed, and the zlib library (zlib1g) is missing"};
  // Zeroed, so that the null allocator fields make zlib use its own.
  z_stream stream{};
  // 16 + 15: a gzip header, the largest window.
  if (z->inflateInit2_(&stream, 16 + MAX_WBITS, z->zlibVersion(),
                       static_cast<int>(sizeof(z_stream))) != Z_OK) {
    return Error{"it is compressed, and zlib cannot start"};
  }
  // Declared after the successful start, so every return below frees zlib's state.
  struct End {
    const Zlib* z;
    z_stream* s;
    ~End() { z->inflateEnd(s); }
  } end{z, &stream};
  stream.next_in = const_cast<Bytef*>(gz.data());  // zlib's input is not written to
  stream.avail_in = static_cast<uInt>(gz.size());
  std::vector<uint8_t> out;
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  for (;;) {
    if (pending_termination() != 0) return Error{"reading was interrupted"};
    // With a limit of 100000 the pieces are 65536 and 34464 bytes; a stream that has not ended by
    // then stops here.
    if (out.size() >= limit) {
      return Error{"it decompresses to more than " + std::to_string(limit) + " bytes"};
    }
    const std::size_t at = out.size();
    out.resize(at + std::min(kPiece, limit - at));
    stream.next_out = out.data() + at;
    stream.avail_out = static_cast<uInt>(out.size() - at);
    const int rc = z->inflate(&stream, Z_NO_FLUSH);
    // Cuts off what inflate left unfilled, so the next piece follows on directly.
    out.resize(out.size() - stream.avail_out);
    if (rc == Z_STREAM_END) return out;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return Error{"its compressed data is damaged"};
    // Z_BUF_ERROR means no progress was made. With input left, another round brings more room;
    // with none, the stream stopped before its end.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0) return Error{"its compressed data is cut short"};
  }
}

}  // namespace

Result<Font> read_outline_font(std::span<const uint8_t> bytes, std::vector<char32_t>* missing) {
  const FreeType* ft = freetype();
  if (ft == nullptr) {
    return Error{std::string("it is a TrueType or OpenType font, and the FreeType library (") +
                 kFreeTypePackage + ") is missing"};
  }
  const Face face(*ft, bytes);
  FT_Face f = face.get();
  if (f == nullptr) return Error{"FreeType cannot read it"};
  if (ft->FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0) {
    return Error{"it has no Unicode character map"};
  }
  if (ft->FT_Set_Pixel_Sizes(f, 0, kCellHeight) != 0) {
    return Error{"it has no 16-pixel size"};
  }
  // FreeType's metrics are in 64ths of a pixel: 832 is 13 pixels.
  const int ascent = static_cast<int>(f->size->metrics.ascender / 64);
  Font font;
  long width = -1;
  for (int code = 0; code < 256; ++code) {
    const char32_t cp = cp437_to_unicode(static_cast<uint8_t>(code));
    const FT_UInt index = ft->FT_Get_Char_Index(f, cp);
    if (index == 0) {
      // Without a list to report to, every missing glyph is an error; with one, only an essential
      // code is.
      if (missing == nullptr || essential_code(static_cast<uint8_t>(code))) {
        return Error{"it has no glyph for " + code_point_name(cp)};
      }
      if (std::find(missing->begin(), missing->end(), cp) == missing->end()) missing->push_back(cp);
      continue;
    }
    // One bit a pixel, no anti-aliasing: fonts made for exact pixels give their own.
    if (ft->FT_Load_Glyph(f, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) !=
            0 ||
        f->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
      return Error{"FreeType cannot draw its glyph for " + code_point_name(cp)};
    }
    const long advance = f->glyph->advance.x / 64;
    // The first glyph found sets the width that the rest must match; -1 means none yet.
    if (width < 0) width = advance;
    if (advance != width) {
      return Error{"its cells are not of one width (" + code_point_name(cp) + " is " +
                   std::to_string(advance) + " pixels wide, others " + std::to_string(width) +
                   "): the window needs a font of fixed cells"};
    }
    // Starts blank, since place_bitmap only sets bits.
    Glyph glyph{};
    place_bitmap(*f->glyph, ascent, glyph);
    font.glyphs[static_cast<std::size_t>(code)] = glyph;
  }
  if (width > kCellWidth) {
    return Error{"its cells are " + std::to_string(width) +
                 " pixels wide at 16 pixels high; the text mode's are 9x16 (a font made for "
                 "8x16 or 9x16 cells serves)"};
  }
  return font;
}

FontDecoders run_time_font_decoders() {
  FontDecoders d;
  // Storing the functions loads nothing; each opens its library when first called.
  d.gunzip = gunzip;
  d.outline = read_outline_font;
  return d;
}

}  // namespace zt::vga
