// SPDX-License-Identifier: MIT
// The cell screen as terminal output. Every frame is compared cell by cell with the last one
// rendered; only changed cells are written, the cursor reaches them by the shortest move, and
// the graphic rendition is set only when a cell needs another one.
#include "console/terminal/renderer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "text/cp437.h"
#include "text/utf8.h"

namespace zt {
namespace {

// Where the cell at row `r`, column `c` is kept in a frame of cells.
constexpr std::size_t cell_index(int r, int c) {
  return static_cast<std::size_t>(r) * kCols + static_cast<std::size_t>(c);
}

constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// The nearest xterm-256 palette entries of the 16 PC colours (the palette's own 0-15 differ
// from terminal to terminal, so the fixed cube and grey ramp are used).
constexpr std::array<int, 16> kXterm256 = {16,  19, 34, 37, 124, 127, 130, 248,
                                           240, 63, 83, 87, 203, 207, 227, 231};

constexpr std::array<uint32_t, 16> kCga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// A glyph that a terminal would take as a control, or cannot show in exactly one cell
// (combining and invisible characters, and the wide ones of East Asian scripts and emoji).
bool unsafe_glyph(char32_t g) {
  return g < 0x20 || (g >= 0x7F && g < 0xA0) || (g >= 0xD800 && g < 0xE000) || g > 0x10FFFF ||
         g == 0xFEFF || (g >= 0x200B && g <= 0x200F) || (g >= 0x2028 && g <= 0x202E) ||
         (g >= 0x2060 && g <= 0x206F) || (g >= 0x0300 && g < 0x0370) ||
         (g >= 0x1100 && g < 0x1160) || (g >= 0x2E80 && g < 0xA4D0) ||
         (g >= 0xAC00 && g < 0xD7A4) || (g >= 0xF900 && g < 0xFB00) ||
         (g >= 0xFE00 && g < 0xFE70) || (g >= 0xFF00 && g < 0xFF61) ||
         (g >= 0xFFE0 && g < 0xFFE7) || (g >= 0x1F000 && g < 0x1FB00) || g >= 0x20000;
}

// Blanks show no foreground, so their foreground colour need not be set.
bool is_blank(char32_t g) {
  return g == U' ' || g == 0xA0;
}

void append_number(std::string& out, int n) {
  out += std::to_string(n);
}

// Shown cells compared as the eight bytes they are (see Renderer::Shown).
template <typename T>
bool same_bytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

std::size_t utf8_length(char32_t g) {
  return g < 0x80 ? 1 : g < 0x800 ? 2 : g < 0x10000 ? 3 : 4;
}

}  // namespace

namespace {

// Whether TERM names a terminal of `family`: the name itself, or it with a suffix after "-" or
// "." (xterm-kitty, screen.linux).
bool of_family(std::string_view term, std::string_view family) {
  return starts_with(term, family) &&
         (term.size() == family.size() || term[family.size()] == '-' || term[family.size()] == '.');
}

// Terminal families that all have the 256-colour palette, whatever their TERM says of it (a bare
// "xterm" is what many of them set by default, and its terminfo entry claims 8). screen and tmux
// turn the 256 colours into what the terminal outside them has.
constexpr std::string_view kFamilies256[] = {
    "xterm",  "screen", "tmux",      "vte",  "gnome",   "konsole", "putty",  "st",
    "stterm", "kitty",  "alacritty", "foot", "wezterm", "mlterm",  "iterm2", "contour",
};

// Terminals known to have only the eight ANSI colours (the Linux console shows bold as bright),
// by the start of their name.
constexpr std::string_view kPrefixes8[] = {"linux", "vt",  "ansi",   "cons",
                                           "dumb",  "sun", "pcansi", "eterm"};

}  // namespace

ColourMode colour_mode_for(const TermEnv& env) {
  const char* term_env = env.term;
  const char* colorterm_env = env.colorterm;
  const std::string_view colorterm = colorterm_env ? colorterm_env : "";
  if (equals_ignoring_case(colorterm, "truecolor") || equals_ignoring_case(colorterm, "24bit")) {
    return ColourMode::TrueColour;
  }
  const std::string_view term = term_env ? term_env : "";
  if (term.find("-direct") != std::string_view::npos) return ColourMode::TrueColour;
  if (term.find("256col") != std::string_view::npos) return ColourMode::Xterm256;
  // Entries that name their own palette: xterm-16color, rxvt-16color; the old xterm-color and
  // the monochrome ones have eight or none.
  if (term.find("16color") != std::string_view::npos) return ColourMode::Ansi16;
  if (term == "xterm-color" || term.ends_with("-mono")) return ColourMode::Ansi8;
  for (std::string_view family : kFamilies256) {
    if (of_family(term, family)) return ColourMode::Xterm256;
  }
  for (std::string_view eight : kPrefixes8) {
    if (starts_with(term, eight)) return ColourMode::Ansi8;
  }
  // Nothing said: the least a colour terminal has. rxvt and rxvt-unicode (whose own entry has
  // 88 colours, another palette) and anything unknown get 16.
  if (term.empty()) return ColourMode::Ansi8;
  return ColourMode::Ansi16;
}

std::optional<ColourMode> colour_mode_named(std::string_view name) {
  if (name == "8") return ColourMode::Ansi8;
  if (name == "16") return ColourMode::Ansi16;
  if (name == "256") return ColourMode::Xterm256;
  if (equals_ignoring_case(name, "24bit") || equals_ignoring_case(name, "truecolor")) {
    return ColourMode::TrueColour;
  }
  return std::nullopt;
}

ColourMode colour_mode_for(const TermEnv& env, const char* override) {
  if (override) {
    if (const std::optional<ColourMode> mode = colour_mode_named(override)) return *mode;
  }
  return colour_mode_for(env);
}

RendererOptions terminal_options_for(const char* term, std::string_view codeset) {
  return RendererOptions{glyph_set_for(term, codeset), kTerminalMinRows};
}

RowMapping row_mapping(int terminal_rows, int min_rows) {
  if (terminal_rows < min_rows || terminal_rows <= 0) return RowMapping{0, 0};
  if (terminal_rows < kRows) return RowMapping{0, terminal_rows};
  return RowMapping{(terminal_rows - kRows) / 2, kRows};
}

int xterm256_index(int pc_colour) {
  return kXterm256[static_cast<std::size_t>(pc_colour & 15)];
}

uint32_t cga_rgb(int pc_colour) {
  return kCga[static_cast<std::size_t>(pc_colour & 15)];
}

int ansi_colour(int pc_colour) {
  return kPcToAnsi[static_cast<std::size_t>(pc_colour & 7)];
}

char32_t cell_glyph(uint8_t ch, const GlyphTable& glyphs) {
  const char32_t override = glyphs[ch];
  if (override != 0 && !unsafe_glyph(override)) return override;
  return cp437_to_unicode(ch);
}

std::string_view terminal_setup_sequence() {
  return "\x1b[?1049h\x1b[?7l\x1b[?25l";
}

std::string_view ascii_charset_sequence() {
  return "\x1b(B";
}

std::string_view terminal_restore_sequence() {
  return "\x1b[?1049l\x1b[0m\x1b[?25h\x1b[?7h";
}

Renderer::Renderer(ColourMode mode, RendererOptions options)
    : mode_(mode), glyph_set_(std::move(options.glyphs)), min_rows_(options.min_rows) {
  for (int code = 0; code < 256; ++code) {
    by_code_[static_cast<std::size_t>(code)] =
        glyph_set_.map(cp437_to_unicode(static_cast<uint8_t>(code)));
  }
}

void Renderer::set_size(int rows, int cols) {
  if (rows == rows_ && cols == cols_) return;
  rows_ = rows;
  cols_ = cols;
  origin_row_ = row_mapping(rows_, min_rows_).origin;
  origin_col_ = std::max(0, (cols_ - kCols) / 2);
  shown_valid_ = false;
  needs_clear_ = true;
  cur_row_ = -1;
  cur_col_ = -1;
}

void Renderer::prepare() {
  if (!shown_.empty()) return;
  shown_.resize(std::size_t{kRows} * kCols);
  next_.resize(std::size_t{kRows} * kCols);
}

void Renderer::invalidate() {
  shown_valid_ = false;
  needs_clear_ = true;
  pen_known_ = false;
  charset_ = -1;
  cur_row_ = -1;
  cur_col_ = -1;
  cursor_visible_ = -1;
}

namespace {

// A short escape sequence built on the stack (a cursor move is looked for before most cells
// written, so it must not allocate).
class Seq {
 public:
  void add(char ch) { bytes_[n_++] = ch; }
  void add(std::string_view s) {
    for (char ch : s) add(ch);
  }
  void add_number(int v) {
    char digits[12];
    int k = 0;
    auto u = static_cast<unsigned>(v);
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u > 0);
    while (k > 0) add(digits[--k]);
  }
  std::size_t size() const { return n_; }
  std::string_view view() const { return {bytes_.data(), n_}; }

