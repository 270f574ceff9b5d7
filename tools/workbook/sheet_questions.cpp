// SPDX-License-Identifier: MIT
// The questions of a sheet.
#include "tools/workbook/sheet_questions.h"

#include <unordered_map>
#include <utility>

#include "tools/csv_import.h"
#include "tools/lib_check.h"
#include "tools/lib_io.h"
#include "tools/lib_text.h"
#include "tools/workbook/workbook.h"

namespace zt::tools {
namespace {

// The rows of a sheet as records: the fields of a row are its cells from column A up to the last
// one with text (or the limit asked for), the empty ones empty; `line` is the row's number and
// a field's `column` its column's. Cells beyond the limit are counted as dropped.
class SheetSource final : public RecordSource {
 public:
  // The members are initialised in the order they are declared, so `where_` can be built from
  // `name_`, while the parameter `name` has by then been moved from. Keep `name_` declared before
  // `where_`. The workbook is held by reference and must outlive the source.
  SheetSource(Workbook& book, std::string name)
      : book_(book),
        name_(std::move(name)),
        where_(name_ + ", sheet " + safe_excerpt(book.sheet_name())) {}

  // False means either the end of the sheet or a failed read; the workbook's error text, copied to
  // `unterminated_`, tells them apart, being empty at a plain end.
  bool next(SourceRecord& record, std::size_t max_fields) override {
    record.fields.clear();
    record.errors.clear();
    record.dropped = 0;
    if (!book_.next(row_)) {
      unterminated_ = book_.error();
      return false;
    }
    record.line = row_.row;
    for (SheetCell& c : row_.cells) {
      // Columns count from 1 and fields from 0, so column A is field 0.
      const std::size_t k = c.column - 1;
      if (k >= max_fields) {
        ++record.dropped;
        continue;
      }
      // The sheet hands over only cells with text, so gaps are filled here. For cells in A and D
      // the second has k = 3: fields 1 to 3 are added, and B and C stay empty but carry their own
      // columns, 2 and 3.
      while (record.fields.size() <= k) {
        SourceField& f = record.fields.emplace_back();
        f.line = row_.row;
        f.column = static_cast<std::int64_t>(record.fields.size());
      }
      SourceField& f = record.fields[k];
      f.text = std::move(c.text);
      f.date = c.kind == CellKind::Date || c.kind == CellKind::Time;
    }
    return true;
  }
  const std::string& unterminated() const override { return unterminated_; }
  const std::string& name() const override { return name_; }
  std::string where(std::int64_t line, std::int64_t column) const override {
    return where_ + ", row " + std::to_string(line) + ", column " +
           column_letters(static_cast<std::uint32_t>(column));
  }
  std::string where_row(std::int64_t line) const override {
    return where_ + ", row " + std::to_string(line);
  }
  std::string refer(std::int64_t line) const override { return "in row " + std::to_string(line); }
  bool fixed_width() const override { return false; }

 private:
  Workbook& book_;
  std::string name_;
  std::string where_;
  SheetRow row_;
  std::string unterminated_;
};

// Keeps `questions` and `rows` in step: entry i of one belongs to entry i of the other, so
// whatever changes one list must change both.
class SheetSink final : public QuestionSink {
 public:
  explicit SheetSink(SheetQuestions& into) : into_(into) {}
  void add(const StoredQuestion& q, std::int64_t line) override {
    into_.questions.push_back(q);
    into_.rows.push_back(static_cast<std::uint32_t>(line));
  }
  void restart() override {
    into_.questions.clear();
    into_.rows.clear();
  }

 private:
  SheetQuestions& into_;
};

class Repeats final : public RepeatIndex {
 public:
  std::optional<std::int64_t> seen(std::string_view question, std::size_t /*ordinal*/,
                                   std::int64_t line, std::int64_t /*column*/) override {
    // emplace() leaves an existing entry alone, so a later copy is told the first line: with one
    // key in rows 4, 9 and 12, both 9 and 12 give 4.
    const auto [it, fresh] = first_.emplace(repeat_key(question), line);
    if (fresh) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::int64_t> first_;
};

SheetQuestions read_rows(Result<Workbook> opened, const std::string& name,
                         const CsvOptions& options) {
  SheetQuestions out;
  if (!opened) {
    out.errors.push_back(opened.error());
    return out;
  }
  Workbook& book = *opened;
  // Set before the rows are read, so a result with errors still names its sheet and format.
  out.sheet = book.sheet_name();
  out.format = std::string(book.format());
  SheetSource source(book, name);
  SheetSink sink(out);
  Repeats repeats;
  out.take(read_questions(source, options, sink, options.report_repeats ? &repeats : nullptr));
  // All or nothing: a single error empties both lists, so a caller never gets part of a sheet.
  if (!out.errors.empty()) {
    out.questions.clear();
    out.rows.clear();
  }
  return out;
}

}  // namespace

SheetQuestions read_sheet_questions(const HeldFile& file, const std::string& name,
                                    const std::string& sheet, const CsvOptions& options) {
  return read_rows(Workbook::open(file.descriptor(), name, sheet), name, options);
}

SheetQuestions read_sheet_questions(std::string bytes, const std::string& name,
                                    const std::string& sheet, const CsvOptions& options) {
  // The bytes are moved into the workbook, which keeps them as long as it lives, because libzip
  // reads parts from that buffer while the rows are being fetched.
  return read_rows(Workbook::open_bytes(std::move(bytes), name, sheet), name, options);
}

}  // namespace zt::tools
