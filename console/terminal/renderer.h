// Turns frames of the 80x25 cell screen into terminal output: code page 437 glyphs as UTF-8,
// the 16 PC colours in the terminal's colour mode, and only what changed since the last frame.
// Pure: no I/O, so tests and benchmarks feed it frames and look at the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen_model.h"

namespace zt {

// How many colours the terminal shows, and how they are asked for.
enum class ColourMode {
  Ansi8,       // SGR 30-37/40-47; a bright foreground is bold
  Ansi16,      // SGR 30-37/90-97 and 40-47
  Xterm256,    // the nearest xterm-256 palette indices
  TrueColour,  // 24-bit CGA colours
};

// The colour mode for a terminal from its TERM and COLORTERM values (either may be null).
ColourMode colour_mode_for(const char* term, const char* colorterm);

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

class Renderer {
 public:
  explicit Renderer(ColourMode mode = ColourMode::Ansi16);

  ColourMode mode() const { return mode_; }

  // The terminal's size in cells. A new size clears the terminal and repaints in full at the
  // next render; the 80x25 screen is centred in a larger terminal, the rest black.
  void set_size(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Whether the screen fits in the terminal.
  bool fits() const { return rows_ >= kRows && cols_ >= kCols; }
  int origin_row() const { return origin_row_; }
  int origin_col() const { return origin_col_; }

  // The terminal's content and modes are unknown (something else wrote to it): the next render
  // clears it and repaints in full.
  void invalidate();

  // Bytes that bring the terminal from the last rendered frame to `frame`. Nothing when
  // nothing changed. Call only when the screen fits.
  std::string render(const Frame& frame);

  // The notice shown while the terminal is smaller than the screen. It fits any size; the
  // next render repaints in full.
  std::string render_notice();

 private:
  struct Shown {
    char32_t glyph = 0;
    uint8_t attr = 0;
    bool operator==(const Shown&) const = default;
  };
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
  void rewrite_gap(std::string& out, int r, int c);
  void move_to(std::string& out, int row, int col);
  void set_pen(std::string& out, uint8_t attr, bool blank);
  void put_glyph(std::string& out, char32_t glyph);
  void hide_cursor(std::string& out);
  void clear_all(std::string& out);

  ColourMode mode_;
  int rows_ = kRows;
  int cols_ = kCols;
  int origin_row_ = 0;
  int origin_col_ = 0;

  std::array<Shown, std::size_t{kRows} * kCols> shown_{};
  std::array<Shown, std::size_t{kRows} * kCols> next_{};  // the frame being rendered, row by row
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
  int cursor_visible_ = -1;  // -1 unknown, 0 hidden, 1 shown
  int cursor_row_ = -1;      // where a shown cursor was left (screen coordinates)
  int cursor_col_ = -1;
};

}  // namespace zt
