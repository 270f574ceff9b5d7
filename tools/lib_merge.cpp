// Questions gathered from several inputs: merge and append.
#include "tools/lib_merge.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "questions/dbf.h"
#include "questions/question_record.h"
#include "questions/question_schema.h"
#include "text/cp437.h"
#include "text/trim.h"
#include "tools/lib_check.h"
#include "tools/lib_io.h"
#include "tools/lib_text.h"

namespace zt::tools {
namespace {

int schema_width(std::string_view name) {
  for (const dbf::FieldSpec& f : question_schema()) {
    if (f.name == name) return f.width;
  }
  return 0;
}

// A stored text as a message quotes it.
std::string quoted(std::string_view cp437) {
  return "\"" + safe_excerpt(cp437_to_utf8(cp437)) + "\"";
}

// The question of a record of a question file, or the reasons why a new question file of the
// game's fields cannot hold it.
std::optional<StoredQuestion> record_question(const QuestionRecord& r,
                                              std::vector<std::string>& faults) {
  StoredQuestion q;
  static constexpr std::string_view kNames[5] = {"QUESTION", "ANSWER_A", "ANSWER_B", "ANSWER_C",
                                                 "ANSWER_D"};
  const std::optional<std::string>* texts[5] = {&r.question, &r.answers[0], &r.answers[1],
                                                &r.answers[2], &r.answers[3]};
  std::string* into[5] = {&q.question, &q.answers[0], &q.answers[1], &q.answers[2], &q.answers[3]};
  for (std::size_t k = 0; k < 5; ++k) {
    const std::string& t = **texts[k];
    const auto width = static_cast<std::size_t>(schema_width(kNames[k]));
    if (trim_blanks(t).empty()) {
      faults.push_back(std::string(kNames[k]) + " is empty");
    } else if (t.size() > width) {
      faults.push_back(std::string(kNames[k]) + " has " + std::to_string(t.size()) +
                       " characters, more than the " + std::to_string(width) +
                       " a new question file holds");
    } else {
      *into[k] = t;
    }
  }
  const std::string_view letter = trim_blanks(*r.correct);
  if (letter.size() == 1 &&
      ((letter[0] >= 'A' && letter[0] <= 'D') || (letter[0] >= 'a' && letter[0] <= 'd'))) {
    q.correct = letter[0];
  } else {
    faults.push_back("the right-answer letter " + quoted(*r.correct) + " is not A, B, C or D");
  }
  if (const std::optional<int> category = named_category(*r.category)) {
    q.category = *category;
  } else {
    faults.push_back("the category " + quoted(*r.category) + " is not one of 1 to 6");
  }
  const std::string& mark = *r.viewed;
  if (is_known_mark(mark)) {
    q.viewed = mark[0];
  } else {
    faults.push_back("the asked mark " + quoted(mark) + " is not Y, N or a blank");
  }
  if (!faults.empty()) return std::nullopt;
  return q;
}

// Adds the records of a question file to `into`.
void gather_question_file(const HeldFile& f, Gathered& into) {
  const std::string& name = into.names.back();
  Result<dbf::Table> t = f.table(question_requirements());
  if (!t) throw Failure{kExitData, t.error() + " (not a question file of this game)"};
  const auto input = static_cast<std::uint32_t>(into.names.size() - 1);
  std::vector<std::string> faults;
  const Status st = for_each_record(*t, [&](const QuestionRecord& r) {
    faults.clear();
    const std::string at = name + ", record " + std::to_string(r.recno) + ": ";
    const std::optional<StoredQuestion> q = record_question(r, faults);
    for (const std::string& fault : faults)
      add_listed(into.errors, into.errors_unlisted, at + fault);
    if (!q) return;
    if (r.deletion_flag == '*') {
      add_listed(into.warnings, into.warnings_unlisted,
                 at + "marked deleted, which the game ignores; it is merged as any other");
    }
    into.questions.push_back(*q);
    into.origins.push_back({input, r.recno});
  });
  if (!st) throw Failure{kExitIo, st.error()};
}

// Adds the questions of a CSV text to `into`.
void gather_csv(const std::string& text, const CsvOptions& options, Gathered& into) {
  const std::string& name = into.names.back();
  CsvOptions o = options;
  o.report_repeats = false;  // the merge reports every repeat, within an input or across them
  const CsvQuestions read = read_question_csv(text, name, o);
  for (const std::string& e : read.errors) add_listed(into.errors, into.errors_unlisted, e);
  into.errors_unlisted += read.errors_unlisted;
  for (const std::string& w : read.warnings) add_listed(into.warnings, into.warnings_unlisted, w);
  into.warnings_unlisted += read.warnings_unlisted;
  into.folded += read.folded;
  const auto input = static_cast<std::uint32_t>(into.names.size() - 1);
  for (std::size_t i = 0; i < read.questions.size(); ++i) {
    into.questions.push_back(stored(read.questions[i]));
    into.origins.push_back({input, static_cast<std::uint32_t>(read.lines[i])});
  }
}

// Leaves out the questions that repeat an earlier one, naming each in a warning.
Gathered without_repeats(Gathered all) {
  Gathered kept;
  kept.names = all.names;
  kept.units = all.units;
  kept.errors = std::move(all.errors);
  kept.errors_unlisted = all.errors_unlisted;
  kept.warnings = std::move(all.warnings);
  kept.warnings_unlisted = all.warnings_unlisted;
  kept.folded = all.folded;
  std::unordered_map<std::string, std::size_t> first;  // repeat key -> index in `all`
  for (std::size_t i = 0; i < all.questions.size(); ++i) {
    const QuestionView v = all.questions[i];
    const auto [it, fresh] = first.emplace(repeat_key(v.question), i);
    if (!fresh) {
      ++kept.repeated;
      add_listed(kept.warnings, kept.warnings_unlisted,
                 all.where(i) + ": the same question as " + all.where(it->second) + "; left out");
      continue;
    }
    kept.questions.push_back(stored(v));
    kept.origins.push_back(all.origins[i]);
  }
  return kept;
}

}  // namespace

bool looks_like_question_file(std::string_view head) {
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") return false;
  if (head.empty()) return true;
  const auto first = static_cast<std::uint8_t>(head[0]);
  if (first == dbf::kVersion || first == dbf::kVersionWithMemo || first == dbf::kLockedVersion)
    return true;
  return head.find('\0') != std::string_view::npos;
}

std::string Gathered::where(std::size_t i) const {
  const Origin& o = origins[i];
  return names[o.input] + ", " + units[o.input] + " " + std::to_string(o.number);
}

Gathered merge_inputs(const std::vector<std::string>& inputs, const MergeOptions& options) {
  Gathered all;
  for (const std::string& path : inputs) {
    const HeldFile f = HeldFile::open(path, HeldFile::Mode::Read);
    all.names.push_back(input_name(path));
    const bool table = looks_like_question_file(f.read_at(0, 4096));
    all.units.emplace_back(table ? "record" : "line");
    if (table) {
      gather_question_file(f, all);
    } else {
      gather_csv(read_text(f), options.csv, all);
    }
  }
  Gathered kept = without_repeats(std::move(all));
  if (options.clear_marks) {
    QuestionList cleared;
    for (std::size_t i = 0; i < kept.questions.size(); ++i) {
      StoredQuestion q = stored(kept.questions[i]);
      q.viewed = 'N';
      cleared.push_back(q);
    }
    kept.questions = std::move(cleared);
  }
  return kept;
}

namespace {

// The widths of the text fields of a question table, in the order of StoredQuestion's texts.
std::array<std::size_t, 5> text_widths(const dbf::Table& t) {
  static constexpr std::string_view kNames[5] = {"QUESTION", "ANSWER_A", "ANSWER_B", "ANSWER_C",
                                                 "ANSWER_D"};
  std::array<std::size_t, 5> widths{};
  for (std::size_t k = 0; k < 5; ++k)
    widths[k] = static_cast<std::size_t>(t.fields()[*t.field_index(kNames[k])].width);
  return widths;
}

// The errors of questions that the fields of `t` cannot hold.
std::vector<std::string> fit_errors(const dbf::Table& t, const Gathered& from,
                                    const std::string& target) {
  static constexpr std::string_view kLabels[5] = {"the question", "answer A", "answer B",
                                                  "answer C", "answer D"};
  const std::array<std::size_t, 5> widths = text_widths(t);
  std::vector<std::string> errors;
  std::size_t unlisted = 0;
  for (std::size_t i = 0; i < from.questions.size(); ++i) {
    const QuestionView v = from.questions[i];
    const std::string_view texts[5] = {v.question, v.answers[0], v.answers[1], v.answers[2],
                                       v.answers[3]};
    for (std::size_t k = 0; k < 5; ++k) {
      if (texts[k].size() <= widths[k]) continue;
      add_listed(errors, unlisted,
                 from.where(i) + ": " + std::string(kLabels[k]) + " has " +
                     std::to_string(texts[k].size()) + " characters, more than the " +
                     std::to_string(widths[k]) + " its field in " + target + " holds");
    }
  }
  if (unlisted > 0) {
    errors.push_back(target + ": and " + std::to_string(unlisted) + " more errors, not listed");
  }
  return errors;
}

// Refuses a file with bytes after its records beyond the end-of-file marker: they would not be
// copied, and they may be records that its header does not count.
void refuse_trailing_bytes(const HeldFile& f, const dbf::Table& t) {
  const std::uint64_t used =
      t.header_length() + static_cast<std::uint64_t>(t.count()) * t.record_length();
  if (f.size() <= used) return;
  if (f.size() == used + 1 && f.read_at(used, 1) == "\x1A") return;
  throw Failure{kExitData, f.path() + ": the file has " + std::to_string(f.size() - used) +
                               " bytes after its last record (check tells more); nothing was "
                               "appended"};
}

// Copies the header and the records of the held file into the new file, the lock value (if the
// file holds it) as the table version.
void copy_records(const HeldFile& f, const dbf::Table& t, NewFile& out) {
  const std::uint64_t used =
      t.header_length() + static_cast<std::uint64_t>(t.count()) * t.record_length();
  constexpr std::size_t kChunk = 1 << 20;
  for (std::uint64_t at = 0; at < used; at += kChunk) {
    std::string bytes =
        f.read_at(at, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, used - at)));
    if (at == 0 && f.locked()) bytes[0] = static_cast<char>(dbf::kVersion);
    out.append(bytes);
  }
}

