// SPDX-License-Identifier: MIT
// The renderer's bytes: what a frame turns into, what a change costs, and that screen content
// can never reach the terminal as a control code. (tests/e2e feeds the same bytes into a real
// terminal emulator and compares whole screens.)
#include "console/terminal/renderer.h"

#include <gtest/gtest.h>

#include <string>

#include "text/cp437.h"
#include "text/utf8.h"

namespace zt {
namespace {

// Checks that `out` holds only the renderer's own vocabulary: cursor moves, SGR, erase display,
// cursor show/hide, CR, LF, BS, and UTF-8 text of printable characters. Returns what broke it.
std::string vocabulary_error(const std::string& out) {
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[')
        return "ESC not followed by [ at " + std::to_string(i);
      std::size_t j = i + 2;
      std::string params;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';' || out[j] == '?'))
        params += out[j++];
      if (j >= out.size()) return "unterminated CSI at " + std::to_string(i);
      const char final = out[j];
      if (params.find('?') != std::string::npos) {
        if (!(params == "?25" || params == "?7" || params == "?1049") ||
            (final != 'h' && final != 'l')) {
          return "unexpected private mode " + params + final;
        }
      } else if (std::string("HCDBmJ").find(final) == std::string::npos) {
        return std::string("unexpected CSI final ") + final;
      }
      i = j + 1;
      continue;
    }
    if (b == '\r' || b == '\n' || b == '\b') {
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F)
      return "control byte " + std::to_string(b) + " at " + std::to_string(i);
    // A UTF-8 character of one to four bytes; C1 controls (U+0080-U+009F) are not allowed.
    const Utf8Char u = decode_utf8(out, i);
    if (!u.valid()) return "bad UTF-8 at " + std::to_string(i);
    if (u.cp >= 0x80 && u.cp < 0xA0) return "C1 control at " + std::to_string(i);
    i += u.size;
  }
  return "";
}

struct Scene {
  Screen screen;
  GlyphTable glyphs{};
  int row = 0;
  int col = 0;
  bool visible = false;
  Frame frame() const { return Frame{screen, row, col, visible, glyphs}; }
  void put(int r, int c, std::string_view text, uint8_t attr) {
    for (char ch : text) screen.at(r, c++) = Cell{static_cast<uint8_t>(ch), attr};
  }
};

TEST(Renderer, ScreenContentNeverBecomesAControlCode) {
  // Every code in every attribute, and glyph overrides that try to smuggle controls in.
  Scene s;
  for (int i = 0; i < kRows * kCols; ++i) {
    s.screen.at(i / kCols, i % kCols) =
        Cell{static_cast<uint8_t>(i % 256), static_cast<uint8_t>((i / 7) % 256)};
  }
  s.glyphs[0x41] = U'\x1b';
  s.glyphs[0x42] = 0x9B;    // C1 CSI
  s.glyphs[0x43] = 0x85;    // C1 NEL
  s.glyphs[0x44] = 0x202E;  // right-to-left override
  s.glyphs[0x45] = 0xD800;
  s.glyphs[0x46] = 0x0301;   // combining accent: no cell of its own
  s.glyphs[0x47] = 0x6F22;   // a wide character would push the rest of the row along
  s.glyphs[0x48] = 0x1F600;  // an emoji, wide as well
  for (ColourMode mode :
       {ColourMode::Ansi8, ColourMode::Ansi16, ColourMode::Xterm256, ColourMode::TrueColour}) {
    Renderer r(mode);
    const std::string out = r.render(s.frame());
    EXPECT_EQ(vocabulary_error(out), "") << "mode " << static_cast<int>(mode);
  }
  for (uint8_t code = 0x41; code <= 0x48; ++code)
    EXPECT_EQ(cell_glyph(code, s.glyphs), char32_t{code}) << int(code);
  EXPECT_EQ(cell_glyph(0x1B, s.glyphs), U'←');
  EXPECT_EQ(cell_glyph(0x00, s.glyphs), U' ');
}

