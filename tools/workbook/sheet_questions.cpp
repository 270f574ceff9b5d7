// The questions of a sheet.
#include "tools/workbook/sheet_questions.h"

#include <algorithm>
#include <utility>

#include "tools/lib_io.h"
#include "tools/workbook/workbook.h"

namespace zt::tools {
namespace {

// A row of the sheet as the rules read it: the columns the header row names, from A to the
// last one with a name, each the text of its cell or nothing.
class SheetInputRow : public InputRow {
 public:
  SheetInputRow(std::string where, std::size_t width) : where_(std::move(where)), width_(width) {}

  // Takes the cells of `row`; the number of cells with text beyond the header's columns.
  std::size_t take(const SheetRow& row) {
    number_ = row.row;
    texts_.assign(width_, std::string());
    dates_.assign(width_, false);
    std::size_t beyond = 0;
    for (const SheetCell& c : row.cells) {
      const std::size_t k = c.column - 1;
      if (k >= width_) {
        ++beyond;
        if (first_beyond_ == 0) first_beyond_ = c.column;
        continue;
      }
      texts_[k] = c.text;
      dates_[k] = c.kind == CellKind::Date || c.kind == CellKind::Time;
    }
    return beyond;
  }

  std::size_t size() const override { return width_; }
  std::string_view text(std::size_t k) const override { return texts_[k]; }
  std::string place(std::size_t k, std::optional<std::size_t> at) const override {
    (void)at;
    return where_ + ", row " + std::to_string(number_) + ", column " +
           column_letters(static_cast<std::uint32_t>(k + 1));
  }
  std::string row_place() const override { return where_ + ", row " + std::to_string(number_); }
  std::uint32_t number() const override { return number_; }
  std::string refer(std::uint32_t n) const override { return "in row " + std::to_string(n); }
  bool date_cell(std::size_t k) const override { return dates_[k]; }

  std::uint32_t first_beyond() const { return first_beyond_; }

 private:
  std::string where_;
  std::size_t width_;
  std::uint32_t number_ = 0;
  std::vector<std::string> texts_;
  std::vector<bool> dates_;
  std::uint32_t first_beyond_ = 0;
};

SheetQuestions read_rows(Result<Workbook> opened, const std::string& name,
                         const RowOptions& options) {
  SheetQuestions out;
  QuestionRules rules(name, options);
  if (!opened) {
    rules.error(opened.error());
    out.messages = std::move(rules.messages());
    return out;
  }
  Workbook& book = *opened;
  out.sheet = book.sheet_name();
  out.format = std::string(book.format());
  const std::string where = name + ", sheet " + out.sheet;
  SheetRow row;
  if (!book.next(row)) {
    rules.error(book.error().empty() ? where + ": the sheet is empty (no header row)"
                                     : book.error());
    out.messages = std::move(rules.messages());
    return out;
  }
  // The header's columns reach to its last cell with text.
  const std::size_t width = row.cells.empty() ? 0 : row.cells.back().column;
  SheetInputRow input(where, width);
  input.take(row);
  bool ok = rules.header(input);
  std::size_t beyond_rows = 0;
  std::uint32_t first_beyond_row = 0;
  while (ok && book.next(row)) {
    if (input.take(row) > 0) {
      if (beyond_rows++ == 0) first_beyond_row = row.row;
    }
    // A row whose cells under the header are all empty (say, only a note beside the table) is no
    // question.
    bool any = false;
    for (std::size_t k = 0; k < input.size(); ++k) any = any || !input.text(k).empty();
    if (!any) continue;
    if (std::optional<StoredQuestion> q = rules.row(input)) {
      out.questions.push_back(*q);
      out.rows.push_back(row.row);
    }
  }
  if (ok && !book.error().empty()) rules.error(book.error());
  if (beyond_rows > 0) {
    rules.note(where + ": " + std::to_string(beyond_rows) + (beyond_rows == 1 ? " row has" : " rows have") +
               " text right of the header row's last column (the first in row " +
               std::to_string(first_beyond_row) + ", column " +
               column_letters(input.first_beyond()) + "): it is not used");
  }
  if (ok) rules.finish();
  if (ok && rules.messages().error_count() == 0 && out.questions.empty() &&
      rules.messages().skipped_count() == 0) {
    rules.error(where + ": the sheet holds no questions");
  }
  if (rules.messages().error_count() > 0) {
    out.questions.clear();
    out.rows.clear();
  }
  out.shuffled = rules.shuffled();
  out.seed = rules.seed();
  out.folded = rules.folded();
  out.layout = rules.layout();
  out.messages = std::move(rules.messages());
  return out;
}

}  // namespace

SheetQuestions read_sheet_questions(const HeldFile& file, const std::string& name,
                                    const std::string& sheet, const RowOptions& options) {
  return read_rows(Workbook::open(file.descriptor(), name, sheet), name, options);
}

SheetQuestions read_sheet_questions(std::string bytes, const std::string& name,
                                    const std::string& sheet, const RowOptions& options) {
  return read_rows(Workbook::open_bytes(std::move(bytes), name, sheet), name, options);
}

}  // namespace zt::tools
