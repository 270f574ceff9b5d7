// SPDX-License-Identifier: MIT
// The question round.
#include "game/round.h"

#include "console/menu.h"
#include "console/signals.h"
#include "game/colours.h"
#include "game/instr_bar.h"
#include "game/layout.h"
#include "game/library.h"

namespace zt {
namespace {

// The answer bars: bright white on blue, the highlighted one (the enhanced pair) blue on white.
constexpr std::string_view kAnswerColours = "w+/b,b/w";
constexpr std::string_view kHighlightColour = "b/w";

std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The title line, and the question on one to three lines with the rule under it.
void show_question(Session& s, const QuestionRecord& q) {
  Console& con = s.con;
  Session::RoundVariables& r = s.round;
  r.MQUESTION = q.question.value_or("");

  // A CATEGORY that holds no number is read like any category outside 1-6 rather than stopping
  // the game.
  r.TITLE = category_title(category_number(q.category.value_or("")).value_or(0.0));
  con.set_color("w+/b");
  con.say({kTitleRow, kFieldLeft}, centred(r.TITLE, kFieldWidth));

  const QuestionLayout layout = layout_question(r.MQUESTION);
  r.PART1 = layout.part1;
  r.PART2 = layout.part2;
  r.PART3 = layout.part3;
  con.set_color("r+/b");
  con.say({kFirstQuestionRow, kFieldLeft}, centred(r.PART1, kFieldWidth));
  if (layout.lines >= 2)
    con.say({kFirstQuestionRow + 1, kFieldLeft}, centred(r.PART2, kFieldWidth));
  if (layout.lines >= 3)
    con.say({kFirstQuestionRow + 2, kFieldLeft}, centred(r.PART3, kFieldWidth));
  con.set_color("n/b");
  con.say({layout.rule_row, kFieldLeft}, std::string(kFieldWidth, kDoubleLine));
  r.ANSLINE = kAnswerLine;
}

// The four answers registered on the menu, each centred in a bar of MAXLEN columns, with answer
// A shown highlighted as the menu's first frame shows it.
void show_answers(Session& s, const QuestionRecord& q, LightBarMenu& menu) {
  Console& con = s.con;
  Session::RoundVariables& r = s.round;
  r.MANS_A = q.answers[0].value_or("");
  r.MANS_B = q.answers[1].value_or("");
  r.MANS_C = q.answers[2].value_or("");
  r.MANS_D = q.answers[3].value_or("");

  menu.set_wrap(true);
  const AnswerBars bars = answer_bars({r.MANS_A, r.MANS_B, r.MANS_C, r.MANS_D});
  r.MAXLEN = bars.maxlen;

  con.set_color(kAnswerColours);
  r.MSELECTION = 1;
  menu.prompt({r.ANSLINE, bars.column}, centred(r.MANS_A, bars.width));
  menu.prompt({r.ANSLINE + 2, bars.column}, centred(r.MANS_B, bars.width));
  menu.prompt({r.ANSLINE + 4, bars.column}, centred(r.MANS_C, bars.width));
  menu.prompt({r.ANSLINE + 6, bars.column}, centred(r.MANS_D, bars.width));
  // The question is shown before the menu takes keys, as the menu's first frame shows it (answer
  // A highlighted in the enhanced pair, the cursor hidden), so that the menu adds no frame of its
  // own.
  con.set_color(kHighlightColour);
  con.say({r.ANSLINE, bars.column}, centred(r.MANS_A, bars.width));
  con.set_color(kAnswerColours);
  con.set_cursor(false);
  con.present();
  con.set_cursor(true);
}

// The tone and the feedback panel for the chosen ANSWER, and the count of a right one.
void judge(Session& s, const QuestionRecord& q) {
  Console& con = s.con;
  if (s.round.ANSWER == upper_case(q.correct.value_or(""))) {
    con.tone(523, Ticks{1});
    CORRECT_AN(con);
    s.RIGHTANS += 1;
  } else {
    con.tone(164.8, Ticks{4});
    con.tone(130, Ticks{1});
    WRONG_ANS(con);
  }
}

// Waits for Space, then puts the key help back. Keys pressed while the tones sounded are dropped,
// and any key but Space is ignored.
void wait_for_space(Session& s) {
  Console& con = s.con;
  con.clear_typeahead();
  s.VALUE = 0;
  for (;;) {
    s.VALUE = con.wait_key();
    if (s.VALUE == key::kSpace) break;
    s.VALUE = 0;
  }
  INSTR_BAR(con);
}

}  // namespace

RoundEnd PLAY_ROUND(Session& s) {
  Console& con = s.con;
  Console::Routine routine(con, "PLAY_ROUND");

  // A request to end that came since the last wait (while the question file was being read,
  // say) is honoured before anything is drawn from the file.
  if (const int signo = pending_termination(); signo != 0) throw Interrupted{signo};

  con.set_color(kBoxColour);
  con.clear({kBoxTop, kBoxLeft, kBoxBottom, kBoxRight});
  DRAW_QUESTION(s);
  const QuestionRecord q = current_question(s);

  show_question(s, q);
  const unsigned frames_before = frames_shown();
  LightBarMenu menu(con);
  show_answers(s, q, menu);
  // A request to end that came before the question reached the terminal (a signal since the
  // draw, or the terminal found gone while showing the question) gives the question back: the
  // terminal shows nothing once a request is pending, so the player never saw it. One that came
  // after it stays for the menu's wait, and the question stays asked.
  if (const int signo = pending_termination();
      signo != 0 && frames_shown_at_request() <= frames_before) {
    WITHDRAW_QUESTION(s);
    throw Interrupted{signo};
  }
  // The player has the question now: it stays asked however the game ends from here.
  s.question_to_give_back = false;
  menu.menu_to(s.round.MSELECTION);

  if (s.round.MSELECTION < 1 || s.round.MSELECTION > 4) {
    WITHDRAW_QUESTION(s);
    return RoundEnd::Abandoned;
  }
  s.round.ANSWER = std::string(1, static_cast<char>('A' + s.round.MSELECTION - 1));
  judge(s, q);
  wait_for_space(s);
  return RoundEnd::Answered;
}

}  // namespace zt