TEST(Renderer, ColoursInEveryMode) {
  struct Case {
    ColourMode mode;
    uint8_t attr;
    const char* sgr;  // the SGR a fresh renderer sets for the first cell
  };
  const Case cases[] = {
      {ColourMode::Ansi16, 0x1E, "\x1b[0;93;44m"},    // yellow on blue: PC blue is ANSI 4
      {ColourMode::Ansi16, 0x4F, "\x1b[0;97;41m"},    // bright white on red
      {ColourMode::Ansi16, 0x68, "\x1b[0;90;43m"},    // dark grey on brown
      {ColourMode::Ansi16, 0x9C, "\x1b[0;5;91;44m"},  // blinking bright red on blue
      {ColourMode::Ansi8, 0x1E, "\x1b[0;1;33;44m"},   // bright foreground is bold
      {ColourMode::Ansi8, 0x08, "\x1b[0;1;30;40m"},
      {ColourMode::Ansi8, 0x07, "\x1b[0;37;40m"},
      {ColourMode::Xterm256, 0x68, "\x1b[0;38;5;240;48;5;130m"},
      {ColourMode::Xterm256, 0x6F, "\x1b[0;38;5;231;48;5;130m"},
      {ColourMode::Xterm256, 0x93, "\x1b[0;5;38;5;37;48;5;19m"},
      {ColourMode::TrueColour, 0x6E, "\x1b[0;38;2;255;255;85;48;2;170;85;0m"},
  };
  for (const Case& c : cases) {
    Scene s;
    s.screen.fill(Cell{'X', c.attr});
    Renderer r(c.mode);
    const std::string out = r.render(s.frame());
    EXPECT_NE(out.find(c.sgr), std::string::npos) << "mode " << static_cast<int>(c.mode) << " attr "
                                                  << int(c.attr) << ": " << out.substr(0, 40);
    // One SGR for a screen of one attribute.
    EXPECT_EQ(out.find('m', out.find(c.sgr) + std::string(c.sgr).size()), std::string::npos);
  }
}

TEST(Renderer, ColourModeFromTheEnvironment) {
  struct Case {
    const char* term;
    const char* colorterm;
    ColourMode want;
  };
  const Case cases[] = {
      {"xterm-256color", "truecolor", ColourMode::TrueColour},
      {"xterm-256color", "24bit", ColourMode::TrueColour},
      {"xterm-256color", nullptr, ColourMode::Xterm256},
      {"tmux-256color", "", ColourMode::Xterm256},
      {"screen-256color", nullptr, ColourMode::Xterm256},
      {"xterm", nullptr, ColourMode::Xterm256},
      {"screen", nullptr, ColourMode::Xterm256},
      {"linux", nullptr, ColourMode::Ansi8},
      {"vt100", nullptr, ColourMode::Ansi8},
      {nullptr, nullptr, ColourMode::Ansi8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_mode_for({c.term, c.colorterm}), c.want)
        << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)");
  }
}