 private:
  // The longest move: a carriage return, then down and forward by five-digit counts.
  std::array<char, 40> bytes_{};
  std::size_t n_ = 0;
};

// A cursor move from (from_row, from_col) to (row, col); a negative `from_row` or `from_col` is
// unknown.
struct CursorMove {
  int from_row;
  int from_col;
  int row;
  int col;
};

// The bytes of a cursor move. Picks the shortest of the absolute and the relative forms.
Seq move_bytes(const CursorMove& move) {
  const auto [from_row, from_col, row, col] = move;
  auto forward = [](Seq& s, int n) {
    if (n <= 0) return;
    s.add("\x1b[");
    if (n > 1) s.add_number(n);
    s.add('C');
  };
  auto horizontal = [&](Seq& s, int from, int to) {
    if (to > from) {
      forward(s, to - from);
    } else if (to < from) {
      const int n = from - to;
      if (n <= 3) {
        for (int k = 0; k < n; ++k) s.add('\b');
      } else {
        s.add("\x1b[");
        s.add_number(n);
        s.add('D');
      }
    }
  };

  Seq best;
  best.add("\x1b[");
  if (row != 0 || col != 0) {
    best.add_number(row + 1);
    if (col != 0) {
      best.add(';');
      best.add_number(col + 1);
    }
  }
  best.add('H');
  auto consider = [&best](const Seq& candidate) {
    if (candidate.size() < best.size()) best = candidate;
  };

  if (from_row >= 0 && row >= from_row) {
    const int down = row - from_row;
    Seq lines;
    if (down <= 3) {
      for (int k = 0; k < down; ++k) lines.add('\n');
    } else {
      lines.add("\x1b[");
      lines.add_number(down);
      lines.add('B');
    }
    if (from_col >= 0) {
      Seq s = lines;
      horizontal(s, from_col, col);
      consider(s);
    }
    Seq s;
    s.add('\r');
    s.add(lines.view());
    forward(s, col);
    consider(s);
  }
  return best;
}

}  // namespace

