// SPDX-License-Identifier: MIT
// Glyphs read from font files.
#include "console/vga/fonts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "console/signals.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace zt::vga {
namespace {

// Turns the bytes of a font file into one glyph per character code. load_font reads the file and
// hands the bytes to read_font, which picks a reader by the first bytes: the .hex or PSF reader
// here or the caller's outline decoder, with a gzip file unpacked first and sent through read_font
// again. The .hex reader, and the PSF reader when the font has a Unicode table, work from a map of
// code points to the codes that want them, empty a code list once its glyph is stored, and let
// judge_missing rule on what is left. Failures travel up as Error values.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a run of hex digits; none when a digit is bad or the count is odd.
std::optional<std::vector<uint8_t>> hex_bytes(std::string_view digits) {
  // An empty run passes this test and yields an empty vector, so a line with nothing after its
  // colon is refused later, by glyph_of, for its size.
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_digit(digits[i]);
    const int lo = hex_digit(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

// A 16-pixel row narrowed to 8: each pair of columns gives one pixel, lit when either is.
uint8_t narrow(uint8_t left, uint8_t right) {
  // The leftmost pixel is bit 15, so pair i sits at bits 15-2i and 14-2i. With left 0x40 and right
  // 0x01, wide is 0x4001: pair 0 gives 0x80, pair 7 gives 0x01, and the result is 0x81.
  const unsigned wide = (unsigned{left} << 8) | right;
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if ((wide >> (14 - 2 * i)) & 3u) out = static_cast<uint8_t>(out | (0x80u >> i));
  }
  return out;
}

// The glyph of a .hex line's bitmap: 16 bytes (8 wide) or 32 (16 wide).
std::optional<Glyph> glyph_of(const std::vector<uint8_t>& bytes) {
  Glyph g{};
  if (bytes.size() == 16) {
    std::copy(bytes.begin(), bytes.end(), g.begin());
    return g;
  }
  if (bytes.size() == 32) {
    // A wide bitmap stores its rows one after another, two bytes each, left half first: row 3
    // comes from bytes 6 and 7.
    for (std::size_t r = 0; r < g.size(); ++r) g[r] = narrow(bytes[2 * r], bytes[2 * r + 1]);
    return g;
  }
  return std::nullopt;
}

// Pads to at least four digits, so 0x41 becomes U+0041. Even a full 32-bit value takes eight
// digits, which with the prefix and the terminator fits the 16 bytes.
std::string code_point_name(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// Which codes want each code point (0x00 and 0x20 both show the blank).
std::unordered_map<char32_t, std::vector<uint8_t>> wanted_code_points() {
  std::unordered_map<char32_t, std::vector<uint8_t>> wanted;
  for (int code = 0; code < 256; ++code) {
    // The lists double as progress marks: a reader clears a list when it has stored the glyph, but
    // leaves the key in place, so the map's size stays the number of code points to find.
    wanted[cp437_to_unicode(static_cast<uint8_t>(code))].push_back(static_cast<uint8_t>(code));
  }
  return wanted;
}

// Whether a code point still wanted (none found) lets the font serve: not when a code that
// needs it is essential, nor when the caller takes only complete fonts (`missing` null). The
// code points left are added to `missing`, their codes blank.
std::optional<Error> judge_missing(const std::unordered_map<char32_t, std::vector<uint8_t>>& wanted,
                                   std::vector<char32_t>* missing) {
  std::vector<char32_t> left;
  std::optional<char32_t> fatal;
  for (const auto& [cp, codes] : wanted) {
    if (codes.empty()) continue;
    left.push_back(cp);
    // One essential code is enough to make its code point essential: the blank is wanted by 0x00,
    // which is not essential, and by 0x20, which is.
    const bool essential =
        missing == nullptr ||
        std::any_of(codes.begin(), codes.end(), [](uint8_t c) { return essential_code(c); });
    // The map has no fixed order, so the lowest code point is reported to keep the message the
    // same from run to run.
    if (essential && (!fatal || cp < *fatal)) fatal = cp;
  }
  // Returning before the insert leaves the caller's list untouched when the font is refused.
  if (fatal) return Error{"it has no glyph for " + code_point_name(*fatal)};
  if (missing != nullptr) {
    std::sort(left.begin(), left.end());
    missing->insert(missing->end(), left.begin(), left.end());
  }
  return std::nullopt;
}

// The caller must have checked that four bytes exist from `at` on. Each byte is widened before its
// shift, since a plain uint8_t would become a signed int and a high byte shifted by 24 could
// overflow it.
uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}

// The glyphs of a PC Screen Font and its Unicode table, as the two versions lay them out.
struct PsfLayout {
  std::size_t glyphs_at = 0;
  std::size_t count = 0;
  std::size_t glyph_bytes = 0;
  std::size_t height = 0;
  std::size_t width = 8;
  bool has_table = false;
  bool utf8_table = false;  // version 2: UTF-8; version 1: 16-bit little-endian code points
};

// Reads either header and establishes what psf_table and psf_glyph rely on without checking again:
// sizes that fit a cell, at least one glyph, and a glyph block that lies wholly inside the bytes.
Result<PsfLayout> psf_layout(std::span<const uint8_t> b) {
  PsfLayout l;
  if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
    const uint8_t mode = b[2];
    l.glyphs_at = 4;
    l.count = (mode & 0x01) != 0 ? 512 : 256;
    l.height = b[3];
    // Version 1 glyphs are 8 pixels wide, one byte a row, so the height is also the size in bytes.
    l.glyph_bytes = l.height;
    l.has_table = (mode & 0x06) != 0;
  } else if (b.size() >= 32 && le32(b, 0) == 0x864AB572u) {
    l.glyphs_at = le32(b, 8);
    l.has_table = (le32(b, 12) & 1u) != 0;
    l.count = le32(b, 16);
    l.glyph_bytes = le32(b, 20);
    l.height = le32(b, 24);
    l.width = le32(b, 28);
    l.utf8_table = true;
    // The offset comes from the file. Unless it is kept within the bytes, the subtraction in the
    // length check below would wrap round to a huge size.
    if (l.glyphs_at < 32 || l.glyphs_at > b.size()) return Error{"its header is malformed"};
  } else {
    return Error{"it is not a PC Screen Font"};
  }
  if (l.width == 0 || l.width > kCellWidth || l.height == 0 || l.height > kCellHeight) {
    return Error{"its glyphs are " + std::to_string(l.width) + "x" + std::to_string(l.height) +
                 " pixels; the text mode's cells are 9x16 (up to 9 wide and 16 high serve)"};
  }
  // Rows are padded to whole bytes: a 9x16 glyph needs 2 bytes a row, 32 in total. As width and
  // height are nonzero here, this also rules out a glyph size of zero before it is used as a
  // divisor.
  if (l.glyph_bytes < l.height * ((l.width + 7) / 8) || l.count == 0 || l.count > 65536) {
    return Error{"its header is malformed"};
  }
  // Dividing avoids multiplying two numbers from the file, which could overflow. A version 1 font
  // of 256 glyphs, 16 high, needs 4 + 4096 bytes: (4100 - 4) / 16 is exactly 256, and one byte
  // fewer gives 255 and fails.
  if ((b.size() - l.glyphs_at) / l.glyph_bytes < l.count) return Error{"it is cut short"};
  return l;
}

// The glyph number each code point has in the font's Unicode table (single code points only;
// sequences are skipped).
std::unordered_map<char32_t, std::size_t> psf_table(std::span<const uint8_t> b,
                                                    const PsfLayout& l) {
  std::unordered_map<char32_t, std::size_t> index;
  // The table follows the last glyph directly and holds one entry per glyph, in glyph order. A
  // table that ends early is no error: the pairs read so far are returned, and the code points it
  // lacks count as missing.
  std::size_t at = l.glyphs_at + l.count * l.glyph_bytes;
  for (std::size_t glyph = 0; glyph < l.count && at < b.size(); ++glyph) {
    bool in_sequence = false;
    while (at < b.size()) {
      char32_t cp = 0;
      if (!l.utf8_table) {
        if (at + 2 > b.size()) return index;
        cp = char32_t{b[at]} | (char32_t{b[at + 1]} << 8);
        at += 2;
        if (cp == 0xFFFF) break;
        if (cp == 0xFFFE) {
          // The flag stays set until the glyph's terminator, because after the first sequence the
          // rest of the entry consists of sequences too. Taking their parts as single characters
          // would map a base letter to an accented glyph.
          in_sequence = true;
          continue;
        }
      } else {
        const uint8_t lead = b[at];
        // The bytes 0xFF and 0xFE never occur in UTF-8, so they can be tested as markers before
        // decoding.
        if (lead == 0xFF) {
          ++at;
          break;
        }
        if (lead == 0xFE) {
          ++at;
          in_sequence = true;
          continue;
        }
        // A character of the table in UTF-8; a byte that begins none is one entry that names no
        // code point.
        const Utf8Char u =
            decode_utf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), at);
        cp = u.cp;
        at += u.size;
      }
      // emplace keeps an existing entry, so when two glyphs claim the same code point the
      // lower-numbered one wins.
      if (!in_sequence) index.emplace(cp, glyph);
    }
  }
  return index;
}