TEST(Renderer, ColourModeByTerminalFamilyAndTheOverride) {
  struct Case {
    const char* term;
    const char* colorterm;
    const char* override;
    ColourMode want;
  };
  const Case cases[] = {
      // Every terminal that calls itself xterm has 256 colours, and so do these families.
      {"xterm", nullptr, nullptr, ColourMode::Xterm256},
      {"xterm-kitty", nullptr, nullptr, ColourMode::Xterm256},
      {"xterm-new", nullptr, nullptr, ColourMode::Xterm256},
      {"screen.linux", nullptr, nullptr, ColourMode::Xterm256},
      {"tmux", nullptr, nullptr, ColourMode::Xterm256},
      {"vte", nullptr, nullptr, ColourMode::Xterm256},
      {"gnome", nullptr, nullptr, ColourMode::Xterm256},
      {"konsole", nullptr, nullptr, ColourMode::Xterm256},
      {"putty", nullptr, nullptr, ColourMode::Xterm256},
      {"st", nullptr, nullptr, ColourMode::Xterm256},
      {"alacritty", nullptr, nullptr, ColourMode::Xterm256},
      {"foot", nullptr, nullptr, ColourMode::Xterm256},
      {"foot-extra", nullptr, nullptr, ColourMode::Xterm256},
      {"wezterm", nullptr, nullptr, ColourMode::Xterm256},
      {"mlterm", nullptr, nullptr, ColourMode::Xterm256},
      {"rxvt-unicode-256color", nullptr, nullptr, ColourMode::Xterm256},
      {"foot-direct", nullptr, nullptr, ColourMode::TrueColour},
      {"xterm", "truecolor", nullptr, ColourMode::TrueColour},
      // Those whose own entries name fewer colours or another palette.
      {"xterm-16color", nullptr, nullptr, ColourMode::Ansi16},
      {"rxvt", nullptr, nullptr, ColourMode::Ansi16},
      {"rxvt-unicode", nullptr, nullptr, ColourMode::Ansi16},
      {"xterm-color", nullptr, nullptr, ColourMode::Ansi8},
      {"xterm-mono", nullptr, nullptr, ColourMode::Ansi8},
      {"linux", nullptr, nullptr, ColourMode::Ansi8},
      {"vt220", nullptr, nullptr, ColourMode::Ansi8},
      {"dumb", nullptr, nullptr, ColourMode::Ansi8},
      {"eterm-color", nullptr, nullptr, ColourMode::Ansi8},
      {"stv52", nullptr, nullptr, ColourMode::Ansi16},  // not st: a name of its own
      {"some-new-terminal", nullptr, nullptr, ColourMode::Ansi16},
      // The override wins over TERM and COLORTERM; one that names no mode changes nothing.
      {"linux", nullptr, "256", ColourMode::Xterm256},
      {"xterm-256color", "truecolor", "16", ColourMode::Ansi16},
      {"xterm", nullptr, "8", ColourMode::Ansi8},
      {"xterm", nullptr, "24BIT", ColourMode::TrueColour},
      {"xterm", nullptr, "TrueColor", ColourMode::TrueColour},
      {"linux", nullptr, "lots", ColourMode::Ansi8},
      {"xterm", nullptr, "", ColourMode::Xterm256},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colour_mode_for({c.term, c.colorterm}, c.override), c.want)
        << c.term << " / " << (c.colorterm ? c.colorterm : "(unset)") << " / "
        << (c.override ? c.override : "(unset)");
  }
}

TEST(Renderer, OnlyChangedCellsAreWritten) {
  Scene s;
  s.screen.fill(Cell{' ', 0x1F});
  s.put(10, 20, "Hello", 0x1F);
  Renderer r(ColourMode::Ansi16);
  r.render(s.frame());

  EXPECT_EQ(r.render(s.frame()), "") << "nothing changed";

  s.put(10, 21, "a", 0x1F);
  EXPECT_EQ(r.render(s.frame()), "\x1b[11;22Ha");

  // Two changes close together on one row: the cursor steps back from where the last write
  // left it, and the unchanged cell between them is rewritten rather than skipped.
  s.put(10, 20, "J", 0x1F);
  s.put(10, 22, "L", 0x1F);
  EXPECT_EQ(r.render(s.frame()), "\b\bJaL");

  // A change of attribute only sets what differs (the background stays).
  s.put(10, 20, "J", 0x1E);
  EXPECT_EQ(r.render(s.frame()), "\b\b\b\x1b[93mJ");

  // Far away: an absolute move.
  s.put(2, 3, "K", 0x1E);
  EXPECT_EQ(r.render(s.frame()), "\x1b[3;4HK");
}

TEST(Renderer, FullRepaintStartsHomeAndWalksRowByRow) {
  Scene s;
  s.screen.fill(Cell{'.', 0x07});
  Renderer r(ColourMode::Ansi16);
  const std::string out = r.render(s.frame());
  const std::string row(kCols, '.');
  std::string want = "\x1b[?25l\x1b[H\x1b[0;37;40m" + row;
  for (int i = 1; i < kRows; ++i) want += "\r\n" + row;
  EXPECT_EQ(out, want);
}

