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
  int category = 1;         // the category every question gets, 1 to 6
  std::uint32_t seed = 0;   // the seed of the answer positions
  bool skip_bad = false;    // skip questions that cannot be stored instead of refusing them all
};

struct OpentdbImport {
  std::vector<StoredQuestion> questions;
  std::vector<std::string> errors;  // one line each, "FILE: question 4: ..."; empty when all is well
  std::size_t true_false_skipped = 0;
  std::size_t bad_skipped = 0;      // with skip_bad: questions left out, each also in `notes`
  std::vector<std::string> notes;   // why each skipped question was left out
};

// Reads the JSON text `json` of the file called `name`.
OpentdbImport import_opentdb(std::string_view json, const std::string& name, const OpentdbOptions& options);

}  // namespace zt::tools
