// The question records of an open table.
#include "tools/lib_records.h"

#include "game/round.h"

namespace zt::tools {

Status for_each_record(dbf::Table& table, const std::string& image,
                       const std::function<void(const QuestionRecord&)>& fn) {
  const auto question = table.field_index("QUESTION");
  std::optional<std::size_t> answers[4];
  for (int i = 0; i < 4; ++i) answers[i] = table.field_index(kAnswerFields[i]);
  const auto correct = table.field_index("CORRECT");
  const auto category = table.field_index("CATEGORY");
  const auto viewed = table.field_index("VIEWED");

  QuestionRecord rec;
  Status failed;
  auto text = [&](const std::optional<std::size_t>& idx, bool trim) -> std::optional<std::string> {
    if (!idx) return std::nullopt;
    Result<std::string_view> raw = table.field_at(*idx);
    if (!raw) {
      if (failed) failed = Error{raw.error()};
      return std::nullopt;
    }
    return std::string(trim ? trim_right(*raw) : *raw);
  };
  const Status visited = table.visit([&]() -> Status {
    rec.recno = table.recno();
    const std::uint64_t at = table.header_length() +
                             static_cast<std::uint64_t>(rec.recno - 1) * table.record_length();
    rec.deletion_flag = at < image.size() ? image[at] : ' ';
    rec.question = text(question, true);
    for (int i = 0; i < 4; ++i) rec.answers[i] = text(answers[i], true);
    rec.correct = text(correct, false);
    rec.category = text(category, false);
    rec.viewed = text(viewed, false);
    if (!failed) return failed;
    fn(rec);
    return {};
  });
  return visited;
}

std::optional<double> category_number(std::string_view raw) {
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string_view::npos) return dbf::parse_numeric("");
  return dbf::parse_numeric(trim_right(raw.substr(first)));
}

}  // namespace zt::tools
