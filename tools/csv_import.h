// Importing questions from a CSV file (RFC 4180; comma, semicolon or tab separated; UTF-8 or a
// single-byte charset) into a new question file.
//
// The text is read one record at a time and each record is checked as it comes, so that an
// import takes little more memory than the text itself and the questions it holds.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.h"
#include "tools/lib_text.h"
#include "tools/lib_write.h"

namespace zt::tools {

// The header row's column names (any order, upper or lower case); the last one may be left out.
inline constexpr std::array<std::string_view, 8> kCsvColumns = {
    "question", "answer_a", "answer_b", "answer_c", "answer_d", "correct", "category", "viewed"};
inline constexpr std::size_t kOptionalColumn = 7;  // viewed: without it, no question is asked

// One field of a CSV record: its text as the file holds it in UTF-8 (a quote written twice
// stands once, a line break inside quotes as one LF, bytes that are not UTF-8 as they are) and
// where it starts (1-based line and column, columns counted in characters). Where each of its
// characters stands follows from that: the text begins behind the opening quote of a quoted
// field, and each character is one column after the one before it, two after a quote written
// twice, and at column 1 of the next line after a line break. CsvChars walks them.
struct CsvField {
  std::string text;
  int line = 1;
  int column = 1;
  bool quoted = false;
  std::vector<std::size_t> doubled;  // the byte offsets in `text` of the quotes written twice
};

// A character of a field's text and where it stands.
struct CsvChar {
  char32_t cp = 0;  // kBadByte plus its value for a byte that is not UTF-8
  int line = 1;
  int column = 1;
  std::size_t offset = 0;  // where it begins in the field's text
  std::size_t size = 1;    // its length there in bytes
};

// Walks the characters of a field's text in reading order.
class CsvChars {
 public:
  explicit CsvChars(const CsvField& field);
  // The next character; false once the text is used up.
  bool next(CsvChar& c);

 private:
  const CsvField* field_;
  std::size_t at_ = 0;
  std::size_t doubled_ = 0;  // the next entry of field_->doubled
  int line_;
  int column_;
};

// One record (one line, or more when a quoted field holds line breaks) and the faults of its
// quoting, each already a whole message.
struct CsvRecord {
  std::vector<CsvField> fields;
  int line = 1;
  std::vector<std::string> errors;
  // Fields beyond the limit the reader was given: read over, counted, not kept (and the faults
  // of their quoting not reported).
  std::size_t dropped = 0;
};

// No limit on the fields of a record.
inline constexpr std::size_t kAllFields = static_cast<std::size_t>(-1);

// Splits CSV text into records, one at a time. `name` is the file name messages begin with;
// `delimiter` separates the fields (a comma, a semicolon or a tab). A line with nothing on it
// is skipped; CR LF and a lone CR end a line like LF; a byte order mark at the start is
// dropped. The text must outlive the reader.
class CsvReader {
 public:
  CsvReader(std::string_view text, std::string_view name, char delimiter = ',');

  // Reads the next record into `record`, replacing what it held, keeping at most `max_fields`
  // of its fields (a line of nothing but commas would otherwise take some 70 bytes a comma).
  // False at the end of the text, and when the text ends inside a quoted field: unterminated()
  // then says where that field begins (everything after its quote belongs to it, so no record
  // follows).
  bool next(CsvRecord& record, std::size_t max_fields = kAllFields);
  const std::string& unterminated() const { return unterminated_; }

 private:
  bool at_line_end() const;
  bool at_field_end() const;
  void step();
  void take_until(std::string& out, std::string_view stops);
  void read_quoted(CsvField& f, std::vector<std::string>* errors);
  void read_plain(CsvField& f, std::vector<std::string>* errors);

  std::string_view text_;
  std::string name_;
  char delimiter_ = ',';
  std::size_t at_ = 0;
  int line_ = 1;
  int column_ = 1;
  std::string unterminated_;
};

// The records of a CSV text, and a message when the text ends inside a quoted field (the
// records before it are complete).
struct CsvParse {
  std::vector<CsvRecord> records;
  std::string unterminated;
};

// All records of a CSV text at once, read by CsvReader.
CsvParse parse_csv(std::string_view text, std::string_view name, char delimiter = ',');

// The separators a question CSV may use.
inline constexpr std::string_view kDelimiters = ",;\t";

// The separator of a question CSV, found from its header row: the one of kDelimiters with which
// the header row names the most columns of a question file (a comma when none names any).
char detect_delimiter(std::string_view utf8_text);

// The separator that the header row seems to use, by the one of kDelimiters found most often in
// it outside quotes; nothing when it holds none of them.
std::optional<char> delimiter_in_header(std::string_view utf8_text);

// "commas", "semicolons", "tabs".
std::string delimiter_words(char delimiter);

// How a question CSV is read.
struct CsvOptions {
  char delimiter = 0;  // 0: found from the header row
  Charset charset = Charset::Utf8;
  bool strict = false;  // refuse the characters of plain_forms() instead of writing plain forms
  bool report_repeats = true;  // warn of a question that repeats an earlier one of the file
};

// The questions of a question CSV (header row first), or every reason why it cannot be
// imported; warnings name what the game would show cut short or what repeats. Errors and
// warnings are listed up to kListedMessages each (lib_text.h); the others are counted. Texts
// from the input are quoted up to kQuotedChars characters.
struct CsvQuestions {
  QuestionList questions;
  std::vector<int> lines;  // the line each question begins on
  std::size_t folded = 0;  // typographic characters written in their plain forms
  char delimiter = ',';    // the separator the file was read with
  std::vector<std::string> errors;
  std::size_t errors_unlisted = 0;
  std::vector<std::string> warnings;
  std::size_t warnings_unlisted = 0;
};
CsvQuestions read_question_csv(std::string_view text, std::string_view name,
                               const CsvOptions& options = {});

// The text of a CSV file in UTF-8, read in `charset`, or the error that says where it cannot be
// (a UTF-16 file, a UTF-8 byte order mark in a file said to be in another charset, a byte the
// charset does not define), naming the line and column.
Result<std::string> csv_text_in_utf8(std::string_view text, std::string_view name, Charset charset);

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