// Needs n below l.count, with a layout accepted by psf_layout; no bounds are checked here.
Glyph psf_glyph(std::span<const uint8_t> b, const PsfLayout& l, std::size_t n) {
  Glyph g{};
  const std::size_t row_bytes = (l.width + 7) / 8;
  const std::size_t top = (kCellHeight - l.height) / 2;
  const std::size_t at = l.glyphs_at + n * l.glyph_bytes;
  // Clears padding bits to the right of a narrow glyph: width 6 gives 0xFC. For width 9 only the
  // first byte of each two-byte row is read, which drops the ninth column.
  const auto mask = static_cast<uint8_t>(l.width >= 8 ? 0xFF : 0xFF << (8 - l.width));
  for (std::size_t r = 0; r < l.height; ++r) g[top + r] = b[at + r * row_bytes] & mask;
  return g;
}

// The length is compared first, so a file shorter than the signature gives false rather than a
// read past its end.
bool starts_with(std::span<const uint8_t> b, std::initializer_list<uint8_t> magic) {
  return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin());
}

// Whether the text begins as a .hex line does: hex digits, then a colon.
bool looks_like_hex(std::span<const uint8_t> b) {
  std::size_t digits = 0;
  // Counting may reach nine, which the return then rejects; the limit also stops a long run of
  // digits from being scanned to its end.
  while (digits < b.size() && digits <= 8 && hex_digit(static_cast<char>(b[digits])) >= 0) {
    ++digits;
  }
  return digits >= 1 && digits <= 8 && digits < b.size() && b[digits] == ':';
}

}  // namespace

