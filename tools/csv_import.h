// SPDX-License-Identifier: MIT
// Importing questions from a CSV file (RFC 4180; comma, semicolon or tab separated; UTF-8 or a
// single-byte charset) into a new question file.
//
// The text is read one record at a time and each record is checked as it comes, so that an
// import takes little more memory than the text itself and the questions it holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/result.h"
#include "tools/lib_text.h"
#include "tools/lib_write.h"
#include "tools/question_rows.h"
#include "tools/record_source.h"

namespace zt::tools {

// The header row's column names (any order, upper or lower case); the last one may be left out.
inline constexpr std::array<std::string_view, 8> kCsvColumns = {
    "question", "answer_a", "answer_b", "answer_c", "answer_d", "correct", "category", "viewed"};
inline constexpr std::size_t kOptionalColumn = 7;  // viewed: without it, no question is asked

// A CSV file's records are SourceRecords (record_source.h): their fields and where they stand.
using CsvField = SourceField;
using CsvChar = SourceChar;
using CsvChars = SourceChars;
using CsvRecord = SourceRecord;

// Splits CSV text into records, one at a time, reading its bytes as they are needed. `name` is
// the file name messages begin with; `delimiter` separates the fields (a comma, a semicolon or a
// tab). A line with nothing on it is skipped; CR LF and a lone CR end a line like LF; a byte
// order mark at the start is dropped. A field's text is kept up to kMaxFieldBytes; a longer
// field is marked `cut` and its further bytes only read over.
class CsvReader final : public RecordSource {
 public:
  // Reads from `bytes`, which must outlive the reader.
  CsvReader(ByteSource& bytes, char delimiter, std::string_view name);
  // Reads a text in memory, which must outlive the reader.
  CsvReader(std::string_view text, char delimiter, std::string_view name);

  // Reads the next record into `record`, replacing what it held, keeping at most `max_fields`
  // of its fields (a line of nothing but commas would otherwise take some 70 bytes a comma).
  // False at the end of the text, and when the text ends inside a quoted field: unterminated()
  // then says where that field begins (everything after its quote belongs to it, so no record
  // follows).
  bool next(CsvRecord& record, std::size_t max_fields = kAllFields) override;
  const std::string& unterminated() const override { return unterminated_; }
  const std::string& name() const override { return name_; }
  // "NAME, record 3, line 4, column 2": the record counts as a spreadsheet counts its rows (the
  // header row is record 1), where a field with a line break in it shifts the lines.
  std::string where(std::int64_t line, std::int64_t column) const override;
  // The same for a place in record `record`, read before (where() names the record being read).
  std::string where_in(std::int64_t record, std::int64_t line, std::int64_t column) const;
  // The record being read, or the last one read (the header row is record 1).
  std::int64_t record() const { return record_; }

 private:
  bool at_line_end() const;
  bool at_field_end() const;
  void step();
  void take_until(CsvField* out, bool stop_at_quote, bool stop_at_delimiter);
  void make_stops();
  void read_quoted(CsvField& f, std::vector<std::string>* errors);
  void read_plain(CsvField& f, std::vector<std::string>* errors);
  void keep_fields(CsvRecord& record, std::size_t used);
  bool take_simple(CsvField& f);

  std::unique_ptr<TextSource> own_;  // the source of a text in memory
  ByteStream in_;
  std::string name_;
  char delimiter_ = ',';
  bool started_ = false;
  std::int64_t line_ = 1;
  std::int64_t column_ = 1;
  std::int64_t record_ = 1;    // the record being read, or the last one read
  std::int64_t returned_ = 0;  // the records read
  std::string unterminated_;
  std::vector<std::string> pool_;  // texts of fields read before, their room used again
  // The ASCII bytes that end a run of take_until(): by stop_at_quote (1) and stop_at_delimiter (2).
  std::array<std::array<bool, 128>, 4> stops_{};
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
// the header row names the most columns of a question file; when none names any, the one the
// header row holds most often (a comma when it holds none).
char detect_delimiter(std::string_view utf8_text);

// The separator that the header row seems to use, by the one of kDelimiters found most often in
// it outside quotes; nothing when it holds none of them.
std::optional<char> delimiter_in_header(std::string_view utf8_text);

// The number of header fields that name a column of a question file, read with `delimiter`.
std::size_t known_labels(std::string_view utf8_text, char delimiter);

// "commas", "semicolons", "tabs".
std::string delimiter_words(char delimiter);

// How a question CSV is read: its form, and the rules from rows to questions (RowOptions:
// strict, report_repeats, the answers' order, skip_bad, the default category, --columns).
struct CsvOptions : RowOptions {
  char delimiter = 0;  // 0: found from the header row
  Charset charset = Charset::Utf8;
};

// Messages listed up to kListedMessages, the rest counted, ordered by a key: the place where
// each would have been met in reading order. A message found late (a repeat, known only once the
// whole input was read) takes its place among those that came in order.
class ListedMessages {
 public:
  void add(std::uint64_t key, std::string message);
  // Whether a message of this key would be listed now; when not, count_unlisted() counts it
  // without making its text.
  bool would_list(std::uint64_t key) const {
    return listed_.size() < kListedMessages || key < listed_.back().first;
  }
  void count_unlisted() { ++unlisted_; }
  // The messages listed, in the order of their keys.
  std::vector<std::string> texts() const;
  std::size_t unlisted() const { return unlisted_; }
  std::size_t size() const { return listed_.size() + unlisted_; }

