// SPDX-License-Identifier: MIT
// The game's category panel, drawn with the box toolkit by a test program in an emulated
// terminal: layout, colours, the dimming shadow, the cursor, and the key that ends it.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "testing/harness.h"

namespace zt::e2e {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The panel as the screen shows it: a yellow-on-red single-line box on rows 5-21 x columns
// 5-73, the heading on its top edge, and the names centred in 27 columns from column 26. The
// shadow dims blanks, so it shows no characters.
std::string expected_panel() {
  const std::vector<std::pair<int, std::string>> names = {
      {7, "The First Seasons"},          {9, "Personnel Files"},
      {11, "Character Quotes"},          {13, "Love & War"},
      {15, "Miscellaneous ZUNK"},        {17, "The Last Seasons"},
      {19, "General Knowledge (All 6)"},
  };
  std::vector<std::string> rows(25);
  rows[5] =
      std::string(5, ' ') + "┌" + repeat("─", 24) + " Select a Category " + repeat("─", 24) + "┐";
  for (int r = 6; r <= 20; ++r) {
    std::string inside(67, ' ');  // columns 6-72
    for (const auto& [row, text] : names) {
      if (row == r) inside.replace(26 + (27 - text.size()) / 2 - 6, text.size(), text);
    }
    rows[r] = std::string(5, ' ') + "│" + inside + "│";
  }
  rows[21] = std::string(5, ' ') + "└" + repeat("─", 67) + "┘";
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? "\n" : "") + rows[i];
  return out;
}

// xterm-256 palette indices the renderer uses for the PC colours on this terminal.
const Colour kBlack = Colour::indexed(16);
const Colour kBlue = Colour::indexed(19);
const Colour kRed = Colour::indexed(124);
const Colour kLightGrey = Colour::indexed(248);
const Colour kYellow = Colour::indexed(227);
const Colour kBrightWhite = Colour::indexed(231);

TEST(PanelDemoE2e, CategoryPanelLooksAsTheGameDrawsIt) {
  Options o;
  o.argv = {build_path("bin/panel_demo")};
  o.unset = {"COLORTERM"};
  const auto start = std::chrono::steady_clock::now();
  Session s(o);
  const std::string want = expected_panel();
  ASSERT_TRUE(s.wait_until([&] { return s.screen_text() == want; }))
      << s.describe() << "\nwanted:\n"
      << want;
  std::cout << "panel complete after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count()
            << " ms (program start included)\n";

  // A blank shows no foreground, so the terminal is not told one: blanks are checked by their
  // background alone. The shadow dims blanks on the black screen, so it shows only as the
  // absence of the panel's red.
  struct Expect {
    int row, col;
    std::optional<Colour> fg;
    Colour bg;
    const char* what;
  };
  const std::vector<Expect> cells = {
      {5, 5, kYellow, kRed, "top-left corner"},
      {21, 73, kYellow, kRed, "bottom-right corner"},
      {12, 40, std::nullopt, kRed, "inside of the box"},
      {5, 30, std::nullopt, kBlue, "heading, leading blank"},
      {5, 31, kBrightWhite, kBlue, "heading, first letter"},
      {5, 48, std::nullopt, kBlue, "heading, trailing blank"},
      {5, 49, kYellow, kRed, "top edge after the heading"},
      {7, 26, std::nullopt, kLightGrey, "first category, padding"},
      {7, 31, kBrightWhite, kLightGrey, "first category, text"},
      {7, 52, std::nullopt, kLightGrey, "first category, last padding cell"},
      {7, 53, std::nullopt, kRed, "after the first category"},
      {9, 32, kYellow, kRed, "second category"},
      {19, 27, kYellow, kRed, "last category"},
      {22, 6, std::nullopt, kBlack, "shadow row, first cell"},
      {22, 74, std::nullopt, kBlack, "shadow corner"},
      {6, 74, std::nullopt, kBlack, "shadow column, first cell"},
  };
  for (const Expect& e : cells) {
    const CellView c = s.cell(e.row, e.col);
    if (e.fg) {
      EXPECT_EQ(c.fg.str(), e.fg->str()) << e.what;
    }
    EXPECT_EQ(c.bg.str(), e.bg.str()) << e.what;
  }

  // The box toolkit shows the cursor when it is done; the key wait puts it on row 20, column 0.
  EXPECT_TRUE(s.wait_until([&] {
    return s.cursor_visible() && s.cursor().row == 20 && s.cursor().col == 0;
  })) << s.describe();

  s.type("x");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(s.modes_as_initial());
}

}  // namespace
}  // namespace zt::e2e
