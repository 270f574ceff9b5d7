// SPDX-License-Identifier: MIT
// Turns frames of the 80x25 cell screen into terminal output: code page 437 glyphs in the
// terminal's glyph set (console/terminal/glyph_set.h), the 16 PC colours in its colour mode, and
// only what changed since the last frame. Pure: no I/O, so tests and benchmarks feed it frames
// and look at the bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/geometry.h"
#include "console/screen_model.h"
#include "console/terminal/glyph_set.h"

namespace zt {

// How many colours the terminal shows, and how they are asked for.
enum class ColourMode {
  Ansi8,       // SGR 30-37/40-47; a bright foreground is bold
  Ansi16,      // SGR 30-37/90-97 and 40-47
  Xterm256,    // the nearest xterm-256 palette indices
  TrueColour,  // 24-bit CGA colours
};

// A terminal's TERM and COLORTERM values, as the environment gives them (either may be null).
struct TermEnv {
  const char* term = nullptr;
  const char* colorterm = nullptr;
};

// The colour mode for a terminal from its TERM and COLORTERM values:
// 24-bit when COLORTERM says so (or TERM ends in -direct); 256 colours for every terminal family
// that has them, whatever TERM says of it (xterm and the terminals that call themselves xterm,
// screen, tmux, VTE, Konsole, PuTTY, st, kitty, alacritty, foot, WezTerm, mlterm, iTerm2,
// rxvt-unicode's 256-colour build); 16 for xterm-16color and the rxvt family; 8 for the Linux
// console, the vt100 family, dumb terminals and an unset TERM; 16 for any other.
ColourMode colour_mode_for(const TermEnv& env);

// The colour mode an override asks for: "8", "16", "256", "24bit" or "truecolor" (any case).
// No value for an empty or unknown one.
std::optional<ColourMode> colour_mode_named(std::string_view name);

// The colour mode for a terminal: `override` when it names one (colour_mode_named), else by
// TERM and COLORTERM.
ColourMode colour_mode_for(const TermEnv& env, const char* override);

// The xterm-256 palette index the renderer uses for a PC colour number (0-15).
int xterm256_index(int pc_colour);

// The 24-bit CGA colour of a PC colour number (0-15), as 0xRRGGBB.
uint32_t cga_rgb(int pc_colour);

// The ANSI colour number (0-7) of a PC colour number's dark form: red and blue swap places.
int ansi_colour(int pc_colour);

// The glyph a cell shows: the glyph table's override when it has one, else code page 437.
// Never a control character, whatever the table holds.
char32_t cell_glyph(uint8_t ch, const GlyphTable& glyphs);

// Bytes that put a terminal in the state the renderer expects: the alternate screen, auto-wrap
// off, the cursor hidden.
std::string_view terminal_setup_sequence();

// Bytes that give a terminal back: attributes reset, cursor shown, auto-wrap on, main screen.
std::string_view terminal_restore_sequence();

// Bytes that put the ASCII set back in place of the line-drawing set (8-bit glyph sets use it).
std::string_view ascii_charset_sequence();

// What a renderer writes for, beyond the colour mode.
struct RendererOptions {
  GlyphSet glyphs;  // how glyphs are written
  // The fewest rows a terminal needs to show the screen: with kRows - 2 a terminal one or two
  // rows short shows every row of the screen but the last one or two.
  int min_rows = kRows;
};

// The fewest rows a real terminal needs: the screen's last two rows may go unseen. The programs
// on a real terminal keep those rows free of text (the game has only its desktop frame's bottom
// edge and the instruction bar's shadow there), so 80x24 and a tmux window of 80x24 with its
// status line (80x23) show everything that can be read.
inline constexpr int kTerminalMinRows = kRows - 2;

// The options for a real terminal named `term` (TERM; may be null) in a locale of `codeset`: its
// glyph set (glyph_set_for), and kTerminalMinRows rows are enough.
RendererOptions terminal_options_for(const char* term, std::string_view codeset);

// Where the screen's rows go in a terminal of a given height.
struct RowMapping {
  int origin = 0;  // the terminal row of screen row 0
  int shown = 0;   // how many of the screen's rows show, from the top; 0: the screen does not fit
  // The terminal row that shows screen row `row`, or -1 when that row does not show.
  int terminal_row(int row) const { return row >= 0 && row < shown ? origin + row : -1; }
};

// The row mapping for a terminal of `terminal_rows` rows when the screen needs `min_rows` of
// them: kRows or more show every row, the screen centred (the extra row of an odd difference
// below it); from min_rows to kRows - 1 the first rows show, as many as the terminal has, in its
// top rows; fewer show nothing.
RowMapping row_mapping(int terminal_rows, int min_rows);

class Renderer {
 public:
  explicit Renderer(ColourMode mode = ColourMode::Ansi16, RendererOptions options = {});

  ColourMode mode() const { return mode_; }
  const GlyphSet& glyph_set() const { return glyph_set_; }

