// The instruction bar and the feedback panels. Each clears the whole bar first, so nothing of
// the previous text remains; every text after that is placed a few columns after the end of
// the one before, so the panels line up: the verdict at column 22, "press Space to continue"
// at columns 39-61 in both.
#include "game/instr_bar.h"

namespace zt {
namespace {

constexpr std::string_view kBarColour = "/r";
constexpr std::string_view kText = "w+/r";
constexpr std::string_view kKey = "gr+/r";
constexpr std::string_view kVerdict = "gr+*/r";

// Clears the bar in red; the output position goes to its first cell.
void clear_bar(Console& con) {
  con.set_color(kBarColour);
  con.clear(kBarRow, kBarLeft, kBarRow, kBarRight);
}

// Writes `text` in `colour`, `gap` columns after the current output position.
void after(Console& con, int gap, std::string_view colour, std::string_view text) {
  con.set_color(colour);
  con.say(kBarRow, con.col() + gap, text);
}

void press_space(Console& con, int gap) {
  after(con, gap, kText, "press");
  after(con, 1, kKey, "Space");
  after(con, 1, kText, "to continue");
}

}  // namespace

void INSTR_BAR(Console& con) {
  clear_bar(con);
  con.set_color(kText);
  con.say(kBarRow, 17, "Use");
  after(con, 1, kKey, "\x18\x19");         // up and down arrows
  after(con, 1, kText, "then");
  after(con, 1, kKey, "\x11\xC4\xD9");     // a picture of the Enter key
  after(con, 1, kText, "to make Selection");
  after(con, 2, kKey, "Esc");
  after(con, 1, kText, "to Quit");
}

void CORRECT_AN(Console& con) {
  clear_bar(con);
  after(con, 1, kText, "\x02 >>");
  after(con, 1, kVerdict, "CORRECT");
  after(con, 1, kText, "<< \x02");
  press_space(con, 5);
}

void WRONG_ANS(Console& con) {
  clear_bar(con);
  after(con, 3, kText, ">>");
  after(con, 1, kVerdict, "WRONG");
  after(con, 1, kText, "<<");
  press_space(con, 9);
}

}  // namespace zt