// Adds the questions to the copy, in the fields of its own layout.
void add_records(const std::string& temp, const std::string& target, const Gathered& from) {
  Result<dbf::Table> t = dbf::Table::open(temp, question_requirements());
  auto named = [&](std::string text) {
    for (std::size_t at = text.find(temp); at != std::string::npos; at = text.find(temp))
      text.replace(at, temp.size(), target);
    return text;
  };
  if (!t) throw Failure{kExitIo, named(t.error())};
  static constexpr std::string_view kNames[8] = {"QUESTION", "ANSWER_A", "ANSWER_B", "ANSWER_C",
                                                 "ANSWER_D", "CORRECT",  "CATEGORY", "VIEWED"};
  std::array<std::size_t, 8> index{};
  for (std::size_t k = 0; k < 8; ++k) index[k] = *t->field_index(kNames[k]);
  std::vector<std::string_view> values(t->fields().size());
  for (std::size_t i = 0; i < from.questions.size(); ++i) {
    const QuestionView v = from.questions[i];
    const std::string correct(1, v.correct);
    const std::string category = std::to_string(v.category);
    const std::string viewed(1, v.viewed);
    const std::string_view in_order[8] = {v.question,   v.answers[0], v.answers[1], v.answers[2],
                                          v.answers[3], correct,      category,     viewed};
    std::fill(values.begin(), values.end(), std::string_view());
    for (std::size_t k = 0; k < 8; ++k) values[index[k]] = in_order[k];
    if (Status s = t->append(values); !s) throw Failure{kExitIo, named(s.error())};
  }
  if (Status s = t->close(); !s) throw Failure{kExitIo, named(s.error())};
}

