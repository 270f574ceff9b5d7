// SPDX-License-Identifier: MIT
// The check of a question file.
#include "tools/lib_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "game/layout.h"
#include "questions/dbf.h"
#include "questions/question_record.h"
#include "questions/question_schema.h"
#include "text/ascii_words.h"
#include "text/cp437.h"
#include "text/trim.h"
#include "text/visible.h"
#include "tools/lib_io.h"
#include "tools/lib_text.h"
#include "tools/question_rows.h"

namespace zt::tools {
namespace {

constexpr std::size_t kLineWidth = kFieldWidth;  // the question lines of the question box

// A stored text as the user reads it, in quotes.
std::string quoted(std::string_view cp437) {
  return in_quotes(cp437_to_utf8(cp437));
}

std::string number_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// The kinds of problem, each with what a count of them is called.
enum class Kind {
  File,  // the file as a whole: always listed
  EmptyQuestion,
  LongQuestion,
  NulQuestion,
  EmptyAnswer,
  NulAnswer,
  WideAnswers,
  SameAnswers,
  EmptyLetter,
  BadLetter,
  EmptyCategory,
  NoNumberCategory,
  OutOfRangeCategory,
  BadMark,
  Deleted,
  BadFlag,
  SameQuestion,
  Count,
};

std::string_view plural(Kind k) {
  switch (k) {
    case Kind::File:
      return "problems of the file";
    case Kind::EmptyQuestion:
      return "empty questions";
    case Kind::LongQuestion:
      return "question lines that do not fit the question box";
    case Kind::NulQuestion:
      return "questions holding a NUL byte";
    case Kind::EmptyAnswer:
      return "empty answers";
    case Kind::NulAnswer:
      return "answers holding a NUL byte";
    case Kind::WideAnswers:
      return "records whose answer bars are too wide";
    case Kind::SameAnswers:
      return "answers the same as another of their question";
    case Kind::EmptyLetter:
      return "empty right-answer letters";
    case Kind::BadLetter:
      return "right-answer letters other than A, B, C or D";
    case Kind::EmptyCategory:
      return "empty categories";
    case Kind::NoNumberCategory:
      return "categories that are not numbers";
    case Kind::OutOfRangeCategory:
      return "categories other than 1 to 6";
    case Kind::BadMark:
      return "asked marks other than Y, N or a blank";
    case Kind::Deleted:
      return "records marked deleted";
    case Kind::BadFlag:
      return "deletion flags that are neither a blank nor \"*\"";
    case Kind::SameQuestion:
      return "repeated questions";
    case Kind::Count:
      break;
  }
  return "problems";
}

// Takes the problems as they are found: the first kListedPerKind of each kind go into the
// report in full, the others are only counted, and their words are never even made.
class Findings {
 public:
  explicit Findings(CheckReport& report) : report_(report) {}

  // A problem of `kind` in `record`; `text()` gives its words.
  template <typename Text>
  void add(Kind kind, std::uint32_t record, Text&& text) {
    ++report_.problems;
    std::uint64_t& n = found_[static_cast<std::size_t>(kind)];
    if (kind == Kind::File || n < kListedPerKind) {
      report_.findings.push_back({record, text()});
    } else if (n == kListedPerKind) {
      order_.push_back(kind);
    }
    ++n;
  }
  void add_text(Kind kind, std::uint32_t record, std::string text) {
    add(kind, record, [&] { return std::move(text); });
  }

  // Puts the counts of what was not listed into the report, in the order the kinds overflowed.
  void finish() {
    for (Kind k : order_) {
      report_.unlisted.emplace_back(std::string(plural(k)),
                                    found_[static_cast<std::size_t>(k)] - kListedPerKind);
    }
  }