TEST(Renderer, CursorIsHiddenWhileDrawingAndLeftWhereTheConsoleSays) {
  Scene s;
  s.visible = true;
  s.row = 5;
  s.col = 7;
  Renderer r(ColourMode::Ansi16);
  std::string out = r.render(s.frame());
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 12), "\x1b[6;8H\x1b[?25h");

  // Only the cursor moves: no hiding, just the move.
  s.col = 9;
  EXPECT_EQ(r.render(s.frame()), "\x1b[2C");

  // A cell changes while the cursor is shown: hidden for the write, shown again at the end.
  s.put(0, 0, "Z", 0x07);
  out = r.render(s.frame());
  EXPECT_EQ(out, "\x1b[?25l\x1b[HZ\x1b[6;10H\x1b[?25h");

  s.visible = false;
  EXPECT_EQ(r.render(s.frame()), "\x1b[?25l");
  // A hidden cursor is not moved about.
  s.row = 20;
  EXPECT_EQ(r.render(s.frame()), "");
  s.put(0, 1, "Y", 0x07);
  EXPECT_EQ(r.render(s.frame()), "\x1b[1;2HY");
}

TEST(Renderer, ColumnEightyAndNeighbouringRows) {
  Scene s;
  Renderer r(ColourMode::Ansi16);
  r.render(s.frame());
  s.put(3, 79, "A", 0x07);
  s.put(4, 0, "B", 0x07);
  // With auto-wrap off the cursor's place after the last column is not trusted: CR LF.
  EXPECT_EQ(r.render(s.frame()), "\x1b[4;80HA\r\nB");
}

TEST(Renderer, GlyphOverrideRedrawsTheCellsThatUseIt) {
  Scene s;
  s.put(2, 2, "\x0B\x0C", 0x4F);
  Renderer r(ColourMode::Ansi16);
  EXPECT_NE(r.render(s.frame()).find("\u2642\u2640"), std::string::npos);
  // Blanks leave the foreground alone, so only the background is set again.
  s.glyphs[0x0B] = U'©';
  EXPECT_EQ(r.render(s.frame()), "\x1b[3;3H\x1b[41m©");
  s.glyphs.fill(0);
  EXPECT_EQ(r.render(s.frame()), "\b\u2642");
}

TEST(Renderer, LargerTerminalCentresTheScreenOnBlack) {
  Scene s;
  s.screen.fill(Cell{'#', 0x1F});
  Renderer r(ColourMode::Ansi16);
  r.set_size(31, 100);
  EXPECT_EQ(r.origin_row(), 3);
  EXPECT_EQ(r.origin_col(), 10);
  const std::string out = r.render(s.frame());
  EXPECT_EQ(out.rfind("\x1b[?25l\x1b[0;37;40m\x1b[2J\x1b[4;11H\x1b[97;44m#", 0), 0u)
      << out.substr(0, 60);
  EXPECT_EQ(vocabulary_error(out), "");

  s.put(24, 79, "!", 0x1F);
  EXPECT_EQ(r.render(s.frame()), "\b!");
  s.put(0, 0, "?", 0x1F);
  EXPECT_EQ(r.render(s.frame()), "\x1b[4;11H?");

  // Back to exactly 80x25: no erase needed, every cell is written.
  r.set_size(25, 80);
  const std::string again = r.render(s.frame());
  EXPECT_EQ(again.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(again.rfind("\x1b[H", 0), 0u);
}

TEST(Renderer, NoticeFitsAnySizeAndForcesAFullRepaint) {
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 5}, {3, 18}, {24, 80}, {25, 79}, {10, 200}};
  for (auto [rows, cols] : sizes) {
    Renderer r(ColourMode::Ansi16);
    r.set_size(rows, cols);
    EXPECT_FALSE(r.fits());
    const std::string out = r.render_notice();
    EXPECT_EQ(vocabulary_error(out), "") << rows << "x" << cols;
    // Every text run starts at a CUP inside the terminal and ends before its right edge.
    for (std::size_t at = out.find("\x1b[", 0); at != std::string::npos;
         at = out.find("\x1b[", at + 1)) {
      const std::size_t end = out.find_first_of("HJml", at + 2);
      if (out[end] != 'H') continue;
      const std::string params = out.substr(at + 2, end - at - 2);
      const int row = std::stoi(params);
      const int col = std::stoi(params.substr(params.find(';') + 1));
      std::size_t text_end = out.find('\x1b', end);
      if (text_end == std::string::npos) text_end = out.size();
      const int len = static_cast<int>(text_end - end - 1);
      EXPECT_LE(row, rows) << rows << "x" << cols;
      EXPECT_LE(col - 1 + len, cols) << rows << "x" << cols;
    }
  }
  Renderer r(ColourMode::Ansi16);
  Scene s;
  r.render(s.frame());
  r.set_size(20, 60);
  r.render_notice();
  r.set_size(25, 80);
  const std::string out = r.render(s.frame());
  EXPECT_EQ(out.rfind("\x1b[H\x1b[0;37;40m", 0), 0u) << "full repaint after the notice";
}

