// The question round and its layout rules.
#include "game/round.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "console/dbf/dbf.h"
#include "console/signals.h"
#include "game/instr_bar.h"
#include "game/library.h"

namespace zt {
namespace {

constexpr int kBoxTop = 6;
constexpr int kBoxLeft = 14;
constexpr int kBoxBottom = 20;
constexpr int kBoxRight = 64;
constexpr int kFieldLeft = 18;
constexpr int kTitleRow = 7;
constexpr int kFirstQuestionRow = 9;
constexpr int kAnswerLine = 13;
constexpr char kDoubleLine = '\xCD';
// The answer bars: bright white on blue, the highlighted one (the enhanced pair) blue on white.
constexpr std::string_view kAnswerColours = "w+/b,b/w";
constexpr std::string_view kHighlightColour = "b/w";

// The field inside the question box that the title and the question lines are centred in.
constexpr int kFieldWidth = 43;

// The break search runs from these positions for the three-line layout.
constexpr std::size_t kFirstSearch = 30;
constexpr std::size_t kSecondSearch = 60;

bool is_break(char c) { return c == ' ' || c == ','; }

// A break for a text whose break search from `start` found nothing, chosen within [lo, hi]:
// the bounds keep every line within its field, so no character is lost. The last blank or comma
// before `start` keeps words whole; without one the text is cut after the character at `start`
// (moved into the bounds).
std::size_t fallback_break(std::string_view text, std::size_t start, std::size_t lo, std::size_t hi) {
  lo = std::max<std::size_t>(lo, 1);
  if (lo > hi) return start;  // the text is longer than its lines can hold
  for (std::size_t p = std::min(start - 1, hi); p >= lo; --p) {
    if (is_break(text[p - 1])) return p;
  }
  return std::clamp(start, lo, hi);
}

}  // namespace

std::string centred(std::string_view text, int width) {
  if (width <= 0) return {};
  const auto w = static_cast<std::size_t>(width);
  if (text.size() >= w) return std::string(text.substr(0, w));
  const std::size_t left = (w - text.size()) / 2;
  std::string out(left, ' ');
  out += text;
  out.append(w - text.size() - left, ' ');
  return out;
}

std::string_view trim_right(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

std::string category_title(double category) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "The First Seasons", "Personnel Files",    "Who Said What?",
      "Love & War",        "Miscellaneous ZUNK", "The Last Seasons",
  };
  // A category outside 1-6 has no name of its own; such a question is one of the general
  // knowledge questions that the category panel offers as "all six".
  std::string_view name = "General Knowledge";
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (category == static_cast<double>(i + 1)) name = kNames[i];
  }
  return "Category: \"" + std::string(name) + "\"";
}

std::size_t break_search(std::string_view text, std::size_t start) {
  for (std::size_t p = std::max<std::size_t>(start, 1); p <= text.size(); ++p) {
    if (is_break(text[p - 1])) return p;
  }
  return 0;
}

QuestionLayout layout_question(std::string_view q) {
  QuestionLayout out;
  const std::size_t len = q.size();  // QUESLEN
  const std::size_t field = kFieldWidth;
  // Whatever lies after a break p: "PART n := everything after position p".
  auto after = [&](std::size_t p) { return std::string(q.substr(p)); };
  auto upto = [&](std::size_t from, std::size_t p) { return std::string(trim_right(q.substr(from, p - from))); };

  if (len < 41) {
    out.lines = 1;
    out.part1 = std::string(q);
    out.rule_row = 11;
    return out;
  }
  if (len <= 70) {
    const std::size_t half = len / 2;  // HALFLEN
    std::size_t p = break_search(q, half);
    if (p == 0) p = fallback_break(q, half, len > field ? len - field : 1, field);
    out.lines = 2;
    out.part1 = upto(0, p);
    out.part2 = after(p);
    out.rule_row = 11;
    out.break1 = p;
    return out;
  }
  // The first line takes at most a field; what follows it must fit in two.
  std::size_t p1 = break_search(q, kFirstSearch);
  if (p1 == 0) p1 = fallback_break(q, kFirstSearch, len > 2 * field ? len - 2 * field : 1, field);
  std::size_t p2 = break_search(q, kSecondSearch);
  if (p2 == 0) p2 = fallback_break(q, kSecondSearch, std::max(p1 + 1, len > field ? len - field : 1), p1 + field);
  p2 = std::max(p2, p1);
  out.lines = 3;
  out.part1 = upto(0, p1);
  out.part2 = upto(p1, p2);
  out.part3 = after(p2);
  out.rule_row = 12;
  out.break1 = p1;
  out.break2 = p2;
  return out;
}

AnswerBars answer_bars(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
  AnswerBars bars;
  std::size_t longest = a.size();
  for (std::string_view s : {b, c, d}) longest = std::max(longest, s.size());
  bars.maxlen = static_cast<int>(std::min<std::size_t>(longest, 1'000'000)) + 4;
  bars.start_pos = 14.0 + (51.0 - bars.maxlen) / 2.0;
  // Bars of up to 80 columns lie on the screen as computed (they are centred on it). Wider ones
  // are clipped to the screen: 80 columns from column 0, the answers centred in those (and cut
  // to 80 characters when longer), so nothing wraps onto the next row.
  bars.column = std::max(0, static_cast<int>(std::trunc(bars.start_pos)));
  bars.width = std::min(bars.maxlen, 80 - bars.column);
  return bars;
}

