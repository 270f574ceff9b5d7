// SPDX-License-Identifier: MIT
// The score report. The rules (weighting, rank, the first line's column) are plain functions;
// the report screen draws over the question box and waits for Space, "Q" or "q".
#include "game/report.h"

#include <cmath>

#include "game/colours.h"
#include "game/instr_bar.h"
#include "game/layout.h"
#include "screen/shadow_box.h"

namespace zt {
namespace {

// The report's own lines: bright white on green.
constexpr std::string_view kReportColour = "W+/g";

}  // namespace

double weighting(int questions) {
  if (questions < 26) return 0.3;
  if (questions < 31) return 0.5;
  if (questions < 41) return 0.6;
  if (questions < 51) return 0.7;
  if (questions < 61) return 0.8;
  if (questions < 71) return 0.9;
  return 1.0;
}

int percent_score(int right, int questions) {
  if (questions <= 0) return 0;  // a division by zero yields 0
  // The operations in this order, each rounded to double, so that 19 of 20 gives 28.
  double value = static_cast<double>(right) / static_cast<double>(questions) * 100.0;
  if (questions < 71) value *= weighting(questions);
  return static_cast<int>(std::trunc(value));
}

Rank rank_for(int right, int questions, int percent) {
  if (questions < 20) return {"Civilian", "Less than 20 questions doesn't rate a rank."};
  if (questions < 26 && percent < 30) {
    return {"Civilian", "Less than " + std::to_string(right) + " out of " +
                            std::to_string(questions) + " doesn't rate a rank."};
  }
  if (percent < 31) return {"Private", "Better watch more television!"};
  if (percent < 51) return {"Corporal", "You can buy the beer!"};
  if (percent < 61) return {"Sergeant", "Tobbins ribs, on your tab!"};
  if (percent < 69) return {"Lieutenant", "Not bad, but not great either!"};
  if (percent < 78) return {"Captain", "Father Dorrin wanted this rank!"};
  if (percent < 87) return {"Major", "'Pinch Faces' don't make Colonel!"};
  if (percent < 96) return {"Colonel", "Let me buy you a shot and a beer!"};
  return {"General", "You are a certified 'Z*U*N*K-A-HOLIC'"};
}

std::string answered_line(int right, int questions) {
  return "You answered " + std::to_string(right) + " out of " + std::to_string(questions) +
         " correctly";
}

double report_column(int right, int questions) {
  return 41.0 - static_cast<double>(answered_line(right, questions).size()) / 2.0;
}

void SCORE_REPORT(Session& s) {
  Console& con = s.con;
  Console::Routine routine(con, "SCORE_REPORT");

  s.PERCENT = percent_score(s.RIGHTANS, s.QUESTIONS);
  Rank rank = rank_for(s.RIGHTANS, s.QUESTIONS, s.PERCENT);
  s.MRANK = std::move(rank.title);
  s.MMESSAGE = std::move(rank.remark);
  s.COLNUMB = report_column(s.RIGHTANS, s.QUESTIONS);

  SHADOW_BOX(con, {7, 16, 18, 62}, {"g", "n+/b"});
  con.set_color(kBarColour);
  con.clear({kBarRow, kBarLeft, kBarRow, kBarRight});

  con.set_color(kReportColour);
  con.say({9, cell_coord(s.COLNUMB)}, answered_line(s.RIGHTANS, s.QUESTIONS));
  con.say({11, 26}, "and have achieved the rank of");
  con.set_color("W+/R");
  con.say({13, 33}, centred(s.MRANK, 12));
  con.set_color(kReportColour);
  con.say({15, 18}, std::string(44, kDoubleLine));
  con.say({17, 17}, centred(s.MMESSAGE, 45));

  con.set_color(kBarKeyColour);
  con.say({kBarRow, 22}, "Space");
  con.set_color(kBarTextColour);
  con.write(" to continue");
  con.set_color(kBarKeyColour);
  con.say({kBarRow, con.col() + 4}, " Q");
  con.set_color(kBarTextColour);
  con.write(" to quit game");

  // Keys pressed before the report was complete are dropped.
  con.clear_typeahead();
  s.VALUE = 0;
  for (;;) {
    s.VALUE = con.wait_key();
    if (s.VALUE == key::kSpace || s.VALUE == 'Q' || s.VALUE == 'q') break;
    s.VALUE = 0;
  }
}

}  // namespace zt