TEST(Renderer, InvalidateRepaintsEverythingFromAnUnknownPen) {
  Scene s;
  s.put(0, 0, "ab", 0x2A);
  Renderer r(ColourMode::Ansi16);
  const std::string first = r.render(s.frame());
  r.invalidate();
  EXPECT_EQ(r.render(s.frame()), first);
}

// The bytes of an 8-bit glyph set: only ESC [ and the two charset switches, printable ASCII and
// 0xA0-0xFF. Returns what broke it.
std::string eight_bit_error(const std::string& out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto b = static_cast<uint8_t>(out[i]);
    if (b == 0x1B) {
      const std::string next = out.substr(i + 1, 2);
      if (next == "(0" || next == "(B" || next.substr(0, 1) == "[") continue;
      return "escape " + next + " at " + std::to_string(i);
    }
    if (b >= 0x80 && b < 0xA0) return "C1 byte " + std::to_string(b) + " at " + std::to_string(i);
    if (b < 0x20 && b != '\r' && b != '\n' && b != '\b')
      return "control byte at " + std::to_string(i);
  }
  return "";
}

TEST(Renderer, EightBitSetsDrawFramesThroughTheLineDrawingSet) {
  Scene s;
  s.put(1, 0, "\xDA\xC4\xC4\xBF", 0x1F);  // ┌──┐
  s.put(1, 4, "\x82t\xE9", 0x1F);         // é, t, Θ
  Renderer r(ColourMode::Xterm256, RendererOptions{GlyphSet::eight_bit("ISO-8859-1")});
  const std::string out = r.render(s.frame());
  EXPECT_EQ(eight_bit_error(out), "");
  EXPECT_NE(out.find("\x1b(0lqqk\x1b(B\xE9tO"), std::string::npos) << out.substr(0, 200);
  // A changed letter next to the frame: the set is known, so no switch is sent again.
  s.put(1, 5, "x", 0x1F);
  EXPECT_EQ(r.render(s.frame()), "\x1b[2;6H\x1b[48;5;19mx");
  s.put(1, 1, "\xCD", 0x1F);  // ═ is ─ in the line-drawing set: nothing to write
  EXPECT_EQ(r.render(s.frame()), "");
  s.put(1, 2, "\xC5", 0x1F);  // ┼
  EXPECT_EQ(r.render(s.frame()), "\x1b[4D\x1b(0n");
  // After something else wrote to the terminal its set is not known: switched again.
  r.invalidate();
  const std::string again = r.render(s.frame());
  EXPECT_EQ(again.find("\x1b(0"), again.find("\x1b(0lq"));
  EXPECT_LT(again.find("\x1b(B"), again.find("\x1b(0")) << "the blanks before it are ASCII";
  // The notice is plain ASCII whatever the set was.
  r.set_size(10, 40);
  EXPECT_EQ(r.render_notice().rfind("\x1b[?25l\x1b[0m\x1b[2J\x1b(B", 0), 0u);
  // Every code in every attribute stays within the set's bytes.
  for (int i = 0; i < kRows * kCols; ++i) {
    s.screen.at(i / kCols, i % kCols) =
        Cell{static_cast<uint8_t>(i % 256), static_cast<uint8_t>((i / 3) % 256)};
  }
  for (const char* codeset : {"ISO-8859-1", "KOI8-R", "CP1252", "ANSI_X3.4-1968"}) {
    Renderer all(ColourMode::Ansi16, RendererOptions{GlyphSet::eight_bit(codeset)});
    EXPECT_EQ(eight_bit_error(all.render(s.frame())), "") << codeset;
  }
}

