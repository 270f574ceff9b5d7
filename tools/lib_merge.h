// Questions gathered from several inputs, question files and CSV files alike: the merge of sets
// into one new file, with repeated questions left out, and the append of questions to an
// existing question file, which is made anew beside it and moved into its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Where a question was read: the input (an index into Gathered::names) and its line (a CSV),
// record (a question file) or number (Open Trivia Database questions).
struct Origin {
  std::uint32_t input = 0;
  std::uint32_t number = 0;
};

// The questions read from inputs, and every reason why some could not be read. Errors and
// warnings are listed up to kListedMessages each; the others are counted.
struct Gathered {
  QuestionList questions;
  std::vector<Origin> origins;     // one for each question
  std::vector<std::string> names;  // the inputs, as messages name them
  std::vector<std::string> units;  // what each input's numbers count: "line", "record", "question"
  std::vector<std::string> errors;
  std::size_t errors_unlisted = 0;
  std::vector<std::string> warnings;
  std::size_t warnings_unlisted = 0;
  std::size_t folded = 0;    // typographic characters of CSV inputs written in plain forms
  std::size_t repeated = 0;  // questions left out as repeats of an earlier one

  // "FILE, line 4", "FILE, record 4" or "FILE, question 4": where question `i` was read.
  std::string where(std::size_t i) const;
  std::size_t error_count() const { return errors.size() + errors_unlisted; }
};

struct MergeOptions {
  CsvOptions csv;
  bool clear_marks = false;  // every question not asked, whatever its input said
  // Reads a workbook (an input that begins as a ZIP archive does), which this library does not
  // read itself: its questions, origins ("row"), errors and warnings go into the Gathered, whose
  // last name is the input's. Without it a workbook is refused.
  std::function<void(const HeldFile&, Gathered&)> workbook;
};

// Reads the inputs in order ("-" is standard input, once), each a question file or a CSV as
// its first bytes tell, and keeps the first of each question: a later question with the same
// text (blanks around it and runs of blanks as one, letters of either case alike) is left out
// and named in a warning. Throws Failure when an input cannot be opened or read.
Gathered merge_inputs(const std::vector<std::string>& inputs, const MergeOptions& options);

// What an append did, or why it did nothing.
struct Appended {
  std::uint32_t before = 0;  // the questions the file held
  bool locked = false;       // the file is locked (as it was, or made so)
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::size_t warnings_unlisted = 0;
};

// Adds `questions` (read from `from`, which names them in messages) after the records of the
// question file `target`. The file is held exclusively meanwhile (one that a game holds is
// refused); its header and records are copied byte for byte into a new file beside it, the
// questions are added there, and the new file replaces the old one only when it is complete
// and flushed. A locked file stays locked; `lock` makes it locked. A question that the file's
// fields cannot hold is an error, and then nothing is changed; a question that the file
// already has is a warning. Throws Failure when the file cannot be used.
Appended append_questions(const std::string& target, const Gathered& from, bool lock);

}  // namespace zt::tools