// Looks at the leading bytes alone, so a match does not mean the file is well formed; the readers
// check that. The Psf2 bytes are the number 0x864AB572 in little-endian order, as psf_layout reads
// it.
FontFormat font_format(std::span<const uint8_t> b) {
  if (starts_with(b, {0x36, 0x04})) return FontFormat::Psf1;
  if (starts_with(b, {0x72, 0xB5, 0x4A, 0x86})) return FontFormat::Psf2;
  if (starts_with(b, {0x1F, 0x8B})) return FontFormat::Gzip;
  if (starts_with(b, {0x00, 0x01, 0x00, 0x00}) || starts_with(b, {'O', 'T', 'T', 'O'}) ||
      starts_with(b, {'t', 'r', 'u', 'e'}) || starts_with(b, {'t', 't', 'c', 'f'})) {
    return FontFormat::Outline;
  }
  if (looks_like_hex(b)) return FontFormat::UnifontHex;
  return FontFormat::Unknown;
}

// Stops as soon as each wanted code point has its glyph, so lines after that are not examined,
// malformed or not. Blank lines are skipped but still counted, which keeps the line numbers in
// errors true to the file.
Result<Font> read_unifont_hex(std::string_view text, std::vector<char32_t>* missing) {
  auto wanted = wanted_code_points();
  Font font;
  std::size_t found = 0;
  int number = 0;
  while (found < wanted.size() && !text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    // The limit of eight also protects the padding below, where 8 - colon is unsigned and would
    // wrap.
    if (colon == std::string_view::npos || colon == 0 || colon > 8) {
      return Error{"line " + std::to_string(number) + " is not a glyph (\"code:bitmap\")"};
    }
    // Padding to eight digits makes the count even and gives four bytes: "2591" becomes
    // "00002591", then 00 00 25 91, and so 0x2591.
    const auto cp_bytes =
        hex_bytes(std::string(8 - colon, '0') + std::string(line.substr(0, colon)));
    if (!cp_bytes) return Error{"line " + std::to_string(number) + " has a bad code point"};
    char32_t cp = 0;
    for (uint8_t b : *cp_bytes) cp = (cp << 8) | b;
    const auto it = wanted.find(cp);
    // Skips code points no code wants, and repeats of one already stored, so the first line for a
    // code point wins. Their bitmaps are not checked.
    if (it == wanted.end() || it->second.empty()) continue;
    const auto bitmap = hex_bytes(line.substr(colon + 1));
    const auto glyph = bitmap ? glyph_of(*bitmap) : std::nullopt;
    if (!glyph) return Error{"line " + std::to_string(number) + " has a bad bitmap"};
    for (uint8_t code : it->second) font.glyphs[code] = *glyph;
    // Counts code points, not codes, to match wanted.size() in the loop condition; one line may
    // fill several codes.
    ++found;
    it->second.clear();
  }
  if (auto error = judge_missing(wanted, missing)) return *error;
  return font;
}