 private:
  CheckReport& report_;
  std::array<std::uint64_t, static_cast<std::size_t>(Kind::Count)> found_{};
  std::vector<Kind> order_;
};

// The questions met so far, to find repeats: for each different repeat key, a 96-bit
// fingerprint (two unrelated hashes) and the first record that had it, in an open-addressing
// table of 16 bytes a slot. The texts themselves are not kept, which would take as much memory
// again as the questions; two different questions are taken for one only by a coincidence far
// rarer than a fault of the disk.
class SeenQuestions {
 public:
  // The record of the first question with this key; 0 when it is new, and it is then
  // remembered as record `recno`.
  std::uint32_t first(std::string_view key, std::uint32_t recno) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    const Slot probe = fingerprint(key, recno);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = probe.a & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.recno == 0) {
        s = probe;
        ++used_;
        return 0;
      }
      if (s.a == probe.a && s.b == probe.b) return s.recno;
    }
  }

 private:
  struct Slot {
    std::uint64_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t recno = 0;  // 0: an empty slot
  };

  static Slot fingerprint(std::string_view key, std::uint32_t recno) {
    // FNV-1a beside the library's hash, which is of another family.
    std::uint64_t fnv = 0xcbf29ce484222325ull;
    for (char c : key) fnv = (fnv ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    return Slot{std::hash<std::string_view>{}(key), static_cast<std::uint32_t>(fnv ^ (fnv >> 32)),
                recno};
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.recno == 0) continue;
      std::size_t i = s.a & mask;
      while (slots_[i].recno != 0) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

void check_schema(const dbf::Table& t, Findings& out) {
  using Problem = dbf::RequirementProblem;
  for (const Problem& p : dbf::requirement_problems(t.fields(), question_requirements())) {
    const dbf::Requirement& r = p.requirement;
    std::string text;
    switch (p.kind) {
      case Problem::Kind::Missing:
        text = "the table has no field " + std::string(r.name) + ", which the game reads";
        break;
      case Problem::Kind::WrongType:
        text = "field " + p.field->name + " is of type " + std::string(1, p.field->type) +
               ", the game needs " + (r.type == 'N' ? "a numeric (N)" : "a character (C)") +
               " field";
        break;
      case Problem::Kind::WrongWidth:
        text = "field " + p.field->name + " is " + std::to_string(p.field->width) +
               " characters wide; the game compares it as exactly one character";
        break;
    }
    out.add_text(Kind::File, 0, std::move(text));
  }
}

// The question: empty, a line too long for the question box, a NUL byte.
void check_question(const QuestionRecord& r, Findings& out) {
  auto add = [&](Kind kind, auto&& text) { out.add(kind, r.recno, text); };
  if (r.question) {
    const std::string& q = *r.question;
    if (blank(q)) {
      add(Kind::EmptyQuestion, [] { return std::string("the question is empty"); });
    } else {
      for (std::string& p : question_problems(q))
        add(Kind::LongQuestion, [&] { return std::move(p); });
    }
    if (q.find('\0') != std::string::npos) {
      add(Kind::NulQuestion,
          [] { return std::string("the question holds a NUL byte, which shows as a blank"); });
    }
  }
}

// With all four answers there: bars too wide for the screen, answers the same as another.
void check_answer_set(const QuestionRecord& r, Findings& out) {
  auto add = [&](Kind kind, auto&& text) { out.add(kind, r.recno, text); };
  static constexpr std::array<char, 4> kLetters = {'A', 'B', 'C', 'D'};
  for (std::string& p :
       answer_problems({*r.answers[0], *r.answers[1], *r.answers[2], *r.answers[3]})) {
    add(Kind::WideAnswers, [&] { return std::move(p); });
  }
  std::array<std::string, 4> keys;
  for (int i = 0; i < 4; ++i) keys[i] = repeat_key(*r.answers[i]);
  for (int i = 0; i < 4; ++i) {
    if (blank(*r.answers[i])) continue;
    for (int j = 0; j < i; ++j) {
      if (keys[i] == keys[j]) {
        add(Kind::SameAnswers, [&] {
          return std::string("answers ") + kLetters[j] + " and " + kLetters[i] + " are the same (" +
                 quoted(*r.answers[i]) + ")";
        });
        break;
      }
    }
  }
}

// The answers: empty or holding a NUL byte, then the four together.
void check_answers(const QuestionRecord& r, Findings& out) {
  auto add = [&](Kind kind, auto&& text) { out.add(kind, r.recno, text); };
  static constexpr std::array<char, 4> kLetters = {'A', 'B', 'C', 'D'};
  bool all_answers = true;
  for (int i = 0; i < 4; ++i) {
    if (!r.answers[i]) {
      all_answers = false;
      continue;
    }
    const std::string& a = *r.answers[i];
    if (blank(a))
      add(Kind::EmptyAnswer, [&] { return std::string("answer ") + kLetters[i] + " is empty"; });
    if (a.find('\0') != std::string::npos) {
      add(Kind::NulAnswer, [&] {
        return std::string("answer ") + kLetters[i] + " holds a NUL byte, which shows as a blank";
      });
    }
  }
  if (all_answers) check_answer_set(r, out);
}

// The right-answer letter: empty, or other than A to D (either case).
void check_letter(const QuestionRecord& r, Findings& out) {
  auto add = [&](Kind kind, auto&& text) { out.add(kind, r.recno, text); };
  if (r.correct) {
    const std::string& c = *r.correct;
    const char up = (c.size() == 1 && c[0] >= 'a' && c[0] <= 'z')
                        ? static_cast<char>(c[0] - ('a' - 'A'))
                        : '\0';
    const bool ok = c.size() == 1 && ((c[0] >= 'A' && c[0] <= 'D') || (up >= 'A' && up <= 'D'));
    if (blank(c)) {
      add(Kind::EmptyLetter, [] { return std::string("the right-answer letter is empty"); });
    } else if (!ok) {
      add(Kind::BadLetter,
          [&] { return "the right-answer letter " + quoted(c) + " is not A, B, C or D"; });
    }
  }
}

// The category: empty, not a number, or other than 1 to 6.
void check_category(const QuestionRecord& r, Findings& out) {
  auto add = [&](Kind kind, auto&& text) { out.add(kind, r.recno, text); };
  if (r.category) {
    const std::optional<double> n = category_number(*r.category);
    if (blank(*r.category)) {
      add(Kind::EmptyCategory, [] { return std::string("the category is empty"); });
    } else if (!n) {
      add(Kind::NoNumberCategory,
          [&] { return "the category " + quoted(*r.category) + " is not a number"; });
    } else if (!is_named_category(*n)) {
      add(Kind::OutOfRangeCategory,
          [&] { return "the category " + number_text(*n) + " is not one of 1 to 6"; });
    }
  }
}

// The asked mark and the deletion flag.
void check_marks(const QuestionRecord& r, Findings& out) {
  auto add = [&](Kind kind, auto&& text) { out.add(kind, r.recno, text); };
  if (r.viewed) {
    const std::string& v = *r.viewed;
    if (!is_known_mark(v)) {
      add(Kind::BadMark, [&] {
        return "the asked mark VIEWED is " + quoted(v) + "; the game takes only \"Y\" as asked";
      });
    }
  }

  if (r.deletion_flag == '*') {
    add(Kind::Deleted, [] {
      return std::string(
          "the record is marked deleted: other dBASE programs hide it, the game still asks it");
    });
  } else if (r.deletion_flag != ' ') {
    add(Kind::BadFlag, [&] {
      return "the deletion flag is " + hex_byte(static_cast<unsigned char>(r.deletion_flag)) +
             ", neither a blank nor \"*\"";
    });
  }
}

void check_texts(const QuestionRecord& r, Findings& out) {
  check_question(r, out);
  check_answers(r, out);
  check_letter(r, out);
  check_category(r, out);
  check_marks(r, out);
}

// An engine error as a finding: without the file name it begins with.
std::string without_name(std::string text, std::string_view name) {
  const std::string prefix = std::string(name) + ": ";
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  return text;
}

}  // namespace

