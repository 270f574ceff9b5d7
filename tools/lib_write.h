// New question files: a checked question in the form the file stores it, a compact list of
// many of them, and the writer that makes a whole file of them under a temporary name and moves
// it into place when complete.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// A question of a QuestionList, its texts seen where the list keeps them (valid while the list
// is not changed).
struct QuestionView {
  std::string_view question;
  std::array<std::string_view, 4> answers;
  char correct = 'A';
  int category = 1;
  char viewed = 'N';
};

// A copy of the question `v` shows, its texts owned.
StoredQuestion stored(const QuestionView& v);

// Questions kept close together: all texts in one buffer and a few bytes of the rest each. A
// long list takes little more memory than its texts (a StoredQuestion takes some 180 bytes
// before its texts).
class QuestionList {
 public:
  // Adds a copy of `q`. A text over 65,535 bytes, more than any field of the file holds, is
  // refused with std::length_error.
  void push_back(const StoredQuestion& q);
  void clear();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The question at `i` (< size()).
  QuestionView operator[](std::size_t i) const;

 private:
  struct Entry {
    std::size_t offset = 0;               // where the question text begins; the answers follow it
    std::array<std::uint16_t, 5> size{};  // the lengths of the question and the answers
    char correct = 'A';
    char viewed = 'N';
    int category = 1;
  };
  std::string texts_;
  std::vector<Entry> entries_;
};

// How a new file is made.
struct WriteOptions {
  bool replace =
      false;          // an existing file of that name is replaced (unless another program holds it)
  bool lock = false;  // the new file starts locked, as the game leaves it between runs
};

// Writes a question file of the game's schema holding `questions` (possibly none) under the
// name `target`. Nothing appears under that name unless every record was written and flushed.
// The target "-" is standard output, which must not be a terminal. Throws Failure.
void write_question_file(const std::string& target, const std::vector<StoredQuestion>& questions,
                         const WriteOptions& options);
// Refuses (Failure, kExitUsage) to write a question file to standard output when it is a
// terminal.
void refuse_terminal_output();
// Writes the lock value into byte 0 of the file at `path` (a new file, not yet in place).
void write_lock_byte(const std::string& path);
void write_question_file(const std::string& target, const QuestionList& questions,
                         const WriteOptions& options);

}  // namespace zt::tools
