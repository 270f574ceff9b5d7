// SPDX-License-Identifier: MIT
// The instruction bar and the feedback panels. Each clears the whole bar first, so nothing of
// the previous text remains; every text after that is placed a few columns after the end of
// the one before, so the panels line up: the verdict at column 22, "press Space to continue"
// at columns 39-61 in both.
#include "game/instr_bar.h"

#include "game/colours.h"

namespace zt {
namespace {

constexpr std::string_view kVerdict = "gr+*/r";  // blinking yellow on red

// Clears the bar in red; the output position goes to its first cell.
void clear_bar(Console& con) {
  con.set_color(kBarColour);
  con.clear({kBarRow, kBarLeft, kBarRow, kBarRight});
}

// Writes `text` in `colour`, `gap` columns after the current output position.
void after(Console& con, std::string_view colour, int gap, std::string_view text) {
  con.set_color(colour);
  con.say({kBarRow, con.col() + gap}, text);
}

void press_space(Console& con, int gap) {
  after(con, kBarTextColour, gap, "press");
  after(con, kBarKeyColour, 1, "Space");
  after(con, kBarTextColour, 1, "to continue");
}

}  // namespace

void INSTR_BAR(Console& con) {
  clear_bar(con);
  con.set_color(kBarTextColour);
  con.say({kBarRow, 17}, "Use");
  after(con, kBarKeyColour, 1, "\x18\x19");  // up and down arrows
  after(con, kBarTextColour, 1, "then");
  after(con, kBarKeyColour, 1, "\x11\xC4\xD9");  // a picture of the Enter key
  after(con, kBarTextColour, 1, "to make Selection");
  after(con, kBarKeyColour, 2, "Esc");
  after(con, kBarTextColour, 1, "to Quit");
}

void CORRECT_AN(Console& con) {
  clear_bar(con);
  after(con, kBarTextColour, 1, "\x02 >>");
  after(con, kVerdict, 1, "CORRECT");
  after(con, kBarTextColour, 1, "<< \x02");
  press_space(con, 5);
}

void WRONG_ANS(Console& con) {
  clear_bar(con);
  after(con, kBarTextColour, 3, ">>");
  after(con, kVerdict, 1, "WRONG");
  after(con, kBarTextColour, 1, "<<");
  press_space(con, 9);
}

}  // namespace zt
