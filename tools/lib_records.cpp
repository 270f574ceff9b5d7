// The question records of an open table.
#include "tools/lib_records.h"

#include "game/layout.h"

namespace zt::tools {

// Looks up the field numbers once by name, then lets the table's visit walk the records and
// refills one QuestionRecord for each before handing it to `fn`. A column the table lacks gives an
// empty optional rather than an error. `fn` must copy what it wants to keep, since the next record
// overwrites the same strings.
Status for_each_record(dbf::Table& table, const std::function<void(const QuestionRecord&)>& fn) {
  const auto question = table.field_index("QUESTION");
  std::optional<std::size_t> answers[4];
  for (int i = 0; i < 4; ++i) answers[i] = table.field_index(kAnswerFields[i]);
  const auto correct = table.field_index("CORRECT");
  const auto category = table.field_index("CATEGORY");
  const auto viewed = table.field_index("VIEWED");

  QuestionRecord rec;
  Status failed;
  // Fills a text in place, so that its room is used again by the next record.
  auto text = [&](const std::optional<std::size_t>& idx, bool trim,
                  std::optional<std::string>& into) {
    if (!idx) {
      into.reset();
      return;
    }
    Result<std::string_view> raw = table.field_at(*idx);
    if (!raw) {
      // Keeps the first error of the record; later ones would hide the cause.
      if (failed) failed = Error{raw.error()};
      into.reset();
      return;
    }
    if (!into) into.emplace();
    into->assign(trim ? trim_right(*raw) : *raw);
  };
  Status visited = table.visit([&]() -> Status {
    rec.recno = table.recno();
    Result<std::string_view> whole = table.record();
    if (!whole) return Error{whole.error()};
    rec.deletion_flag = whole->empty() ? ' ' : whole->front();
    text(question, true, rec.question);
    for (int i = 0; i < 4; ++i) text(answers[i], true, rec.answers[i]);
    text(correct, false, rec.correct);
    text(category, false, rec.category);
    text(viewed, false, rec.viewed);
    // Checked before `fn` runs, so a half-read record is not passed on.
    if (!failed) return failed;
    fn(rec);
    return {};
  });
  return visited;
}

// Blanks go from both sides: "  12 " is parsed as "12". An all-blank field is parsed as an empty
// text, leaving its meaning to parse_numeric.
std::optional<double> category_number(std::string_view raw) {
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) return dbf::parse_numeric("");
  return dbf::parse_numeric(trim_right(raw.substr(first)));
}

}  // namespace zt::tools
