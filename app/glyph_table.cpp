// SPDX-License-Identifier: MIT
// zunktriv-glyphs: writes the window's glyph table (256 codes x 16 scan lines, a byte each, bit 7
// the leftmost pixel) read from a font file, so that a build that cannot read font files itself
// (the browser page's) packs the same glyphs as the window shows. Used at build time only.
//
//   zunktriv-glyphs OUT [FONT]   FONT: as the window's --font; none: the VGA font, else Unifont
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "console/terminal/lifecycle.h"
#include "console/vga/fonts.h"
#include "console/vga/loaders/font_loaders.h"
#include "console/window/window_program.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    zt::write_fully(STDERR_FILENO, "Usage: zunktriv-glyphs OUT [FONT]\n");
    return 64;
  }
  const std::string out = argv[1];
  const std::optional<std::string> font_file =
      argc == 3 ? std::optional<std::string>(argv[2]) : std::nullopt;
  const zt::Result<zt::ChosenFont> font =
      zt::choose_window_font(font_file, zt::vga::run_time_font_decoders());
  if (!font) {
    zt::write_fully(STDERR_FILENO, "zunktriv-glyphs: " + font.error() + "\n");
    return 1;
  }
  if (!font->note.empty()) zt::write_fully(STDERR_FILENO, "zunktriv-glyphs: " + font->note + "\n");
  const auto table = zt::vga::glyph_table(font->font);
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool written = fd >= 0;
  for (std::size_t done = 0; written && done < table.size();) {
    const ssize_t n = ::write(fd, table.data() + done, table.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    zt::write_fully(STDERR_FILENO, "zunktriv-glyphs: cannot write " + out + "\n");
    return 1;
  }
  return 0;
}
