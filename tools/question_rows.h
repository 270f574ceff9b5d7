// SPDX-License-Identifier: MIT
// The rules from rows to questions, the same for every input that comes as rows of fields (a CSV
// file, a sheet of a workbook): which header row names which column (our own names, or the
// layouts that quiz spreadsheets use, or a map given by hand), how each field becomes a text,
// letter, category or mark of a question, what is an error and what a warning, and the order
// of the answers (kept, or shuffled reproducibly).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/result.h"
#include "tools/lib_write.h"

namespace zt::tools {

// What a column of the input holds.
enum class Role {
  Question,
  Answer1,  // answer_a, "Answer 1"
  Answer2,
  Answer3,
  Answer4,
  Correct,  // which answer is right: A to D, 1 to 4, or its text
  Right,    // the text of the right answer ("Correct" in a layout with wrong answers)
  Wrong1,
  Wrong2,
  Wrong3,
  Category,  // 1 to 6, or the category's name
  Viewed,    // the asked mark: Y, N or empty
  Unused,
};

// Whether a header name is one the rules know (of any layout): to find the separator of a CSV
// by the header row.
bool known_label(std::string_view label);

// The name a role has in messages and in --columns ("answer_b", "wrong_2").
std::string_view role_name(Role r);
// The role --columns names ("answer_b", "answer_2", "b", "wrong_1", "correct", "right",
// "ignore", "-"); nothing for another word.
std::optional<Role> role_named(std::string_view name);

// The layouts a header row may have.
enum class Layout {
  Letters,     // question, answer_a..answer_d, correct (A-D), category[, viewed]: our own
  Numbers,     // Question, Answer 1..4, Correct answer (1-4 or the text)
  RightWrong,  // Question, Correct, Wrong 1..3
};
std::string_view layout_description(Layout l);

// A row of an input as the rules read it: its fields, and where each (or a character in it)
// stands, in the words of a message.
class InputRow {
 public:
  virtual ~InputRow() = default;
  // The fields the row has, and the text of field `k` (empty beyond the last the input gave):
  // kept in the row by its input, so that the rules read them without a call through it.
  std::size_t size() const { return size_; }
  std::string_view text(std::size_t k) const {
    return k < texts_.size() ? texts_[k] : std::string_view();
  }
  // Where field `k` stands ("quiz.csv, line 4, column 17"; "quiz.ods, sheet Q, row 12, column
  // C"), or where the character that begins at byte `at` of its text stands when `at` is given
  // and the input can tell.
  virtual std::string place(std::size_t k, std::optional<std::size_t> at = std::nullopt) const = 0;
  // Where the row stands ("quiz.csv, line 4 (record 3)"; "quiz.ods, sheet Q, row 12").
  virtual std::string row_place() const = 0;
  // Whether field `k` is a cell the spreadsheet keeps as a date or a time, not as the text
  // typed into it.
  virtual bool date_cell(std::size_t k) const {
    (void)k;
    return false;
  }
  // Whether date_cell() may be true for a field of this row: a text (a CSV file) has none.
  bool has_date_cells() const { return date_cells_; }

 protected:
  std::size_t size_ = 0;
  std::vector<std::string_view> texts_;
  bool date_cells_ = false;
};

// The right answers lean to one letter when more than kLeanPercent of them, over kLeanMinimum
// or more questions, are on that letter: a player who always takes it scores well.
inline constexpr std::size_t kLeanMinimum = 20;
inline constexpr std::size_t kLeanPercent = 40;
// The warning for right answers counted per letter (A to D), when they lean; `fix` says how to
// place them at random.
std::optional<std::string> lean_warning(const std::array<std::size_t, 4>& letters,
                                        std::string_view fix);

// How rows are read into questions.
struct RowOptions {
  bool strict = false;  // warnings are errors; the characters of plain_forms() refused
  // Answers placed at random: nothing means the layout's default (shuffled for RightWrong).
  std::optional<bool> shuffle;
  std::uint32_t seed = 0;
  bool skip_bad = false;        // rows with errors are left out and listed as notes
  bool report_repeats = true;   // warn of a question that repeats an earlier one
  std::optional<int> category;  // the category of rows without a category column
  // --columns: the header's names (or column letters, or numbers from 1) mapped to roles.
  std::vector<std::pair<std::string, Role>> columns;
};

// Parses --columns: "HEADER=ROLE,HEADER=ROLE..." (a comma inside a name written twice is not
// supported; a name with a comma is given by its column letter).
Result<std::vector<std::pair<std::string, Role>>> parse_columns(std::string_view spec);

// The messages of a read besides its warnings: errors and notes, each listed up to
// kListedMessages, and skipped rows (with --skip-bad) listed the same way.
struct RowMessages {
  std::vector<std::string> errors;
  std::size_t errors_unlisted = 0;
  std::vector<std::string> notes;
  std::size_t notes_unlisted = 0;
  std::vector<std::string> skipped;
  std::size_t skipped_unlisted = 0;
  std::size_t error_count() const { return errors.size() + errors_unlisted; }
  std::size_t skipped_count() const { return skipped.size() + skipped_unlisted; }
};

// Reads rows into questions: first the header row, then each row in turn.
class QuestionRules {
 public:
  QuestionRules(std::string name, const RowOptions& options);

