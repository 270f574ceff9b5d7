// SPDX-License-Identifier: MIT
// The instruction bar and the two feedback panels, cell by cell on row 22.
#include "game/instr_bar.h"

#include <gtest/gtest.h>

#include <ostream>

#include "console/colour.h"
#include "console/testing/headless.h"

namespace zt {
namespace {

uint8_t attr(std::string_view pair) {
  return parse_pair(pair).attribute();
}

// The bar's cells (row 22, columns 16-63) as code page 437 bytes.
std::string bar_text(const Screen& s) {
  std::string out;
  for (int c = kBarLeft; c <= kBarRight; ++c) out += static_cast<char>(s.at(kBarRow, c).ch);
  return out;
}

// One run of equal colour: first and last column and the pair it is drawn in.
struct ColourRun {
  int first;
  int last;
  std::string_view pair;
};

struct PanelCase {
  const char* name;
  void (*draw)(Console&);
  std::string text;  // columns 16-63, code page 437
  std::vector<ColourRun> runs;
  int end_col;  // the output position afterwards
};

// Names the case in test listings (instead of a dump of its bytes).
void PrintTo(const PanelCase& c, std::ostream* os) {
  *os << c.name;
}

class PanelTest : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelTest, DrawsItsTextsInTheirColoursOverWhateverWasThere) {
  const PanelCase& pc = GetParam();
  HeadlessRig rig;
  Console& con = rig.console;
  // Something else on the bar first: the report's key legend, longer than every panel.
  con.set_color("w+/g");
  con.say({kBarRow, 10}, std::string(60, 'X'));
  pc.draw(con);

  const Screen& s = con.screen();
  EXPECT_EQ(bar_text(s), pc.text) << pc.name;
  for (const ColourRun& run : pc.runs) {
    for (int c = run.first; c <= run.last; ++c) {
      EXPECT_EQ(s.at(kBarRow, c).attr, attr(run.pair)) << pc.name << " column " << c;
    }
  }
  // Column 63, the bar's last, stays a red blank; outside the bar nothing is touched.
  EXPECT_EQ(s.at(kBarRow, 63).ch, ' ');
  EXPECT_EQ(s.at(kBarRow, 63).attr, attr("/r"));
  EXPECT_EQ(s.at(kBarRow, 15).ch, 'X');
  EXPECT_EQ(s.at(kBarRow, 64).ch, 'X');
  EXPECT_EQ(con.row(), kBarRow);
  EXPECT_EQ(con.col(), pc.end_col) << pc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Bar, PanelTest,
    ::testing::Values(PanelCase{"INSTR_BAR",
                                INSTR_BAR,
                                " Use \x18\x19 then \x11\xC4\xD9 to make Selection  Esc to Quit ",
                                {{16, 16, "/r"},
                                 {17, 19, "w+/r"},
                                 {21, 22, "gr+/r"},
                                 {24, 27, "w+/r"},
                                 {29, 31, "gr+/r"},
                                 {33, 49, "w+/r"},
                                 {52, 54, "gr+/r"},
                                 {56, 62, "w+/r"}},
                                63},
                      PanelCase{"CORRECT_AN",
                                CORRECT_AN,
                                " \x02 >> CORRECT << \x02     press Space to continue  ",
                                {{16, 16, "/r"},
                                 {17, 20, "w+/r"},
                                 {22, 28, "gr+*/r"},
                                 {30, 33, "w+/r"},
                                 {34, 38, "/r"},
                                 {39, 43, "w+/r"},
                                 {45, 49, "gr+/r"},
                                 {51, 61, "w+/r"},
                                 {62, 63, "/r"}},
                                62},
                      PanelCase{"WRONG_ANS",
                                WRONG_ANS,
                                "   >> WRONG <<         press Space to continue  ",
                                {{16, 18, "/r"},
                                 {19, 20, "w+/r"},
                                 {22, 26, "gr+*/r"},
                                 {28, 29, "w+/r"},
                                 {30, 38, "/r"},
                                 {39, 43, "w+/r"},
                                 {45, 49, "gr+/r"},
                                 {51, 61, "w+/r"}},
                                62}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(InstrBar, ShowsTheArrowsAndEnterKeyGlyphs) {
  HeadlessRig rig;
  INSTR_BAR(rig.console);
  rig.console.present();
  const std::string text = screen_text(rig.terminal.shown());
  EXPECT_NE(text.find("Use ↑↓ then ◄─┘ to make Selection  Esc to Quit"), std::string::npos) << text;
}

}  // namespace
}  // namespace zt