Result<Font> read_psf(std::span<const uint8_t> bytes, std::vector<char32_t>* missing) {
  const Result<PsfLayout> layout = psf_layout(bytes);
  if (!layout) return Error{layout.error()};
  const PsfLayout& l = *layout;
  Font font;
  if (!l.has_table) {
    // Without a table the glyph number is the code itself, so fewer than 256 would leave codes
    // with nothing to read. Of a 512-glyph font the first 256 are used, and `missing` is not
    // touched.
    if (l.count < 256) {
      return Error{"it has " + std::to_string(l.count) +
                   " glyphs and no Unicode table; 256 are needed"};
    }
    for (std::size_t code = 0; code < 256; ++code) font.glyphs[code] = psf_glyph(bytes, l, code);
    return font;
  }
  const auto index = psf_table(bytes, l);
  auto wanted = wanted_code_points();
  for (auto& [cp, codes] : wanted) {
    const auto it = index.find(cp);
    if (it == index.end()) continue;
    // The index holds only glyph numbers below l.count, which is what psf_glyph requires.
    for (uint8_t code : codes) font.glyphs[code] = psf_glyph(bytes, l, it->second);
    codes.clear();
  }
  if (auto error = judge_missing(wanted, missing)) return *error;
  return font;
}

// Code n starts at byte n * 16, so code 65 fills bytes 1040 to 1055. font_of_glyph_table reads the
// same offsets, and the two must change together.
std::array<uint8_t, kGlyphTableBytes> glyph_table(const Font& font) {
  std::array<uint8_t, kGlyphTableBytes> table{};
  for (std::size_t code = 0; code < 256; ++code) {
    std::copy(font.glyphs[code].begin(), font.glyphs[code].end(),
              table.begin() + static_cast<std::ptrdiff_t>(code * kCellHeight));
  }
  return table;
}

Font font_of_glyph_table(std::span<const uint8_t, kGlyphTableBytes> table) {
  Font font;
  for (std::size_t code = 0; code < 256; ++code) {
    font.load(static_cast<uint8_t>(code), table.subspan(code * kCellHeight, kCellHeight));
  }
  return font;
}