  // Takes the header row; false when it cannot be used (the reasons are among the errors).
  bool header(const InputRow& row);
  // The question of a row (valid until the next call), or null when the row has errors (listed,
  // or with skip_bad named among the skipped rows, with `faults` its own). The warnings of a
  // question are added to `warnings` in the order found, for the caller to list (or, strict, to
  // count as errors). Repeats of earlier questions are the caller's to find.
  const StoredQuestion* row(const InputRow& row, std::vector<std::string>& warnings);
  // Leaves out the row, for a reason its reader found (a fault of its form): an error, or with
  // skip_bad a skipped row.
  void refuse(const std::string& row_place, std::vector<std::string> faults);
  // After the last row: the warning that the right answers lean to one letter, if they do.
  std::optional<std::string> finish() const;

  RowMessages& messages() { return messages_; }
  const RowMessages& messages() const { return messages_; }
  Layout layout() const { return layout_; }
  bool shuffled() const { return shuffle_; }
  std::uint32_t seed() const { return seed_; }
  std::size_t folded() const { return folded_; }
  std::size_t written() const { return written_; }
  // The column of the question (header() must have taken the header row).
  std::size_t question_column() const { return column(Role::Question).value_or(0); }

  void error(std::string e);
  void note(std::string n);

 private:
  bool take_header(const InputRow& row);
  bool take_manual(const InputRow& row);
  bool check_roles(const InputRow& row);
  void read_fields(const InputRow& row, StoredQuestion& q, std::vector<std::string>& faults,
                   std::vector<std::string>& warns);
  void text_of(const InputRow& row, Role role, std::string& into, bool may_be_empty,
               std::vector<std::string>& faults, std::vector<std::string>& warns);
  void find_right(const InputRow& row, StoredQuestion& q, std::vector<std::string>& faults);
  void row_warnings(const InputRow& row, const StoredQuestion& q, std::vector<std::string>& warns);
  void date_checks(const InputRow& row, const std::array<std::optional<std::size_t>, 4>& from,
                   std::vector<std::string>& warns) const;
  std::optional<std::size_t> column(Role r) const {
    return column_of_[static_cast<std::size_t>(r)];
  }
  Role column_role(std::optional<std::size_t> k) const;
  std::string short_place(const InputRow& row, std::size_t k) const;

  std::string name_;
  RowOptions options_;
  RowMessages messages_;
  Layout layout_ = Layout::Letters;
  bool shuffle_ = false;
  std::uint32_t seed_ = 0;
  std::mt19937 gen_;
  std::size_t folded_ = 0;
  std::size_t written_ = 0;
  std::array<std::size_t, 4> letters_{};  // the right answers on each letter
  std::array<std::optional<std::size_t>, static_cast<std::size_t>(Role::Unused) + 1> column_of_{};
  std::size_t header_fields_ = 0;
  bool utf8_hint_given_ = false;
  std::size_t question_width_;  // the widths of the question file's text fields
  std::size_t answer_width_;
  // Room used again from row to row: the question, the answers' repeat keys, the shuffle.
  StoredQuestion question_;
  std::array<std::string, 4> keys_;
  std::array<std::string, 4> shuffled_;
};

}  // namespace zt::tools