  // The terminal's size in cells. A new size clears the terminal and repaints in full at the
  // next render; the 80x25 screen is centred in a larger terminal, the rest black. A terminal of
  // fewer rows than the screen (but min_rows or more) shows its first rows (row_mapping).
  void set_size(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int min_rows() const { return min_rows_; }
  // Whether the screen fits in the terminal.
  bool fits() const { return rows_ >= min_rows_ && cols_ >= kCols; }
  // How many of the screen's rows the terminal shows.
  int shown_rows() const { return row_mapping(rows_, min_rows_).shown; }
  int origin_row() const { return origin_row_; }
  int origin_col() const { return origin_col_; }

  // The terminal's content and modes are unknown (something else wrote to it): the next render
  // clears it and repaints in full.
  void invalidate();

  // Makes the room the renderer draws in (two screens of cells, 32 KiB), which the first render
  // makes otherwise: a terminal can do it while it waits, before its first frame.
  void prepare();

  // Bytes that bring the terminal from the last rendered frame to `frame`. Nothing when
  // nothing changed. Call only when the screen fits.
  std::string render(const Frame& frame);
  // The same into `out` (emptied first), whose room a caller keeps from frame to frame.
  void render(const Frame& frame, std::string& out);

  // The notice shown while the terminal is too small for the screen: the size needed and the
  // size it has, that the program goes on by itself once the terminal is large enough, and that
  // Ctrl-C ends it. It fits any size; the next render repaints in full.
  std::string render_notice();

 private:
  // A cell as the terminal is to show it: the glyph as written (a code point, a byte of an 8-bit
  // set, or a letter of the line-drawing set) and its colours (PC numbers; a block drawn as a
  // blank has its colour as the background, which may be bright).
  struct Shown {
    char32_t glyph = 0;
    uint8_t fg = 0;
    uint8_t bg = 0;
    bool blink = false;
    bool line_drawing = false;
    bool operator==(const Shown&) const = default;
  };
  // No padding: cells are compared as their bytes.
  static_assert(sizeof(Shown) == 8);
  // The graphic rendition the terminal is in, in the PC's terms.
  struct Pen {
    int fg = -1;  // -1: unknown
    int bg = -1;
    bool blink = false;
    bool bold = false;
  };

  using RowFlags = std::array<bool, kRows>;

  // Puts the glyphs and attributes of the rows that differ from the last frame rendered into
  // next_, marks the rows where they differ from what the terminal shows, and keeps the frame
  // as the last one rendered. Whether any cell is to be written.
  bool find_changes(const Frame& frame, RowFlags& row_changes);
  // Writes the marked rows' cells (all of them when `full`) and takes them as shown.
  void write_cells(std::string& out, const RowFlags& row_changes, bool full);
  // Writes the cells of screen row `r` that the terminal does not show yet.
  void write_row(std::string& out, int r, bool full);
  // Before cell `c` of row `r` is written: rewrites the unchanged cells between the cursor and
  // it when they are in the pen already set and take fewer bytes than the cursor move.
  void rewrite_gap(std::string& out, CellPos at);
  // How a cell is shown, by the glyph set and the colour mode.
  Shown shown_for(const Cell& cell, const GlyphTable& glyphs) const;
  void move_to(std::string& out, int row, int col);
  void set_pen(std::string& out, const Shown& cell);
  // Switches to the line-drawing set or back to ASCII, where the glyph set uses it.
  void select_charset(std::string& out, bool line_drawing);
  void put_glyph(std::string& out, char32_t glyph);
  std::size_t glyph_length(const Shown& cell) const;
  void hide_cursor(std::string& out);
  void clear_all(std::string& out);

  ColourMode mode_;
  GlyphSet glyph_set_;
  int min_rows_;
  std::array<GlyphOutput, 256> by_code_{};  // the glyph set's output for each code, unoverridden
  int rows_ = kRows;
  int cols_ = kCols;
  int origin_row_ = 0;
  int origin_col_ = 0;

  // Made by prepare() (or the first render).
  std::vector<Shown> shown_;
  std::vector<Shown> next_;  // the frame being rendered, row by row
  // The last frame rendered, as given: rows that are the same in the next one are skipped.
  Screen last_screen_;
  GlyphTable last_glyphs_{};
  bool shown_valid_ = false;  // false: repaint every cell
  bool needs_clear_ = true;   // the area outside the screen (or all of it) is to be blanked

  // What the terminal is known to be in; -1 for an unknown cursor row or column.
  int cur_row_ = -1;
  int cur_col_ = -1;
  Pen pen_;
  bool pen_known_ = false;
  int charset_ = -1;         // -1 unknown, 0 ASCII, 1 line drawing (8-bit glyph sets only)
  int cursor_visible_ = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_row_ = -1;      // where a shown cursor was left (screen coordinates)
  int cursor_col_ = -1;
};

}  // namespace zt
