// The check of a question file.
#include "tools/lib_check.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include "console/cp437.h"
#include "console/dbf.h"
#include "game/question_schema.h"
#include "game/round.h"
#include "tools/lib_io.h"
#include "tools/lib_records.h"

namespace zt::tools {
namespace {

constexpr std::size_t kLineWidth = 43;  // the question lines of the question box
constexpr int kBoxWidth = 51;           // the question box
constexpr int kScreenWidth = 80;

std::string hex_byte(unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", value & 0xFFu);
  return buf;
}

// A stored text as the user reads it, in quotes.
std::string quoted(std::string_view cp437) { return "\"" + cp437_to_utf8(cp437) + "\""; }

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

void check_schema(const dbf::Table& t, std::vector<Finding>& out) {
  for (const dbf::Requirement& r : question_requirements()) {
    const auto idx = t.field_index(r.name);
    if (!idx) {
      out.push_back({0, "the table has no field " + std::string(r.name) + ", which the game reads"});
      continue;
    }
    const dbf::Field& f = t.fields()[*idx];
    const bool numeric_ok = r.type == 'N' && (f.type == 'N' || f.type == 'F');
    if (f.type != r.type && !numeric_ok) {
      out.push_back({0, "field " + f.name + " is of type " + std::string(1, f.type) + ", the game needs " +
                            (r.type == 'N' ? "a numeric (N)" : "a character (C)") + " field"});
    }
    if (r.width > 0 && f.width != r.width) {
      out.push_back({0, "field " + f.name + " is " + std::to_string(f.width) +
                            " characters wide; the game compares it as exactly one character"});
    }
  }
}

void check_texts(const QuestionRecord& r, std::vector<Finding>& out) {
  auto add = [&](std::string text) { out.push_back({r.recno, std::move(text)}); };
  static constexpr std::array<char, 4> kLetters = {'A', 'B', 'C', 'D'};

  if (r.question) {
    const std::string& q = *r.question;
    if (blank(q)) {
      add("the question is empty");
    } else {
      for (std::string& p : question_problems(q)) add(std::move(p));
    }
    if (q.find('\0') != std::string::npos) add("the question holds a NUL byte, which shows as a blank");
  }

  bool all_answers = true;
  for (int i = 0; i < 4; ++i) {
    if (!r.answers[i]) {
      all_answers = false;
      continue;
    }
    const std::string& a = *r.answers[i];
    if (blank(a)) add(std::string("answer ") + kLetters[i] + " is empty");
    if (a.find('\0') != std::string::npos) {
      add(std::string("answer ") + kLetters[i] + " holds a NUL byte, which shows as a blank");
    }
  }
  if (all_answers) {
    for (std::string& p : answer_problems({*r.answers[0], *r.answers[1], *r.answers[2], *r.answers[3]})) {
      add(std::move(p));
    }
    for (int i = 0; i < 4; ++i) {
      if (blank(*r.answers[i])) continue;
      for (int j = 0; j < i; ++j) {
        if (repeat_key(*r.answers[i]) == repeat_key(*r.answers[j])) {
          add(std::string("answers ") + kLetters[j] + " and " + kLetters[i] + " are the same (" +
              quoted(*r.answers[i]) + ")");
          break;
        }
      }
    }
  }

  if (r.correct) {
    const std::string& c = *r.correct;
    const char up = (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z') ? static_cast<char>(c[0] - 'a' + 'A') : 0;
    const bool ok = c.size() == 1 && ((c[0] >= 'A' && c[0] <= 'D') || (up >= 'A' && up <= 'D'));
    if (blank(c)) {
      add("the right-answer letter is empty");
    } else if (!ok) {
      add("the right-answer letter " + quoted(c) + " is not A, B, C or D");
    }
  }

  if (r.category) {
    const std::optional<double> n = category_number(*r.category);
    if (blank(*r.category)) {
      add("the category is empty");
    } else if (!n) {
      add("the category " + quoted(*r.category) + " is not a number");
    } else if (*n < 1 || *n > 6 || *n != std::floor(*n)) {
      add("the category " + number_text(*n) + " is not one of 1 to 6");
    }
  }

  if (r.viewed) {
    const std::string& v = *r.viewed;
    if (v != "Y" && v != "N" && v != " ") {
      add("the asked mark VIEWED is " + quoted(v) + "; the game takes only \"Y\" as asked");
    }
  }

  if (r.deletion_flag == '*') {
    add("the record is marked deleted: other dBASE programs hide it, the game still asks it");
  } else if (r.deletion_flag != ' ') {
    add("the deletion flag is " + hex_byte(static_cast<unsigned char>(r.deletion_flag)) +
        ", neither a blank nor \"*\"");
  }
}

}  // namespace

std::string repeat_key(std::string_view text) {
  std::string key;
  bool blank = false;
  for (char c : text) {
    if (c == ' ') {
      blank = !key.empty();
      continue;
    }
    if (blank) key += ' ';
    blank = false;
    key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

std::vector<std::string> question_problems(std::string_view q) {
  std::vector<std::string> out;
  const QuestionLayout layout = layout_question(q);
  const std::string* parts[3] = {&layout.part1, &layout.part2, &layout.part3};
  for (int i = 0; i < layout.lines; ++i) {
    if (parts[i]->size() > kLineWidth) {
      out.push_back("the question (" + std::to_string(q.size()) + " characters) does not fit on " +
                    (layout.lines == 1 ? std::string("one line") : std::to_string(layout.lines) + " lines") +
                    " of 43: line " + std::to_string(i + 1) + " would lose " +
                    std::to_string(parts[i]->size() - kLineWidth) + " of its " +
                    std::to_string(parts[i]->size()) + " characters");
    }
  }
  return out;
}

std::vector<std::string> answer_problems(const std::array<std::string_view, 4>& answers) {
  static constexpr std::array<char, 4> kLetters = {'A', 'B', 'C', 'D'};
  std::vector<std::string> out;
  const AnswerBars bars = answer_bars(answers[0], answers[1], answers[2], answers[3]);
  if (bars.maxlen > kBoxWidth) {
    std::size_t longest = 0;
    for (std::size_t i = 1; i < 4; ++i) {
      if (answers[i].size() > answers[longest].size()) longest = i;
    }
    const bool off_screen = bars.start_pos < 0 || bars.start_pos + bars.maxlen > kScreenWidth;
    out.push_back(std::string("answer ") + kLetters[longest] + " is " + std::to_string(answers[longest].size()) +
                  " characters long: answer bars of " + std::to_string(bars.maxlen) + " columns " +
                  (off_screen ? "do not fit the 80-column screen" : "are wider than the 51-column question box") +
                  " (47 characters fit)");
  }
  return out;
}

CheckReport check_image(const std::string& image, const std::string& name) {
  CheckReport report;
  std::vector<Finding>& out = report.findings;

  if (!image.empty() && static_cast<std::uint8_t>(image[0]) == dbf::kVersionWithMemo) {
    out.push_back({0, "the version byte 0x83 marks a table with a memo file: the game's lock and "
                      "unlock leave such a file alone, so it is never locked between runs"});
  }
  Result<dbf::Table> opened = open_image(image, name);
  if (!opened) {
    // The engine stops at the first fault of the header; it names it after the file.
    std::string text = opened.error();
    const std::string prefix = name + ": ";
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    out.push_back({0, text});
    return report;
  }
  dbf::Table& t = *opened;
  check_schema(t, out);
  report.records = t.count();
  if (t.count() == 0) {
    out.push_back({0, "the file holds no questions; the game cannot play it"});
  }

  const std::uint64_t used = t.header_length() + static_cast<std::uint64_t>(t.count()) * t.record_length();
  if (image.size() > used) {
    const std::uint64_t extra = image.size() - used;
    const std::uint64_t whole = extra / t.record_length();
    const bool only_marker = extra == 1 && image[used] == '\x1A';
    if (whole > 0 && !only_marker) {
      out.push_back({0, "the file has " + std::to_string(whole) + " more whole record" +
                            (whole == 1 ? "" : "s") + " after the " + std::to_string(t.count()) +
                            " its header counts; the game never asks them"});
    }
  }

  std::map<std::string, std::uint32_t> seen;
  const Status st = for_each_record(t, image, [&](const QuestionRecord& r) {
    check_texts(r, out);
    if (r.question && !blank(*r.question)) {
      const auto [it, fresh] = seen.emplace(repeat_key(*r.question), r.recno);
      if (!fresh) out.push_back({r.recno, "the same question as record " + std::to_string(it->second)});
    }
  });
  if (!st) {
    std::string text = name_in(st.error(), t, name);
    const std::string prefix = name + ": ";
    if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
    out.push_back({0, text});
  }
  return report;
}

std::string finding_line(const std::string& name, const Finding& f) {
  if (f.record == 0) return name + ": " + f.text;
  return name + ": record " + std::to_string(f.record) + ": " + f.text;
}

}  // namespace zt::tools