void Renderer::move_to(std::string& out, int row, int col) {
  if (row == cur_row_ && col == cur_col_) return;
  out += move_bytes({cur_row_, cur_col_, row, col}).view();
  cur_row_ = row;
  cur_col_ = col;
}

void Renderer::set_pen(std::string& out, const Shown& cell) {
  int fg = cell.fg;
  const int bg = cell.bg;
  const bool blink = cell.blink;
  if (is_blank(cell.glyph) && pen_known_) fg = pen_.fg;
  const bool bold = mode_ == ColourMode::Ansi8 && (fg & 8) != 0;
  const bool fg_differs =
      !pen_known_ || (mode_ == ColourMode::Ansi8 ? (fg & 7) != (pen_.fg & 7) : fg != pen_.fg);
  // Most cells are in the pen already set: nothing to write (this runs for every cell written).
  if (pen_known_ && !fg_differs && bg == pen_.bg && blink == pen_.blink && bold == pen_.bold) {
    pen_.fg = fg;
    return;
  }

  // The parameters go into a buffer on the stack: the longest, a reset with blink, bold and two
  // 24-bit colours, takes 44 bytes.
  std::array<char, 64> params{};
  std::size_t n = 0;
  auto put = [&](std::string_view p) {
    for (char ch : p) params[n++] = ch;
  };
  auto put_number = [&](int v) {
    char digits[12];
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    while (k > 0) params[n++] = digits[--k];
  };
  auto add = [&](std::string_view p) {
    if (n > 0) params[n++] = ';';
    put(p);
  };
  auto add_colour = [&](bool foreground, int pc) {
    if (n > 0) params[n++] = ';';
    switch (mode_) {
      case ColourMode::Ansi8:
        put_number((foreground ? 30 : 40) + ansi_colour(pc));
        break;
      case ColourMode::Ansi16:
        // A bright background only comes from a block drawn as a blank (SGR 100-107).
        put_number((foreground ? 30 : 40) + ((pc & 8) ? 60 : 0) + ansi_colour(pc));
        break;
      case ColourMode::Xterm256:
        put(foreground ? "38;5;" : "48;5;");
        put_number(xterm256_index(pc));
        break;
      case ColourMode::TrueColour: {
        const uint32_t rgb = cga_rgb(pc);
        put(foreground ? "38;2;" : "48;2;");
        put_number(static_cast<int>(rgb >> 16));
        params[n++] = ';';
        put_number(static_cast<int>((rgb >> 8) & 0xFF));
        params[n++] = ';';
        put_number(static_cast<int>(rgb & 0xFF));
        break;
      }
    }
  };

  if (!pen_known_) {
    add("0");
    if (blink) add("5");
    if (bold) add("1");
    add_colour(true, fg);
    add_colour(false, bg);
  } else {
    if (blink != pen_.blink) add(blink ? "5" : "25");
    if (bold != pen_.bold) add(bold ? "1" : "22");
    if (fg_differs) add_colour(true, fg);
    if (bg != pen_.bg) add_colour(false, bg);
  }
  if (n > 0) {
    out += "\x1b[";
    out.append(params.data(), n);
    out += 'm';
  }
  pen_ = Pen{fg, bg, blink, bold};
  pen_known_ = true;
}

