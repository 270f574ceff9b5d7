// SPDX-License-Identifier: MIT
// zt-glyph-table: writes the glyphs of a font (the window's VGA font, read by the window's own
// font readers: FreeType for it) as the table the page packs in: 256 glyphs of 16
// bytes, one byte a scan line from the top, bit 7 the leftmost pixel, in code order. Run by the
// build (console/web/CMakeLists.txt), so that no font data is kept in the source tree.
// Usage: zt-glyph-table FONT OUTPUT
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "console/vga/fonts.h"
#include "console/vga/loaders/font_loaders.h"

namespace {

int run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zt-glyph-table FONT OUTPUT\n");
    return 2;
  }
  const zt::Result<zt::vga::Font> font =
      zt::vga::load_font(argv[1], zt::vga::run_time_font_decoders());
  if (!font) {
    std::fprintf(stderr, "zt-glyph-table: %s\n", font.error().c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  for (const zt::vga::Glyph& glyph : font->glyphs) {
    out.write(reinterpret_cast<const char*>(glyph.data()),
              static_cast<std::streamsize>(glyph.size()));
  }
  out.close();
  if (!out) {
    std::fprintf(stderr, "zt-glyph-table: %s: cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zt-glyph-table: %s\n", e.what());
    return 1;
  }
}