TEST(Renderer, BlocksAsBlanksInTheirColourWhereTheModeHasIt) {
  struct Case {
    ColourMode mode;
    GlyphSet set;
    uint8_t ch;
    uint8_t attr;
    const char* want;  // after the cursor move
  };
  const Case cases[] = {
      // █ dark grey on black: a blank on dark grey.
      {ColourMode::Xterm256, GlyphSet(true), 0xDB, 0x08, "\x1b[0;38;5;240;48;5;240m "},
      {ColourMode::TrueColour, GlyphSet(true), 0xDB, 0x06, "\x1b[0;38;2;170;85;0;48;2;170;85;0m "},
      {ColourMode::Ansi16, GlyphSet(true), 0xDB, 0x0E, "\x1b[0;93;103m "},
      // Eight colours have no bright background: the glyph stays.
      {ColourMode::Ansi8, GlyphSet(true), 0xDB, 0x0E, "\x1b[0;1;33;40m\u2588"},
      {ColourMode::Ansi8, GlyphSet(true), 0xDB, 0x06, "\x1b[0;33;43m "},
      // A background does not blink: the glyph stays.
      {ColourMode::Xterm256, GlyphSet(true), 0xDB, 0x86, "\x1b[0;5;38;5;130;48;5;16m\u2588"},
      // Without solid blocks (and for the half blocks) the glyphs as they are.
      {ColourMode::Xterm256, GlyphSet(), 0xDB, 0x08, "\x1b[0;38;5;240;48;5;16m\u2588"},
      {ColourMode::Xterm256, GlyphSet(true), 0xDF, 0x08, "\x1b[0;38;5;240;48;5;16m\u2580"},
      // The Linux console's fonts have no half blocks: the whole cell in the shadow's colour.
      {ColourMode::Ansi8, GlyphSet::linux_console(), 0xDF, 0x60, "\x1b[0;30;40m "},
      {ColourMode::Ansi8, GlyphSet::linux_console(), 0xDF, 0x08, "\x1b[0;1;30;40m\u2588"},
      // An 8-bit set has no block glyph at all: the blank, in the nearest colour there is.
      {ColourMode::Ansi8, GlyphSet::eight_bit("ISO-8859-1"), 0xDC, 0x08, "\x1b[0;1;30;40m\x1b(B "},
      {ColourMode::Xterm256, GlyphSet::eight_bit("ISO-8859-1"), 0xDC, 0x68,
       "\x1b[0;38;5;240;48;5;240m\x1b(B "},
  };
  for (const Case& c : cases) {
    Scene s;
    s.put(0, 0, std::string(1, static_cast<char>(c.ch)), c.attr);
    Renderer r(c.mode, RendererOptions{c.set});
    const std::string out = r.render(s.frame());
    const std::string head = "\x1b[?25l\x1b[H";
    EXPECT_EQ(out.substr(head.size(), std::string(c.want).size()), c.want)
        << "mode " << static_cast<int>(c.mode) << " code " << int(c.ch) << " attr " << int(c.attr);
  }
}

// Which terminal row shows each screen row, by terminal height, for a real terminal (the last
// two rows may go unseen) and for a renderer that needs every row.
TEST(Renderer, RowMappingByTerminalHeight) {
  struct Case {
    int height;
    int min_rows;
    int origin;  // the terminal row of screen row 0
    int shown;   // screen rows shown, from the top
  };
  const Case cases[] = {
      {0, kTerminalMinRows, 0, 0},
      {10, kTerminalMinRows, 0, 0},
      {22, kTerminalMinRows, 0, 0},
      {23, kTerminalMinRows, 0, 23},
      {24, kTerminalMinRows, 0, 24},
      {25, kTerminalMinRows, 0, 25},
      {26, kTerminalMinRows, 0, 25},
      {27, kTerminalMinRows, 1, 25},
      {31, kTerminalMinRows, 3, 25},
      {50, kTerminalMinRows, 12, 25},
      {24, kRows, 0, 0},
      {25, kRows, 0, 25},
      {23, kRows - 1, 0, 0},
      {24, kRows - 1, 0, 24},
  };
  for (const Case& c : cases) {
    const RowMapping m = row_mapping(c.height, c.min_rows);
    const std::string what =
        "height " + std::to_string(c.height) + ", min_rows " + std::to_string(c.min_rows);
    EXPECT_EQ(m.origin, c.origin) << what;
    EXPECT_EQ(m.shown, c.shown) << what;
    for (int row = 0; row < kRows; ++row) {
      EXPECT_EQ(m.terminal_row(row), row < c.shown ? c.origin + row : -1)
          << what << ", row " << row;
    }
    // The renderer takes the same mapping.
    Renderer r(ColourMode::Ansi16, RendererOptions{GlyphSet(), c.min_rows});
    r.set_size(c.height, 80);
    EXPECT_EQ(r.fits(), c.shown > 0) << what;
    if (r.fits()) {
      EXPECT_EQ(r.shown_rows(), c.shown) << what;
      EXPECT_EQ(r.origin_row(), c.origin) << what;
    }
  }
  EXPECT_EQ(terminal_options_for("xterm", "UTF-8").min_rows, kTerminalMinRows);
}