void Renderer::select_charset(std::string& out, bool line_drawing) {
  if (glyph_set_.utf8()) return;
  const int want = line_drawing ? 1 : 0;
  if (charset_ == want) return;
  out += line_drawing ? "\x1b(0" : "\x1b(B";
  charset_ = want;
}

std::size_t Renderer::glyph_length(const Shown& cell) const {
  return glyph_set_.utf8() ? utf8_length(cell.glyph) : 1;
}

void Renderer::put_glyph(std::string& out, char32_t glyph) {
  if (glyph_set_.utf8()) {
    append_utf8(out, glyph);
  } else {
    out += static_cast<char>(glyph);  // a byte of the 8-bit set, or a line-drawing letter
  }
  ++cur_col_;
  // With auto-wrap off the cursor stays on the last column; where exactly is left unknown.
  if (cur_col_ >= cols_) cur_col_ = -1;
}

void Renderer::hide_cursor(std::string& out) {
  if (cursor_visible_ != 0) out += "\x1b[?25l";
  cursor_visible_ = 0;
}

void Renderer::clear_all(std::string& out) {
  needs_clear_ = false;
  // A terminal exactly the screen's size gets every cell written anyway.
  if (rows_ == kRows && cols_ == kCols) return;
  set_pen(out, Shown{U' ', 7, 0, false, false});  // black background: the erase fills with it
  out += "\x1b[2J";
}

Renderer::Shown Renderer::shown_for(const Cell& cell, const GlyphTable& glyphs) const {
  const GlyphOutput out =
      glyphs[cell.ch] != 0 ? glyph_set_.map(cell_glyph(cell.ch, glyphs)) : by_code_[cell.ch];
  const auto fg = static_cast<uint8_t>(cell.attr & 0x0F);
  const auto bg = static_cast<uint8_t>((cell.attr >> 4) & 0x07);
  const bool blink = (cell.attr & 0x80) != 0;
  switch (out.kind) {
    case GlyphOutput::Kind::Text:
      return Shown{out.code, fg, bg, blink, false};
    case GlyphOutput::Kind::LineDrawing:
      return Shown{out.code, fg, bg, blink, true};
    case GlyphOutput::Kind::Block:
      break;
  }
  // A blank in the block's colour has no gaps between rows in any font. A background does not
  // blink, and with eight colours it has no bright forms: the glyph stays then, where the set
  // has one.
  const bool as_colour = out.code == 0 || (!blink && (mode_ != ColourMode::Ansi8 || fg < 8));
  if (!as_colour) return Shown{out.code, fg, bg, blink, false};
  const auto colour = static_cast<uint8_t>(mode_ == ColourMode::Ansi8 ? fg & 7 : fg);
  return Shown{U' ', fg, colour, blink, false};
}