std::string repeat_key(std::string_view text) {
  std::string key;
  repeat_key(text, key);
  return key;
}

namespace {

// Whether `text` holds blanks only one at a time between other bytes: none at either end and no
// two in a row. Its repeat key is then the text in upper case.
bool single_blanks(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  if (n == 0) return true;
  if (p[0] == ' ' || p[n - 1] == ' ') return false;
  if (n < 8) {
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (p[i] == ' ' && p[i + 1] == ' ') return false;
    }
    return true;
  }
  // Eight bytes at a time, each word overlapping the last by a byte (the last one ending at the
  // end of the text) so that every pair of neighbours lies within one.
  for (std::size_t i = 0;; i += 7) {
    if (i + 8 > n) i = n - 8;
    const std::uint64_t blanks = ascii::byte_mask(ascii::load8(p + i), ' ');
    if ((blanks & (blanks << 8)) != 0) return false;
    if (i + 8 == n) return true;
  }
}

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void repeat_key(std::string_view text, std::string& key) {
  // Written through a pointer into room for the whole text: a check or an import makes one or
  // more keys for each of what may be millions of records.
  key.resize(text.size());
  char* const start = key.data();
  const char* p = text.data();
  const std::size_t n = text.size();
  if (single_blanks(text)) {
    if (n < 8) {
      for (std::size_t i = 0; i < n; ++i) start[i] = upper(p[i]);
      return;
    }
    // The last word ends at the end of the text, overlapping the one before.
    for (std::size_t i = 0;; i += 8) {
      if (i + 8 > n) i = n - 8;
      ascii::store8(start + i, ascii::upper8(ascii::load8(p + i)));
      if (i + 8 == n) return;
    }
  }
  char* out = start;
  bool blank = false;
  for (const char c : text) {
    if (c == ' ') {
      blank = out != start;
      continue;
    }
    if (blank) *out++ = ' ';
    blank = false;
    *out++ = upper(c);
  }
  key.resize(static_cast<std::size_t>(out - start));
}