 private:
  std::vector<std::pair<std::uint64_t, std::string>> listed_;
  std::size_t unlisted_ = 0;
};

// What the header row of a CSV seems to say of its separator, for the first message when it was
// read with another one. A workbook has no separators: the default says nothing.
struct HeaderHint {
  std::optional<char> seems;               // delimiter_in_header() of the text
  std::size_t known = kCsvColumns.size();  // known_labels() with the separator it was read with
};

// Finds the questions that repeat an earlier one of the same input (repeat_key() alike).
class RepeatIndex {
 public:
  RepeatIndex() = default;
  RepeatIndex(const RepeatIndex&) = delete;
  RepeatIndex& operator=(const RepeatIndex&) = delete;
  virtual ~RepeatIndex() = default;
  // Called for every question in reading order, `ordinal` counting them from 0, with where its
  // question field stands: the line of the first earlier question it repeats, when that is known
  // at once. An index that answers later gives its answers to whoever made it.
  virtual std::optional<std::int64_t> seen(std::string_view question, std::size_t ordinal,
                                           std::int64_t line, std::int64_t column) = 0;
};

// The key of a warning about question `ordinal` in ListedMessages: its warnings of the layout,
// of the answers, then the repeat, in that order.
enum class WarningKind : std::uint64_t { Question = 0, Answers = 1, Repeat = 2 };
inline std::uint64_t warning_key(std::size_t ordinal, WarningKind kind) {
  return static_cast<std::uint64_t>(ordinal) * 4 + static_cast<std::uint64_t>(kind);
}

// What read_questions() found besides the questions it gave the sink. Errors are listed up to
// kListedMessages (lib_text.h), the others counted; texts from the input are quoted up to
// kQuotedChars characters.
struct QuestionReport {
  std::size_t questions = 0;  // given to the sink
  std::size_t folded = 0;     // typographic characters written in their plain forms
  std::vector<std::string> errors;
  std::size_t errors_unlisted = 0;
  ListedMessages warnings;
  // Notes (columns not used), and with skip_bad the rows left out, each with its place and why.
  std::vector<std::string> notes;
  std::size_t notes_unlisted = 0;
  std::vector<std::string> skipped;
  std::size_t skipped_unlisted = 0;
  bool shuffled = false;  // the answers were placed at random, from `seed`
  std::uint32_t seed = 0;
};

// Reads the questions of a source of question records, the header row first, and gives each
// one that can be stored to `sink` as it comes; every reason why a record cannot be stored is
// an error, and what the game would show cut short a warning, and so is a repeat when `repeats`
// is given. When there are errors the sink has had some questions that must not be kept.
QuestionReport read_questions(RecordSource& source, const CsvOptions& options, QuestionSink& sink,
                              RepeatIndex* repeats, const HeaderHint& hint = {});

// The questions of a question CSV (header row first), or every reason why it cannot be
// imported; warnings name what the game would show cut short or what repeats. Errors and
// warnings are listed up to kListedMessages each (lib_text.h); the others are counted. Texts
// from the input are quoted up to kQuotedChars characters.
// What a read of questions (a CSV file, a sheet) reports besides its questions, as the commands
// show it; the lists as in QuestionReport.
struct QuestionMessages {
  std::size_t folded = 0;  // typographic characters written in their plain forms
  std::vector<std::string> errors;
  std::size_t errors_unlisted = 0;
  std::vector<std::string> warnings;
  std::size_t warnings_unlisted = 0;
  std::vector<std::string> notes;
  std::size_t notes_unlisted = 0;
  std::vector<std::string> skipped;
  std::size_t skipped_unlisted = 0;
  bool shuffled = false;
  std::uint32_t seed = 0;
  // Takes the messages of what read_questions() reported.
  void take(QuestionReport&& report);
};
struct CsvQuestions : QuestionMessages {
  QuestionList questions;
  std::vector<int> lines;  // the line each question begins on
  char delimiter = ',';    // the separator the file was read with
};
CsvQuestions read_question_csv(std::string_view text, std::string_view name,
                               const CsvOptions& options = {});

// The text of a CSV file in UTF-8, read in `charset`, or the error that says where it cannot be
// (a UTF-16 file, a UTF-8 byte order mark in a file said to be in another charset, a byte the
// charset does not define), naming the line and column.
Result<std::string> csv_text_in_utf8(std::string_view text, Charset charset, std::string_view name);

struct ImportOptions {
  bool overwrite = false;  // replace an existing output file
  bool lock = false;       // make the new file locked
};

// Reads the CSV file and writes its questions into a new question file. The output appears
// complete or not at all; an existing file is kept unless `overwrite` is set. Returns the
// number of questions written, or every error, one per line.
Result<std::size_t> import_csv(const std::string& csv_path, std::string_view out_path,
                               const ImportOptions& options = {});

}  // namespace zt::tools