Result<std::vector<uint8_t>> read_font_file(const std::string& path, std::size_t limit) {
  const auto fail = [&](const std::string& why) { return Error{path + ": " + why}; };
  // Non-blocking matters before the file type is known: opening a FIFO for reading would otherwise
  // wait for a writer. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
  // Declared once the descriptor is known to be valid, so that each later return closes it.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks about the open descriptor rather than the path, so the type and size belong to the very
  // file that is read, even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0)
    return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
  if (S_ISDIR(st.st_mode)) return fail("is a folder, not a font file");
  if (!S_ISREG(st.st_mode)) return fail("is not a regular file (a device or a pipe, say)");
  if (static_cast<unsigned long long>(st.st_size) > limit) {
    return fail("is larger than a font (" + std::to_string(st.st_size) + " bytes; at most " +
                std::to_string(limit) + ")");
  }
  // The size is fixed here, after the limit check: bytes added to the file later are not read, and
  // an empty file skips the loop and gives an empty vector.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  while (done < bytes.size()) {
    // Checked before each piece of at most 1 MiB. A signal that interrupts read leads back here
    // through the EINTR case, so a termination request is noticed then as well.
    if (pending_termination() != 0) return fail("reading was interrupted");
    const ssize_t n = ::read(fd, bytes.data() + done, std::min(kPiece, bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(n);
  }
  // Drops the zero bytes left at the end when the file turned out shorter than its reported size.
  bytes.resize(done);
  return bytes;
}

Result<Font> read_font(std::span<const uint8_t> bytes, const FontDecoders& decoders,
                       std::vector<char32_t>* missing) {
  switch (font_format(bytes)) {
    case FontFormat::UnifontHex:
      return read_unifont_hex(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), missing);
    case FontFormat::Psf1:
    case FontFormat::Psf2:
      return read_psf(bytes, missing);
    case FontFormat::Gzip: {
      if (!decoders.gunzip) return Error{"it is compressed, and the zlib library is missing"};
      Result<std::vector<uint8_t>> inner = decoders.gunzip(bytes, kMaxFontBytes);
      if (!inner) return Error{inner.error()};
      // Refusing a second gzip layer limits the recursion below to one step, however the file was
      // made.
      if (font_format(*inner) == FontFormat::Gzip) return Error{"it is compressed twice"};
      return read_font(*inner, decoders, missing);
    }
    case FontFormat::Outline:
      if (!decoders.outline) {
        return Error{"it is a TrueType or OpenType font, and the FreeType library is missing"};
      }
      return decoders.outline(bytes, missing);
    case FontFormat::Unknown:
      break;
  }
  return Error{
      "it is not a font the window reads (TrueType or OpenType, a Unifont .hex, a .psf console "
      "font, or one of those compressed with gzip)"};
}

Result<Font> load_font(const std::string& path, const FontDecoders& decoders, std::string* note) {
  Result<std::vector<uint8_t>> bytes = read_font_file(path);
  if (!bytes) return Error{bytes.error()};
  std::vector<char32_t> missing;
  // Passing a null list when there is no note is what makes the reading strict: judge_missing then
  // treats any gap as fatal.
  Result<Font> font = read_font(*bytes, decoders, note != nullptr ? &missing : nullptr);
  // The path is added here because read_font knows only bytes; errors from read_font_file already
  // carry it and are passed on as they are.
  if (!font) return Error{path + ": " + font.error()};
  // The note is written only when something is missing, so a caller should pass an empty string
  // and test whether it is still empty.
  if (note != nullptr && !missing.empty()) {
    *note = path + " has no glyph for " + std::to_string(missing.size()) +
            (missing.size() == 1 ? " character" : " characters") + " of code page 437 (";
    // Names at most four code points to keep the note to one line: with six missing, it gives the
    // total, the four lowest and an ellipsis.
    for (std::size_t i = 0; i < missing.size() && i < 4; ++i) {
      *note += (i > 0 ? ", " : "") + code_point_name(missing[i]);
    }
    *note += missing.size() > 4 ? ", ...): they show blank" : "): they show blank";
  }
  return font;
}

// Both ranges include their ends. Widening them makes judge_missing refuse fonts that it now
// accepts with gaps.
bool essential_code(uint8_t code) {
  return (code >= 0x20 && code <= 0x7E) || (code >= 0xB3 && code <= 0xDB);
}

}  // namespace zt::vga
