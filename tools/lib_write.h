// SPDX-License-Identifier: MIT
// New question files: a checked question in the form the file stores it, a compact list of
// many of them, and the writer that makes a whole file of them under a temporary name and moves
// it into place when complete.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "questions/dbf.h"
#include "questions/question_record.h"

namespace zt::tools {

// One question as the question file stores it (CheckedQuestion), its texts its own.
using StoredQuestion = CheckedQuestion<std::string>;

// A question whose texts are seen where they are kept: in a QuestionList (valid while the list
// is not changed), or in a StoredQuestion.
using QuestionView = CheckedQuestion<std::string_view>;

// A copy of the question `v` shows, its texts owned.
inline StoredQuestion stored(const QuestionView& v) {
  return question_as<std::string>(v);
}
// A view of the question `q`.
inline QuestionView view_of(const StoredQuestion& q) {
  return question_as<std::string_view>(q);
}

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

// Takes the questions an import reads, one at a time, in reading order.
class QuestionSink {
 public:
  QuestionSink() = default;
  QuestionSink(const QuestionSink&) = delete;
  QuestionSink& operator=(const QuestionSink&) = delete;
  virtual ~QuestionSink() = default;
  // `q` was read from the record that begins on `line` (or is result `line` of a JSON list).
  // May throw Failure.
  virtual void add(const StoredQuestion& q, std::int64_t line) = 0;
  // Drops every question given so far: a JSON document whose "results" come twice keeps the
  // later list. May throw Failure.
  virtual void restart() = 0;
};

// Questions added to an open table a window of records at a time: each window costs one size
// check, one write of its records and one of the record count (Table::append_records), where a
// record at a time cost five system calls. The texts must fit the table's fields.
class RecordWindow {
 public:
  // `table` (of the game's fields, in any order and widths) must outlive the window; `named`
  // turns an error of the engine into the message to show.
  RecordWindow(dbf::Table& table, std::function<std::string(const std::string&)> named);
  // Adds a question; the window is written when full. Throws Failure (kExitIo).
  void add(const QuestionView& q);
  // Writes what the window holds. Throws Failure (kExitIo).
  void flush();
  // Forgets what the window holds and the count of questions added, after the table dropped
  // them.
  void forget() {
    records_.clear();
    added_ = 0;
  }
  // The questions added.
  std::uint64_t added() const { return added_; }

  // How many bytes of records a window holds before it is written.
  static constexpr std::size_t kBytes = std::size_t{256} * 1024;

 private:
  dbf::Table* table_;
  std::function<std::string(const std::string&)> named_;
  std::array<std::size_t, 8> index_{};  // where each value goes among the table's fields
  std::string records_;
  std::uint64_t added_ = 0;
};

class NewFile;

// A new question file of the game's schema, written as its questions come and put under its
// name (or copied to standard output, for "-") only by commit(), once every record is written
// and flushed. Not committed, it leaves nothing behind. Throws Failure.
class QuestionFileWriter final : public QuestionSink {
 public:
  QuestionFileWriter(const std::string& target, const WriteOptions& options);
  QuestionFileWriter(const QuestionFileWriter&) = delete;
  QuestionFileWriter& operator=(const QuestionFileWriter&) = delete;
  ~QuestionFileWriter() override;

  void add(const StoredQuestion& q, std::int64_t line) override;
  void add(const QuestionView& q) { window_->add(q); }
  void restart() override;
  // Writes what the window holds.
  void flush() { window_->flush(); }
  // An error of the engine as a message: the temporary's name replaced by the file's.
  std::string named(const std::string& text) const;
  std::uint64_t count() const { return window_->added(); }
  // The file being written, and the engine's table on it.
  const std::string& temp_path() const;
  dbf::Table& table() { return *table_; }
  // Writes the rest, closes the table (the date of the last update, the flush), writes the lock
  // byte when asked and moves the file into place.
  void commit();

 private:
  std::string shown_;
  WriteOptions options_;
  bool to_stdout_ = false;
  std::unique_ptr<NewFile> out_;
  std::optional<dbf::Table> table_;
  std::unique_ptr<RecordWindow> window_;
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
