// SPDX-License-Identifier: MIT
// The game driver.
#include "game/zunktriv.h"

#include <optional>

#include "display/isansi.h"
#include "display/snow.h"
#include "game/colours.h"
#include "game/instr_bar.h"
#include "game/layout.h"
#include "game/library.h"
#include "game/report.h"
#include "game/round.h"
#include "screen/box_func.h"
#include "screen/shadow_box.h"

namespace zt {
namespace {

// The notice for a terminal without the probe's answer, and the blank screen it leaves: bright
// white on black.
constexpr std::string_view kNoticeColour = "w+/n";

// The notice for a terminal that did not answer the cursor position request.
void ansi_notice(Console& con) {
  con.clear_screen();
  for (int i = 0; i < 3; ++i) con.tone(320, Ticks{2});
  con.set_color(kNoticeColour);
  con.say({12, 20}, "ANSI.SYS must be loaded by CONFIG.SYS in");
  con.say({13, 20}, " order for Zunk Trivia to work properly.");
  con.say({15, 20}, "    Press any key to return to DOS.");
  con.key_wait();
  con.clear_screen();
  con.present();
}

void category_panel(Console& con) {
  con.clear_screen();
  EBOX(con, {5, 5, 21, 73},
       {.COLOR = "GR+/R",
        .SPEED = 30,
        .BOXTYPE = B_SINGLE,
        .SHADOW = true,
        .BTITLE = "",
        .BCOLOR = "w+/b"});
  con.set_color("w+/b");
  con.say({5, 30}, " Select a Category ");
  for (const PanelLine& line : kCategoryPanelLines) {
    con.set_color(line.colour);
    con.say({line.row, kPanelNameColumn}, centred(line.text, kPanelNameWidth));
  }
  // Any key goes on; black on black keeps the echo of a printable key invisible.
  con.set_color("n/n");
  con.key_wait();
}

void playing_screen(Session& s, CopyrightState& copyright) {
  Console& con = s.con;
  BufferedUpdate update(con);
  SHADOW_BOX(con, {0, kTitleLeft, 2, kTitleRight}, {"r", "n+"});
  con.set_color("gr+/r");
  con.say({0, kTitleLeft}, centred("Z * U * N * K", kTitleWidth));
  con.say({1, kTitleLeft}, centred("T r i v i a   G a m e", kTitleWidth));
  con.set_color("W+/r");
  con.say({2, kTitleLeft}, version_line(COPYRIGHT(con, copyright, 11, 12)));
  con.set_color("w+/gr");
  con.clear({4, 0, 24, 79});
  con.frame({4, 0, 24, 79}, FrameStyle::numbered(1));
  SHADOW_BOX(con, {kBoxTop, kBoxLeft, kBoxBottom, kBoxRight}, {kBoxColour, kPanelShadowColour});
  SHADOW_BOX(con, {kBarRow, kBarLeft, kBarRow, kBarRight}, {"r", kPanelShadowColour});
  INSTR_BAR(con);
}

// Runs of rounds, each ended by Esc, with a score report after each run that counted a
// question; ends when the player quits at the report or leaves the first run at once.
void main_loop(Session& s) {
  for (;;) {
    while (s.VALUE == 0 || s.VALUE == key::kSpace) {
      if (PLAY_ROUND(s) == RoundEnd::Abandoned) break;
    }
    if (s.QUESTIONS == 0) return;
    SCORE_REPORT(s);
    if (s.VALUE != key::kSpace) return;
    INSTR_BAR(s.con);
  }
}

// Runs `step`; a termination request that arrives inside it (an alert box waiting for a key)
// must not keep the remaining steps of the shut-down from running, nor must Quit chosen in such
// an alert box: that choice is kept in `quit` and carried out once the shut-down is done.
template <typename Step>
void shut_down_step(Step&& step, std::optional<QuitProgram>& quit) {
  try {
    step();
  } catch (const Interrupted&) {
  } catch (QuitProgram& chosen) {
    if (!quit) quit = std::move(chosen);
  }
}

// The shut-down: default colours, a blank screen, the cursor shown, the question of a round in
// flight given back, the question file closed and locked again (when the game had opened it),
// and the screen mode set again, which brings back the standard glyphs of the codes the
// copyright sign used. After Quit in an alert box (`after_quit`) the steps on the question file
// show no alert of their own, since the player has already chosen to end: each goes as far as
// the file allows.
void shut_down(Session& s, bool lock_file, bool after_quit) {
  Console& con = s.con;
  con.set_color("");
  con.clear_screen();
  con.set_cursor(true);
  std::optional<QuitProgram> quit;
  if (lock_file) {
    shut_down_step([&] { give_back_question(s); }, quit);
    shut_down_step([&] { after_quit ? close_tables_quietly(s) : close_tables(s); }, quit);
    shut_down_step([&] { SECURITY(s, s.file_name, true); }, quit);
  }
  con.set_mode();
  con.set_cursor(true);
  con.present();
  if (quit) throw std::move(*quit);
}

}  // namespace

std::string version_line(std::string_view copyright) {
  std::string line = "v1.00 ";
  line += copyright;
  line += kAuthorship;
  return centred(line, kTitleWidth);
}

int ZUNKTRIV(Session& s, CopyrightState& copyright) {
  Console& con = s.con;
  Console::Routine routine(con, "ZUNKTRIV");
  // Whether the question file was opened for this game: from then on the shut-down locks it
  // again. Before that it is left as it is (untouched, or put back by a failed open).
  bool opened = false;
  try {
    SNOW(con, false);
    s.ANSI = ISANSI(con);
    if (!s.ANSI) {
      try {
        ansi_notice(con);
      } catch (const Interrupted& stop) {
        con.set_color(kNoticeColour);
        con.clear_screen();
        con.present();
        return 128 + stop.signal;
      }
      return kExitNoTerminal;
    }
    con.set_cursor(false);
    category_panel(con);
    SECURITY(s, s.file_name, false);
    con.clear_screen();
    playing_screen(s, copyright);
    OPEN_LIBRARY(s);
    opened = true;
    main_loop(s);
  } catch (const Interrupted& stop) {
    shut_down(s, opened, false);
    return 128 + stop.signal;
  } catch (const QuitProgram&) {
    // Quit in an alert box (a write or read of the question file that failed mid-game, say):
    // the same shut-down, then the program ends as Quit says.
    shut_down(s, opened, true);
    throw;
  }
  shut_down(s, true, false);
  // A request to end that came while the shut-down waited (an alert box) still ends the program
  // as a termination.
  if (const int signo = pending_termination(); signo != 0) return 128 + signo;
  return kExitPlayed;
}

}  // namespace zt
