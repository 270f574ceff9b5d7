// The question records of an open table as the library tool reads them: the game's fields by
// name, exactly as stored, so that every command judges a record the way the game does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "questions/dbf.h"

namespace zt::tools {

// One record. Texts are code page 437 bytes without their trailing blanks (the fixed-width
// padding); a field the table lacks reads as nothing.
struct QuestionRecord {
  std::uint32_t recno = 0;
  char deletion_flag = ' ';  // byte 0 of the record: blank, or '*' when marked deleted
  std::optional<std::string> question;
  std::optional<std::string> answers[4];
  std::optional<std::string> correct;   // as stored, blanks kept
  std::optional<std::string> category;  // as stored, blanks kept
  std::optional<std::string> viewed;    // as stored, blanks kept
};

// The column names of the question file's fields, in the order of the CSV form.
inline constexpr std::string_view kAnswerFields[4] = {"ANSWER_A", "ANSWER_B", "ANSWER_C",
                                                      "ANSWER_D"};

// Calls `fn` with every record from the first to the last (the same object each time, filled
// anew). Returns the engine's error, if any.
Status for_each_record(dbf::Table& table, const std::function<void(const QuestionRecord&)>& fn);

// CATEGORY the way the game reads it: blanks on both sides dropped, then a number; nothing
// when the field holds no number.
std::optional<double> category_number(std::string_view raw);

// True for "Y" exactly: the one value the game counts as asked.
inline bool is_asked(const std::optional<std::string>& viewed) {
  return viewed && *viewed == "Y";
}

}  // namespace zt::tools