bool Renderer::find_changes(const Frame& frame, RowFlags& row_changes) {
  // Only rows whose cells differ from the last frame rendered can show anything new; the rest
  // are not looked at again (a light-bar move changes two rows of the 25).
  const bool full = !shown_valid_;
  const bool glyphs_same = !full && frame.glyphs == last_glyphs_;
  bool cells_change = false;
  // Cells come in runs of the same character and attribute (blanks above all): a cell like the
  // one before is shown like it.
  Cell before{};
  Shown before_shown = shown_for(before, frame.glyphs);
  for (int r = 0; r < shown_rows(); ++r) {
    const bool same_row =
        std::memcmp(&frame.screen.at(r, 0), &last_screen_.at(r, 0), sizeof(Cell) * kCols) == 0;
    if (glyphs_same && same_row) continue;
    bool changed = full;
    const Cell* cells = &frame.screen.at(r, 0);
    const Cell* last = &last_screen_.at(r, 0);
    Shown* next = &next_[cell_index(r, 0)];
    const Shown* shown = &shown_[cell_index(r, 0)];
    for (int c = 0; c < kCols; ++c) {
      const Cell cell = cells[c];
      // A cell that is as it was in the last frame still has its glyph and colours in next_,
      // and the terminal shows them (a row is taken as shown whenever any of its cells changed).
      if (glyphs_same && cell == last[c]) continue;
      if (!(cell == before)) {
        before = cell;
        before_shown = shown_for(cell, frame.glyphs);
      }
      next[c] = before_shown;
      changed = changed || !same_bytes(before_shown, shown[c]);
    }
    row_changes[static_cast<std::size_t>(r)] = changed;
    cells_change = cells_change || changed;
  }
  last_screen_ = frame.screen;
  last_glyphs_ = frame.glyphs;
  return cells_change;
}

void Renderer::rewrite_gap(std::string& out, CellPos at) {
  const auto [r, c] = at;
  const int tr = origin_row_ + r;
  const int tc = origin_col_ + c;
  if (cur_row_ != tr || cur_col_ < origin_col_ || cur_col_ >= tc || !pen_known_) return;
  const int gap_from = cur_col_ - origin_col_;
  // The gap is looked at only as far as it could still be cheaper than the move: a long stretch
  // of unchanged cells (the inside of a box) stops the look after a few of them.
  const std::size_t move = move_bytes({cur_row_, cur_col_, tr, tc}).size();
  std::size_t gap_bytes = 0;
  for (int g = gap_from; g < c; ++g) {
    const Shown& s = next_[cell_index(r, g)];
    const bool same_pen = s.bg == pen_.bg && s.blink == pen_.blink &&
                          (is_blank(s.glyph) || s.fg == pen_.fg) &&
                          (glyph_set_.utf8() || (s.line_drawing ? 1 : 0) == charset_);
    gap_bytes += glyph_length(s);
    if (!same_pen || gap_bytes > move) return;
  }
  for (int g = gap_from; g < c; ++g) {
    put_glyph(out, next_[cell_index(r, g)].glyph);
  }
}

void Renderer::write_row(std::string& out, int r, bool full) {
  const bool utf8 = glyph_set_.utf8();
  const int row = origin_row_ + r;
  const int first_col = origin_col_;
  const int cols = cols_;
  const Shown* next = &next_[cell_index(r, 0)];
  const Shown* shown = &shown_[cell_index(r, 0)];
  // The glyphs of the cells that follow the one before in the pen already set are gathered here
  // and appended together. The pen and the cursor column are kept in locals meanwhile (the
  // gathered bytes could alias the members, which would then be read again for every cell).
  std::array<char, std::size_t{kCols} * 4> run;
  char* end = run.data();
  bool in_pen = false;  // the cursor is on this row and the pen is known
  int col = cur_col_;
  Pen pen = pen_;
  int charset = charset_;
  auto take_state = [&] {
    in_pen = cur_row_ == row && pen_known_;
    col = cur_col_;
    pen = pen_;
    charset = charset_;
  };
  take_state();
  for (int c = 0; c < kCols; ++c) {
    const Shown& cell = next[c];
    if (!full && same_bytes(cell, shown[c])) continue;
    // Most cells written follow the one before in the same pen: the glyph alone.
    if (in_pen && col == first_col + c && cell.bg == pen.bg && cell.blink == pen.blink &&
        (is_blank(cell.glyph) || cell.fg == pen.fg) &&
        (utf8 || (cell.line_drawing ? 1 : 0) == charset)) {
      if (utf8) {
        end = encode_utf8(cell.glyph, end);
      } else {
        *end++ =
            static_cast<char>(cell.glyph);  // a byte of the 8-bit set, or a line-drawing letter
      }
      // With auto-wrap off the cursor stays on the last column; where exactly is left unknown.
      if (++col >= cols) col = -1;
      continue;
    }
    out.append(run.data(), static_cast<std::size_t>(end - run.data()));
    end = run.data();
    cur_col_ = col;
    // A short gap of unchanged cells in the pen already set is cheaper rewritten than skipped
    // with a cursor move.
    rewrite_gap(out, {r, c});
    move_to(out, row, first_col + c);
    set_pen(out, cell);
    select_charset(out, cell.line_drawing);
    put_glyph(out, cell.glyph);
    take_state();
  }
  out.append(run.data(), static_cast<std::size_t>(end - run.data()));
  cur_col_ = col;
}

