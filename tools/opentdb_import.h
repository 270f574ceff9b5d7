// Questions from the JSON that the Open Trivia Database serves: multiple-choice questions with
// HTML character references in their texts become questions of one category, the right answer
// placed at a random position (the same for the same seed); true/false questions are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib_write.h"

namespace zt::tools {

struct OpentdbOptions {
  int category = 1;        // the category every question gets, 1 to 6
  std::uint32_t seed = 0;  // the seed of the answer positions
  bool skip_bad = false;   // skip questions that cannot be stored instead of refusing them all
};

// What an import read. Errors and notes are listed up to kListedMessages each (lib_text.h);
// the others are counted.
struct OpentdbImport {
  std::vector<StoredQuestion> questions;
  std::vector<std::string>
      errors;  // one line each, "FILE: question 4: ..."; empty when all is well
  std::size_t errors_unlisted = 0;  // errors beyond those listed
  std::size_t true_false_skipped = 0;
  std::size_t bad_skipped =
      0;  // with skip_bad: questions left out, each with its reasons in `notes`
  std::vector<std::string> notes;  // why the skipped questions were left out
  std::size_t notes_unlisted = 0;  // notes beyond those listed
};

// Reads the JSON text `json` of the file called `name`. The text is parsed as a stream: only
// the questions and the messages are kept, and a document nested more than 64 levels deep is
// refused.
OpentdbImport import_opentdb(std::string_view json, const std::string& name,
                             const OpentdbOptions& options);

}  // namespace zt::tools