std::vector<std::string> question_problems(std::string_view q) {
  std::vector<std::string> out;
  // The lines are pieces of the text: one that fits a line fits whatever the layout.
  if (q.size() <= kLineWidth) return out;
  // The lengths of the lines layout_question() makes, from its breaks alone.
  const QuestionBreaks breaks = question_breaks(q);
  std::array<std::size_t, 3> sizes{};
  if (breaks.lines == 1) {
    sizes[0] = q.size();
  } else {
    sizes[0] = trim_right(q.substr(0, breaks.break1)).size();
    if (breaks.lines == 2) {
      sizes[1] = q.size() - breaks.break1;
    } else {
      sizes[1] = trim_right(q.substr(breaks.break1, breaks.break2 - breaks.break1)).size();
      sizes[2] = q.size() - breaks.break2;
    }
  }
  for (int i = 0; i < breaks.lines; ++i) {
    const std::size_t size = sizes[static_cast<std::size_t>(i)];
    if (size > kLineWidth) {
      out.push_back(
          "the question (" + std::to_string(q.size()) + " characters) does not fit on " +
          (breaks.lines == 1 ? std::string("one line") : std::to_string(breaks.lines) + " lines") +
          " of 43: line " + std::to_string(i + 1) + " would lose " +
          std::to_string(size - kLineWidth) + " of its " + std::to_string(size) + " characters");
    }
  }
  return out;
}

std::vector<std::string> answer_problems(const std::array<std::string_view, 4>& answers) {
  static constexpr std::array<char, 4> kLetters = {'A', 'B', 'C', 'D'};
  std::vector<std::string> out;
  // Bars as wide as the longest answer and 4 more: most fit without working out where they lie.
  std::size_t longest_size = 0;
  for (std::string_view a : answers) longest_size = std::max(longest_size, a.size());
  if (longest_size + 4 <= static_cast<std::size_t>(kBoxWidth)) return out;
  const AnswerBars bars = answer_bars(answers);
  if (bars.maxlen > kBoxWidth) {
    std::size_t longest = 0;
    for (std::size_t i = 1; i < 4; ++i) {
      if (answers[i].size() > answers[longest].size()) longest = i;
    }
    const bool off_screen = bars.start_pos < 0 || bars.start_pos + bars.maxlen > kScreenColumns;
    out.push_back(std::string("answer ") + kLetters[longest] + " is " +
                  std::to_string(answers[longest].size()) + " characters long: answer bars of " +
                  std::to_string(bars.maxlen) + " columns " +
                  (off_screen ? "do not fit the 80-column screen"
                              : "are wider than the 51-column question box") +
                  " (47 characters fit)");
  }
  return out;
}

CheckReport check_file(const HeldFile& file, const std::string& name) {
  CheckReport report;
  Findings out(report);

  if (file.first_byte() == dbf::kVersionWithMemo) {
    out.add_text(Kind::File, 0,
                 "the version byte 0x83 marks a table with a memo file: the game's lock and "
                 "unlock leave such a file alone, so it is never locked between runs");
  }
  Result<dbf::Table> opened = file.table();
  if (!opened) {
    // The engine stops at the first fault of the header; it names it after the file.
    out.add_text(Kind::File, 0, without_name(opened.error(), name));
    out.finish();
    return report;
  }
  dbf::Table& t = *opened;
  check_schema(t, out);
  report.records = t.count();
  if (t.count() == 0)
    out.add_text(Kind::File, 0, "the file holds no questions; the game cannot play it");

  const std::uint64_t used =
      t.header_length() + static_cast<std::uint64_t>(t.count()) * t.record_length();
  if (file.size() > used) {
    const std::uint64_t extra = file.size() - used;
    const std::uint64_t whole = extra / t.record_length();
    const bool only_marker = extra == 1 && file.read_at(used, 1) == "\x1A";
    if (whole > 0 && !only_marker) {
      out.add_text(Kind::File, 0,
                   "the file has " + std::to_string(whole) + " more whole record" +
                       (whole == 1 ? "" : "s") + " after the " + std::to_string(t.count()) +
                       " its header counts; the game never asks them");
    }
  }

  SeenQuestions seen;
  std::array<std::size_t, 4> letters{};  // the right answers on each letter
  const Status st = for_each_record(t, [&](const QuestionRecord& r) {
    check_texts(r, out);
    if (r.correct) {
      const std::string_view c = *r.correct;
      const std::size_t at = c.find_first_not_of(' ');
      if (at != std::string_view::npos && c[at] >= 'A' && c[at] <= 'D')
        ++letters[static_cast<std::size_t>(c[at] - 'A')];
    }
    if (r.question && !blank(*r.question)) {
      if (const std::uint32_t first = seen.first(repeat_key(*r.question), r.recno)) {
        out.add(Kind::SameQuestion, r.recno,
                [&] { return "the same question as record " + std::to_string(first); });
      }
    }
  });
  if (!st) out.add_text(Kind::File, 0, without_name(st.error(), name));
  if (std::optional<std::string> lean =
          lean_warning(letters,
                       "export it and import the CSV again with --shuffle, which places "
                       "the answers at random")) {
    out.add_text(Kind::File, 0, *lean);
  }
  out.finish();
  return report;
}

std::string finding_line(const std::string& name, const Finding& f) {
  if (f.record == 0) return name + ": " + f.text;
  return name + ": record " + std::to_string(f.record) + ": " + f.text;
}

}  // namespace zt::tools