void Renderer::write_cells(std::string& out, const RowFlags& row_changes, bool full) {
  out.reserve(full ? 6000 : 256);
  hide_cursor(out);
  if (needs_clear_) clear_all(out);
  for (int r = 0; r < shown_rows(); ++r) {
    if (row_changes[static_cast<std::size_t>(r)]) write_row(out, r, full);
  }
  for (int r = 0; r < shown_rows(); ++r) {
    if (!row_changes[static_cast<std::size_t>(r)]) continue;
    const auto from = static_cast<std::ptrdiff_t>(cell_index(r, 0));
    std::copy(next_.begin() + from, next_.begin() + from + kCols, shown_.begin() + from);
  }
  shown_valid_ = true;
}

std::string Renderer::render(const Frame& frame) {
  std::string out;
  render(frame, out);
  return out;
}

void Renderer::render(const Frame& frame, std::string& out) {
  out.clear();
  prepare();
  const bool full = !shown_valid_;
  RowFlags row_changes{};
  const bool cells_change = find_changes(frame, row_changes);
  const int want_row = std::clamp(frame.cursor_row, 0, kRows - 1);
  const int want_col = std::clamp(frame.cursor_col, 0, kCols - 1);
  // A cursor on a row the terminal does not show is not shown.
  const int want_visible = frame.cursor_visible && want_row < shown_rows() ? 1 : 0;
  const bool cursor_change = want_visible != cursor_visible_ ||
                             (want_visible && (want_row != cursor_row_ || want_col != cursor_col_));

  if (!cells_change && !cursor_change) return;
  if (cells_change) write_cells(out, row_changes, full);
  if (want_visible) {
    move_to(out, origin_row_ + want_row, origin_col_ + want_col);
    if (cursor_visible_ != 1) out += "\x1b[?25h";
    cursor_visible_ = 1;
    cursor_row_ = want_row;
    cursor_col_ = want_col;
  } else {
    hide_cursor(out);
  }
}

std::string Renderer::render_notice() {
  std::string out = "\x1b[?25l\x1b[0m\x1b[2J";
  if (!glyph_set_.utf8()) out += "\x1b(B";
  const std::string need = std::to_string(kCols) + "x" + std::to_string(min_rows_);
  const std::string size =
      std::to_string(std::max(cols_, 0)) + "x" + std::to_string(std::max(rows_, 0));
  // The long forms where they fit, short ones for narrow terminals; cut to the width either way.
  // Fewer rows keep the first lines: what is wrong, then what to do.
  const bool wide = cols_ >= 24;
  const bool roomy = cols_ >= 44;
  const std::string lines[] = {
      wide ? "Terminal too small" : "Too small:",
      wide ? "need " + need + ", have " + size : "need " + need,
      roomy ? "Enlarge the window and it goes on by itself" : "Enlarge it to go on",
      roomy ? "or press Ctrl-C to quit" : "Ctrl-C quits",
  };
  const int count = std::min(rows_, static_cast<int>(std::size(lines)));
  const int top = std::max(0, (rows_ - count) / 2);
  for (int k = 0; k < count && cols_ > 0; ++k) {
    const std::string text = lines[k].substr(0, static_cast<std::size_t>(cols_));
    const int left = (cols_ - static_cast<int>(text.size())) / 2;
    out += "\x1b[";
    append_number(out, top + k + 1);
    out += ';';
    append_number(out, left + 1);
    out += 'H';
    out += text;
  }
  // The terminal's content is unknown to the next frame: it repaints everything.
  shown_valid_ = false;
  needs_clear_ = true;
  pen_known_ = false;
  charset_ = glyph_set_.utf8() ? -1 : 0;
  cur_row_ = -1;
  cur_col_ = -1;
  cursor_visible_ = 0;
  return out;
}

}  // namespace zt