namespace {

// CATEGORY as a number. A field that holds no number (letters, left-justified digits) is read
// like any category outside 1-6 rather than stopping the game.
double category_of(Session& s) {
  std::string raw = field_text(s, "CATEGORY");
  const std::size_t first = raw.find_first_not_of(' ');
  raw = first == std::string::npos ? std::string() : std::string(trim_right(raw.substr(first)));
  return dbf::parse_numeric(raw).value_or(0.0);
}

std::string upper_case(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

RoundEnd PLAY_ROUND(Session& s) {
  Console& con = s.con;
  Console::Routine routine(con, "PLAY_ROUND");

  // A request to end that came since the last wait (while the question file was being read,
  // say) is honoured before anything is drawn from the file.
  if (const int signo = pending_termination(); signo != 0) throw Interrupted{signo};

  con.set_color("/b");
  con.clear(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight);
  DRAW_QUESTION(s);

  s.MQUESTION = std::string(trim_right(field_text(s, "QUESTION")));
  s.QUESLEN = static_cast<int>(s.MQUESTION.size());
  s.HALFLEN = s.QUESLEN / 2;

  s.TITLE = category_title(category_of(s));
  con.set_color("w+/b");
  con.say(kTitleRow, kFieldLeft, centred(s.TITLE, kFieldWidth));

  const QuestionLayout layout = layout_question(s.MQUESTION);
  s.PART1 = layout.part1;
  s.PART2 = layout.part2;
  s.PART3 = layout.part3;
  s.CNTR = static_cast<int>(layout.lines == 3 ? layout.break2 : layout.break1);
  s.OLDCNTR = static_cast<int>(layout.break1);
  con.set_color("r+/b");
  con.say(kFirstQuestionRow, kFieldLeft, centred(s.PART1, kFieldWidth));
  if (layout.lines >= 2) con.say(kFirstQuestionRow + 1, kFieldLeft, centred(s.PART2, kFieldWidth));
  if (layout.lines >= 3) con.say(kFirstQuestionRow + 2, kFieldLeft, centred(s.PART3, kFieldWidth));
  con.set_color("n/b");
  con.say(layout.rule_row, kFieldLeft, std::string(kFieldWidth, kDoubleLine));
  s.ANSLINE = kAnswerLine;

  s.MANS_A = std::string(trim_right(field_text(s, "ANSWER_A")));
  s.MANS_B = std::string(trim_right(field_text(s, "ANSWER_B")));
  s.MANS_C = std::string(trim_right(field_text(s, "ANSWER_C")));
  s.MANS_D = std::string(trim_right(field_text(s, "ANSWER_D")));

  con.set_menu_wrap(true);
  const AnswerBars bars = answer_bars(s.MANS_A, s.MANS_B, s.MANS_C, s.MANS_D);
  s.MAXLEN = bars.maxlen;
  s.START_POS = bars.start_pos;

  con.set_color(kAnswerColours);
  s.MSELECTION = 1;
  con.prompt(s.ANSLINE, bars.column, centred(s.MANS_A, bars.width));
  con.prompt(s.ANSLINE + 2, bars.column, centred(s.MANS_B, bars.width));
  con.prompt(s.ANSLINE + 4, bars.column, centred(s.MANS_C, bars.width));
  con.prompt(s.ANSLINE + 6, bars.column, centred(s.MANS_D, bars.width));
  // The question is shown before the menu takes keys, as the menu's first frame shows it (answer
  // A highlighted in the enhanced pair, the cursor hidden), so that the menu adds no frame of its
  // own. A request to end that is pending now (a signal since the draw, or the terminal found
  // gone while showing it) gives the question back: the terminal shows nothing once a request
  // is pending, so the player never saw it.
  con.set_color(kHighlightColour);
  con.say(s.ANSLINE, bars.column, centred(s.MANS_A, bars.width));
  con.set_color(kAnswerColours);
  con.set_cursor(false);
  con.present();
  con.set_cursor(true);
  if (const int signo = pending_termination(); signo != 0) {
    WITHDRAW_QUESTION(s);
    throw Interrupted{signo};
  }
  // The player has the question now: it stays asked however the game ends from here.
  s.question_to_give_back = false;
  con.menu_to(s.MSELECTION);

  if (s.MSELECTION < 1 || s.MSELECTION > 4) {
    WITHDRAW_QUESTION(s);
    return RoundEnd::Abandoned;
  }
  s.ANSWER = std::string(1, static_cast<char>('A' + s.MSELECTION - 1));

  if (s.ANSWER == upper_case(field_text(s, "CORRECT"))) {
    con.tone(523, 1);
    CORRECT_AN(con);
    s.RIGHTANS += 1;
  } else {
    con.tone(164.8, 4);
    con.tone(130, 1);
    WRONG_ANS(con);
  }

  // Keys pressed while the tones sounded are dropped; only Space goes on.
  con.clear_typeahead();
  s.VALUE = 0;
  for (;;) {
    s.VALUE = con.wait_key();
    if (s.VALUE == key::kSpace) break;
    s.VALUE = 0;
  }
  INSTR_BAR(con);
  return RoundEnd::Answered;
}

}  // namespace zt
