// SPDX-License-Identifier: MIT
// The question records of an open table.
#include "questions/question_record.h"

#include "text/trim.h"

namespace zt {
namespace {

// Fills a text in place, so that its room is used again by the next record; nothing for a field
// the table lacks.
Status read_text(const dbf::Table& table, const std::optional<std::size_t>& index, bool trim,
                 std::optional<std::string>& into) {
  if (!index) {
    into.reset();
    return {};
  }
  Result<std::string_view> raw = table.field_at(*index);
  if (!raw) {
    into.reset();
    return Error{raw.error()};
  }
  if (!into) into.emplace();
  into->assign(trim ? trim_right(*raw) : *raw);
  return {};
}

}  // namespace

QuestionReader::QuestionReader(const dbf::Table& table)
    : question_(table.field_index("QUESTION")),
      correct_(table.field_index("CORRECT")),
      category_(table.field_index("CATEGORY")),
      viewed_(table.field_index("VIEWED")) {
  for (std::size_t i = 0; i < answers_.size(); ++i)
    answers_[i] = table.field_index(kAnswerFields[i]);
}

Status QuestionReader::read(const dbf::Table& table, QuestionRecord& into) const {
  into.recno = table.recno();
  Result<std::string_view> whole = table.record();
  if (!whole) return Error{whole.error()};
  into.deletion_flag = whole->empty() ? ' ' : whole->front();
  // Every field is read even after one fails, so that none keeps the last record's text; the
  // first failure is the one reported.
  Status failed;
  const auto keep = [&failed](Status st) {
    if (failed && !st) failed = std::move(st);
  };
  keep(read_text(table, question_, true, into.question));
  for (std::size_t i = 0; i < answers_.size(); ++i) {
    keep(read_text(table, answers_[i], true, into.answers[i]));
  }
  keep(read_text(table, correct_, false, into.correct));
  keep(read_text(table, category_, false, into.category));
  keep(read_text(table, viewed_, false, into.viewed));
  return failed;
}

Status for_each_record(dbf::Table& table, const std::function<void(const QuestionRecord&)>& fn) {
  const QuestionReader reader(table);
  QuestionRecord rec;
  return table.visit([&]() -> Status {
    if (Status st = reader.read(table, rec); !st) return st;
    fn(rec);
    return {};
  });
}

std::optional<double> category_number(std::string_view raw) {
  return dbf::parse_numeric(trim_blanks(raw));
}

std::optional<int> named_category(std::string_view raw) {
  const std::optional<double> n = category_number(raw);
  if (!n || !is_named_category(*n)) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace zt
