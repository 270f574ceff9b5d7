// Importing questions from a CSV file (UTF-8, RFC 4180) into a new question file.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/result.h"
#include "tools/lib_write.h"

namespace zt::tools {

// The header row's column names (any order, upper or lower case); the last one may be left out.
inline constexpr std::array<std::string_view, 8> kCsvColumns = {
    "question", "answer_a", "answer_b", "answer_c", "answer_d", "correct", "category", "viewed"};
inline constexpr std::size_t kOptionalColumn = 7;  // viewed: without it, no question is asked

// One field of a CSV record: its text as code points, where it starts, and where each of its
// characters stands (1-based line and column, columns counted in characters). A byte that is
// not UTF-8 stands in the text as kBadByte plus its value.
struct CsvField {
  std::u32string text;
  int line = 1;
  int column = 1;
  std::vector<std::pair<int, int>> positions;  // line and column of each character of `text`
};
inline constexpr char32_t kBadByte = 0x110000;

// One record (one line, or more when a quoted field holds line breaks) and the faults of its
// quoting, each already a whole message.
struct CsvRecord {
  std::vector<CsvField> fields;
  int line = 1;
  std::vector<std::string> errors;
};

// The records of a CSV text, and a message when the text ends inside a quoted field (the
// records before it are complete).
struct CsvParse {
  std::vector<CsvRecord> records;
  std::string unterminated;
};

// Splits CSV text into records. `name` is the file name messages begin with. A line with
// nothing on it is skipped; CR LF and a lone CR end a line like LF; a byte order mark at the
// start is dropped.
CsvParse parse_csv(std::string_view text, std::string_view name);

// The questions of a question CSV (header row first), or every reason why it cannot be
// imported; warnings name what the game would show cut short or what repeats.
struct CsvQuestions {
  std::vector<StoredQuestion> questions;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};
CsvQuestions read_question_csv(std::string_view text, std::string_view name);

struct ImportOptions {
  bool overwrite = false;  // replace an existing output file
  bool lock = false;       // make the new file locked
};

// Reads the CSV file and writes its questions into a new question file. The output appears
// complete or not at all; an existing file is kept unless `overwrite` is set. Returns the
// number of questions written, or every error, one per line.
Result<std::size_t> import_csv(const std::string& csv_path, const std::string& out_path,
                               const ImportOptions& options = {});

}  // namespace zt::tools
