// SPDX-License-Identifier: MIT
// Questions gathered from several inputs, question files and CSV files alike: the merge of sets
// into one new file, with repeated questions left out, and the append of questions to an
// existing question file, which is made anew beside it and moved into its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/csv_import.h"
#include "tools/lib_write.h"

namespace zt::tools {

class HeldFile;

// Whether the first bytes of a file are those of a question file (a dBASE table, locked or not)
// rather than of a CSV text: a dBASE version byte or the game's lock value first, or a NUL byte
// among them (a table header always holds some; a text never does). An empty file counts as a
// question file, a UTF-16 text as a CSV.
bool looks_like_question_file(std::string_view head);

// Where a question was read: the input (an index into the names of the inputs) and its line (a
// CSV), record (a question file) or number (Open Trivia Database questions).
struct Origin {
  std::uint32_t input = 0;
  std::uint32_t number = 0;
};

// The names of the inputs, and what their numbers count: "FILE, line 4", "FILE, record 4" or
// "FILE, question 4".
struct Inputs {
  std::vector<std::string> names;  // the inputs, as messages name them
  std::vector<std::string> units;  // "line", "record", "question"
  std::string where(const Origin& o) const {
    return names[o.input] + ", " + units[o.input] + " " + std::to_string(o.number);
  }
};

// What a workbook among the inputs of a merge gave: its reader is not this library's.
struct WorkbookRead {
  std::string name;  // the input as messages name it; the reader may add its sheet
  std::vector<std::string> errors;
  std::size_t errors_unlisted = 0;
  std::vector<std::string> warnings;
  std::size_t warnings_unlisted = 0;
  std::size_t folded = 0;
  QuestionList questions;
  std::vector<std::uint32_t> rows;  // the row of each question
};

struct MergeOptions {
  CsvOptions csv;
  bool clear_marks = false;  // every question not asked, whatever its input said
  // Reads a workbook (an input that begins as a ZIP archive does), which this library does not
  // read itself, into `into` (whose name is the input's). Without it a workbook is refused.
  std::function<void(const HeldFile&, WorkbookRead& into)> workbook;
};

// What a merge read and wrote. Errors are listed up to kListedMessages, the others counted; the
// warnings of the inputs come first, in reading order, then those of the repeats left out.
struct Merged {
  std::size_t written = 0;   // the questions in the new file
  std::size_t folded = 0;    // typographic characters of CSV inputs written in plain forms
  std::size_t repeated = 0;  // questions left out as repeats of an earlier one
  std::vector<std::string> errors;
  std::size_t errors_unlisted = 0;
  ListedMessages warnings;
};

// Reads the inputs in order ("-" is standard input, once), each a question file or a CSV as
// its first bytes tell, a window or a record at a time, and writes their questions into `out`
// (nothing when null: the messages are all the same) as they come. A later question with the
// same text as an earlier one (blanks around it and runs of blanks as one, letters of either
// case alike) is named in a warning and taken out again before the file is complete. When
// there are errors `out` holds questions that must not be kept. Throws Failure when an input
// cannot be opened or read.
Merged merge_into(const std::vector<std::string>& inputs, const MergeOptions& options,
                  QuestionFileWriter* out);

// What an append did, or why it did nothing.
struct Appended {
  std::uint32_t before = 0;  // the questions the file held
  std::uint64_t added = 0;   // the questions added
  bool locked = false;       // the file is locked (as it was, or made so)
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::size_t warnings_unlisted = 0;
};

// Questions added after the records of the question file `target` as they come (import
// --append). The file is held exclusively meanwhile (one that a game holds is refused); its
// header and records are copied byte for byte into a new file beside it, the questions are
// added there a window at a time, and the new file replaces the old one only when finish() has
// found it complete and flushed it. A locked file stays locked; `lock` makes it locked. A
// question that the file's fields cannot hold is an error, and then nothing is changed; a
// question that the file already has is a warning. `input` names the questions' origins (one
// input). Throws Failure when the file cannot be used.
class AppendWriter final : public QuestionSink {
 public:
  AppendWriter(const std::string& target, bool lock, Inputs input);
  AppendWriter(const AppendWriter&) = delete;
  AppendWriter& operator=(const AppendWriter&) = delete;
  ~AppendWriter() override;

  void add(const StoredQuestion& q, std::int64_t number) override;
  void restart() override;
  // Writes the rest and, unless a question did not fit, puts the new file in place.
  Appended finish();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace zt::tools
