// Importing questions from a CSV file (UTF-8, RFC 4180) into a new question file.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/result.h"

namespace zt::tools {

// The header row's column names (any order, upper or lower case).
inline constexpr std::array<std::string_view, 7> kCsvColumns = {
    "question", "answer_a", "answer_b", "answer_c", "answer_d", "correct", "category"};

// One field of a CSV record: its text as code points, where it starts, and where each of its
// characters stands (1-based line and column, columns counted in characters).
struct CsvField {
  std::u32string text;
  int line = 1;
  int column = 1;
  std::vector<std::pair<int, int>> positions;  // line and column of each character of `text`
};
using CsvRecord = std::vector<CsvField>;

// Splits CSV text into records. `name` is the file name errors begin with. A line with
// nothing on it is skipped.
Result<std::vector<CsvRecord>> parse_csv(std::string_view text, std::string_view name);

// A question as it goes into the question file: code page 437 bytes, checked against the
// widths of the question file's fields.
struct ImportedQuestion {
  std::string question, answer_a, answer_b, answer_c, answer_d;
  std::string correct;   // "A" to "D"
  std::string category;  // "1" to "6"
};

// Checks and converts the records of a question CSV (header row first).
Result<std::vector<ImportedQuestion>> questions_from_csv(std::string_view text, std::string_view name);

struct ImportOptions {
  bool overwrite = false;  // replace an existing output file
};

// Reads the CSV file and writes its questions, all unasked, into a new question file. The
// output appears complete or not at all; an existing file is kept unless `overwrite` is set.
// Returns the number of questions written.
Result<std::size_t> import_csv(const std::string& csv_path, const std::string& out_path,
                               const ImportOptions& options = {});

}  // namespace zt::tools
