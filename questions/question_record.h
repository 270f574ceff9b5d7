// SPDX-License-Identifier: MIT
// A question record of the question file as the game and the library tool both read it, and
// the rules that say what its fields mean: the category as a number, and the asked mark.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "questions/dbf.h"

namespace zt {

// One record. Texts are code page 437 bytes without their trailing blanks (the fixed-width
// padding); a field the table lacks reads as nothing (a table the game plays has them all).
struct QuestionRecord {
  std::uint32_t recno = 0;
  char deletion_flag = ' ';  // byte 0 of the record: blank, or '*' when marked deleted
  std::optional<std::string> question;
  std::array<std::optional<std::string>, 4> answers;
  std::optional<std::string> correct;   // as stored, blanks kept
  std::optional<std::string> category;  // as stored, blanks kept
  std::optional<std::string> viewed;    // as stored, blanks kept
};

// A question as a new question file stores it, checked: code page 437 texts that fit their
// fields, the right-answer letter A to D (a lower-case letter is kept as given), a category from
// 1 to kCategories and the asked mark ("Y", "N" or a blank). `Text` is std::string for a
// question that owns its texts, std::string_view for one that sees them where they are kept.
template <typename Text>
struct CheckedQuestion {
  Text question;
  std::array<Text, 4> answers;
  char correct = 'A';
  int category = 1;
  char viewed = 'N';
};

// The same question with texts of another form: a view of an owned question's texts (valid
// while it lives), or an owned copy of a view's.
template <typename To, typename From>
CheckedQuestion<To> question_as(const CheckedQuestion<From>& q) {
  return {To(q.question),
          {To(q.answers[0]), To(q.answers[1]), To(q.answers[2]), To(q.answers[3])},
          q.correct,
          q.category,
          q.viewed};
}

// The column names of the question file's fields, in the order of the CSV form.
inline constexpr std::array<std::string_view, 4> kAnswerFields = {"ANSWER_A", "ANSWER_B",
                                                                  "ANSWER_C", "ANSWER_D"};

// Reads the question records of one open table: finds its fields once, then fills a record
// from the table's current record, reusing the record's room.
class QuestionReader {
 public:
  explicit QuestionReader(const dbf::Table& table);

  // The current record of the table this reader was made for.
  Status read(const dbf::Table& table, QuestionRecord& into) const;

 private:
  std::optional<std::size_t> question_;
  std::array<std::optional<std::size_t>, 4> answers_;
  std::optional<std::size_t> correct_;
  std::optional<std::size_t> category_;
  std::optional<std::size_t> viewed_;
};

// Calls `fn` with every record from the first to the last (the same object each time, filled
// anew). Returns the engine's error, if any.
Status for_each_record(dbf::Table& table, const std::function<void(const QuestionRecord&)>& fn);

// CATEGORY the way the game reads it: blanks on both sides dropped, then a number; nothing
// when the field holds no number (letters, say). The game takes such a field like any category
// outside 1 to 6.
std::optional<double> category_number(std::string_view raw);

// The categories the game names are 1 to kCategories.
inline constexpr int kCategories = 6;

// True for a category the game names: a whole number from 1 to 6.
constexpr bool is_named_category(double n) {
  return n >= 1 && n <= kCategories && n == static_cast<double>(static_cast<int>(n));
}

// The category a CATEGORY field names (1 to 6); nothing for a field that holds no number or
// another number, which the game takes as a general knowledge question.
std::optional<int> named_category(std::string_view raw);

// The asked marks. VIEWED holds "Y" for a question asked in this cycle; "N" or a blank for one
// not asked.
inline constexpr std::string_view kAskedMark = "Y";
inline constexpr std::string_view kNotAskedMark = "N";

// True for "Y" exactly: the one value the game counts as asked.
constexpr bool is_asked(std::string_view viewed) {
  return viewed == kAskedMark;
}
inline bool is_asked(const std::optional<std::string>& viewed) {
  return viewed && is_asked(std::string_view(*viewed));
}

// True for a mark the game writes or takes as not asked: "Y", "N" or a blank.
constexpr bool is_known_mark(std::string_view viewed) {
  return viewed == kAskedMark || viewed == kNotAskedMark || viewed == " ";
}

// The mark the game writes for a question asked or given back.
constexpr std::string_view mark_for(bool asked) {
  return asked ? kAskedMark : kNotAskedMark;
}

}  // namespace zt