TEST(Renderer, TwentyThreeRowsShowTheFirstTwentyThree) {
  Scene s;
  for (int r = 0; r < kRows; ++r) s.put(r, 0, "row" + std::to_string(r), 0x07);
  Renderer r(ColourMode::Ansi16, terminal_options_for("xterm", "UTF-8"));
  r.set_size(23, 80);
  ASSERT_TRUE(r.fits());
  std::string out = r.render(s.frame());
  EXPECT_NE(out.find("row22"), std::string::npos);
  EXPECT_EQ(out.find("row23"), std::string::npos);
  EXPECT_EQ(out.find("row24"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[24"), std::string::npos) << "nothing goes below the last row";
  // A cursor on a row that does not show is not shown.
  s.visible = true;
  s.row = 23;
  EXPECT_EQ(r.render(s.frame()), "");
  s.row = 22;
  EXPECT_NE(r.render(s.frame()).find("\x1b[?25h"), std::string::npos);
  // A status line that goes away: every row shows again, in full.
  r.set_size(24, 80);
  out = r.render(s.frame());
  EXPECT_NE(out.find("row23"), std::string::npos);
  EXPECT_NE(out.find("row0"), std::string::npos);
  r.set_size(22, 80);
  EXPECT_FALSE(r.fits());
  EXPECT_NE(r.render_notice().find("need 80x23, have 80x22"), std::string::npos);
}

TEST(Renderer, TwentyFourRowsShowAllButTheLastRowAndNoCursorThere) {
  Scene s;
  for (int r = 0; r < kRows; ++r) s.put(r, 0, "row" + std::to_string(r), 0x07);
  Renderer r(ColourMode::Ansi16, RendererOptions{GlyphSet(), kRows - 1});
  r.set_size(24, 80);
  ASSERT_TRUE(r.fits());
  EXPECT_EQ(r.origin_row(), 0);
  EXPECT_EQ(r.shown_rows(), 24);
  std::string out = r.render(s.frame());
  EXPECT_NE(out.find("row23"), std::string::npos);
  EXPECT_EQ(out.find("row24"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[25"), std::string::npos) << "nothing goes below the last row";
  // A change on the last row alone writes nothing; a cursor there is not shown.
  s.put(24, 10, "changed", 0x07);
  EXPECT_EQ(r.render(s.frame()), "");
  s.visible = true;
  s.row = 24;
  EXPECT_EQ(r.render(s.frame()), "");
  s.row = 23;
  EXPECT_EQ(r.render(s.frame()), "\r\x1b[?25h");
  s.row = 24;
  EXPECT_EQ(r.render(s.frame()), "\x1b[?25l");
  // One row fewer is too small; the notice says what is needed and what to do.
  r.set_size(23, 80);
  EXPECT_FALSE(r.fits());
  r.set_size(24, 79);
  EXPECT_FALSE(r.fits());
  out = r.render_notice();
  for (const char* line :
       {"Terminal too small", "need 80x24, have 79x24",
        "Enlarge the window and it goes on by itself", "or press Ctrl-C to quit"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(vocabulary_error(out), "");
  // Back at 80x25 every row shows again.
  r.set_size(25, 80);
  out = r.render(s.frame());
  EXPECT_NE(out.find("changed"), std::string::npos);
}

}  // namespace
}  // namespace zt