// Warns of the questions that the file has already.
void warn_repeats(dbf::Table& t, const Gathered& from, const std::string& target, Appended& out) {
  std::unordered_map<std::string, std::uint32_t> have;
  const Status st = for_each_record(t, [&](const QuestionRecord& r) {
    if (r.question) have.emplace(repeat_key(*r.question), r.recno);
  });
  if (!st) throw Failure{kExitIo, st.error()};
  for (std::size_t i = 0; i < from.questions.size(); ++i) {
    const auto it = have.find(repeat_key(from.questions[i].question));
    if (it == have.end()) continue;
    add_listed(out.warnings, out.warnings_unlisted,
               from.where(i) + ": the same question as record " + std::to_string(it->second) +
                   " of " + target + "; appended all the same");
  }
}

}  // namespace

Appended append_questions(const std::string& target, const Gathered& from, bool lock) {
  Appended out;
  const HeldFile f = HeldFile::open(target, HeldFile::Mode::Write);
  Result<dbf::Table> t = f.table(question_requirements());
  if (!t) {
    throw Failure{kExitData,
                  t.error() + " (not a question file of this game; nothing was appended)"};
  }
  out.before = t->count();
  // A table with a memo file is never locked by the game, nor here.
  out.locked = f.locked() || (lock && f.first_byte() == dbf::kVersion);
  refuse_trailing_bytes(f, *t);
  out.errors = fit_errors(*t, from, target);
  if (!out.errors.empty()) return out;
  warn_repeats(*t, from, target, out);

  NewFile made(target, NewFileOptions{.replace = true, .target_held = true, .make_folders = false});
  copy_records(f, *t, made);
  (void)t->close();
  add_records(made.temp_path(), target, from);
  if (out.locked) write_lock_byte(made.temp_path());
  made.commit();
  return out;
}

}  // namespace zt::tools
