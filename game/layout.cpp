// SPDX-License-Identifier: MIT
// The layout rules of the playing screen.
#include "game/layout.h"
#include "text/trim.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zt {
namespace {

// The break search runs from these positions for the three-line layout.
constexpr std::size_t kFirstSearch = 30;
constexpr std::size_t kSecondSearch = 60;

bool is_break(char c) {
  return c == ' ' || c == ',';
}

// A break for a text whose break search from `start` found nothing, chosen within [lo, hi]:
// the bounds keep every line within its field, so no character is lost. The last blank or comma
// before `start` keeps words whole; without one the text is cut after the character at `start`
// (moved into the bounds).
std::size_t fallback_break(std::string_view text, std::size_t start, std::size_t lo,
                           std::size_t hi) {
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

std::optional<std::string_view> category_name(double category) {
  static constexpr std::array<std::string_view, 6> kNames = {
      "The First Seasons", "Personnel Files",    "Who Said What?",
      "Love & War",        "Miscellaneous ZUNK", "The Last Seasons",
  };
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (category == static_cast<double>(i + 1)) return kNames[i];
  }
  return std::nullopt;
}

std::string category_title(double category) {
  // A category outside 1-6 has no name of its own; such a question is one of the general
  // knowledge questions that the category panel offers as "all six".
  const std::string_view name = category_name(category).value_or("General Knowledge");
  return "Category: \"" + std::string(name) + "\"";
}

std::size_t break_search(std::string_view text, std::size_t start) {
  for (std::size_t p = std::max<std::size_t>(start, 1); p <= text.size(); ++p) {
    if (is_break(text[p - 1])) return p;
  }
  return 0;
}

QuestionBreaks question_breaks(std::string_view q) {
  QuestionBreaks out;
  const std::size_t len = q.size();  // QUESLEN
  const std::size_t field = kFieldWidth;
  if (len < 41) return out;
  if (len <= 70) {
    const std::size_t half = len / 2;  // HALFLEN
    std::size_t p = break_search(q, half);
    if (p == 0) p = fallback_break(q, half, len > field ? len - field : 1, field);
    out.lines = 2;
    out.break1 = p;
    return out;
  }
  // The first line takes at most a field; what follows it must fit in two.
  std::size_t p1 = break_search(q, kFirstSearch);
  if (p1 == 0) p1 = fallback_break(q, kFirstSearch, len > 2 * field ? len - 2 * field : 1, field);
  std::size_t p2 = break_search(q, kSecondSearch);
  if (p2 == 0)
    p2 = fallback_break(q, kSecondSearch, std::max(p1 + 1, len > field ? len - field : 1),
                        p1 + field);
  out.lines = 3;
  out.break1 = p1;
  out.break2 = std::max(p2, p1);
  return out;
}

QuestionLayout layout_question(std::string_view q) {
  const QuestionBreaks breaks = question_breaks(q);
  QuestionLayout out;
  out.lines = breaks.lines;
  out.break1 = breaks.break1;
  out.break2 = breaks.break2;
  // Whatever lies after a break p: "PART n := everything after position p".
  auto after = [&](std::size_t p) { return std::string(q.substr(p)); };
  auto upto = [&](std::size_t from, std::size_t p) {
    return std::string(trim_right(q.substr(from, p - from)));
  };
  if (breaks.lines == 1) {
    out.part1 = std::string(q);
    out.rule_row = 11;
  } else if (breaks.lines == 2) {
    out.part1 = upto(0, breaks.break1);
    out.part2 = after(breaks.break1);
    out.rule_row = 11;
  } else {
    out.part1 = upto(0, breaks.break1);
    out.part2 = upto(breaks.break1, breaks.break2);
    out.part3 = after(breaks.break2);
    out.rule_row = 12;
  }
  return out;
}

AnswerBars answer_bars(const std::array<std::string_view, 4>& answers) {
  AnswerBars bars;
  std::size_t longest = 0;
  for (std::string_view s : answers) longest = std::max(longest, s.size());
  bars.maxlen = static_cast<int>(std::min<std::size_t>(longest, 1'000'000)) + 4;
  bars.start_pos = kBoxLeft + (static_cast<double>(kBoxWidth) - bars.maxlen) / 2.0;
  // Bars of up to 80 columns lie on the screen as computed (they are centred on it). Wider ones
  // are clipped to the screen: 80 columns from column 0, the answers centred in those (and cut
  // to 80 characters when longer), so nothing wraps onto the next row.
  bars.column = std::max(0, static_cast<int>(std::trunc(bars.start_pos)));
  bars.width = std::min(bars.maxlen, kScreenColumns - bars.column);
  return bars;
}

}  // namespace zt
