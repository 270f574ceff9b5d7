// New question files: a checked question in the form the file stores it, and the writer that
// makes a whole file of them under a temporary name and moves it into place when complete.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace zt::tools {

// One question as the question file stores it: code page 437 texts that fit their fields, the
// right-answer letter A to D (a lower-case letter is kept as given), a category from 1 to 6
// and the asked mark ("Y", "N" or a blank).
struct StoredQuestion {
  std::string question;
  std::array<std::string, 4> answers;
  char correct = 'A';
  int category = 1;
  char viewed = 'N';
};

// How a new file is made.
struct WriteOptions {
  bool replace = false;  // an existing file of that name is replaced (unless another program holds it)
  bool lock = false;     // the new file starts locked, as the game leaves it between runs
};

// Writes a question file of the game's schema holding `questions` (possibly none) under the
// name `target`. Nothing appears under that name unless every record was written and flushed.
// Throws Failure.
void write_question_file(const std::string& target, const std::vector<StoredQuestion>& questions,
                         const WriteOptions& options);

}  // namespace zt::tools
