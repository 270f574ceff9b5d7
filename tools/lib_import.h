// SPDX-License-Identifier: MIT
// Imports read as streams: a question CSV (or Open Trivia Database JSON) is read a piece at a
// time from its file or a pipe and its questions go to a sink as they come, so that an import
// takes the same memory whatever the size of its input.
#pragma once

#include <sys/types.h>
#include <cstddef>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tools/csv_import.h"
#include "tools/lib_io.h"
#include "tools/record_source.h"
#include "tools/repeat_spill.h"

namespace zt::tools {

// An input file opened for reading as a stream: "-" is standard input, read as it comes (a pipe
// is never copied first). Throws Failure (kExitNoInput) naming the file when it cannot be opened.
class StreamInput {
 public:
  // `refusal` is what the message of a file that cannot be opened says.
  explicit StreamInput(const std::string& path, const std::string& refusal = "cannot open it");
  StreamInput(const StreamInput&) = delete;
  StreamInput& operator=(const StreamInput&) = delete;
  ~StreamInput();

  // The bytes from where the input stands (those peek() looked at first).
  ByteSource& bytes();
  const std::string& name() const { return name_; }
  // Up to `n` (at most 64) first bytes, looked at without taking them from bytes().
  std::string_view peek(std::size_t n);
  // The whole input (what peek() looked at and the rest) as a held file: a copy in an unnamed
  // temporary file, for a reader that must read it where it is. Throws Failure (kExitIo).
  HeldFile keep_whole();
  // The input from its first byte, for a reader that reads it twice: the first call gives it as
  // it comes and, when it cannot be read again where it is (a pipe), keeps a copy of what is
  // read in an unnamed temporary file; a later call reads the file again from its start, or the
  // copy. Throws Failure (kExitIo).
  ByteSource& from_start();

 private:
  int fd_ = -1;
  bool owned_ = false;
  int passes_ = 0;
  int copy_ = -1;    // the copy of a pipe's bytes
  off_t start_ = 0;  // where a file that can be read again began
  std::string peeked_;
  std::unique_ptr<ByteSource> replay_;  // the bytes peeked, then the rest
  std::string name_;
  std::unique_ptr<DescriptorSource> source_;
};

// The bytes of a held file (lib_io.h) from its start, read where they are.
class HeldSource final : public ByteSource {
 public:
  explicit HeldSource(const HeldFile& f) : f_(f) {}
  std::size_t read(char* into, std::size_t n) override;

 private:
  const HeldFile& f_;
  std::uint64_t at_ = 0;
};

// Finds the repeated questions of one input as it is read, in bounded memory (RepeatSpill), and
// lists their warnings, once the whole input is read, among the others in reading order.
class RepeatsOnDisk final : public RepeatIndex {
 public:
  // Spill files go into `dir` (the output's folder), else the temporary folder.
  explicit RepeatsOnDisk(std::string dir) : spill_(std::move(dir)) {}
  // The reader whose records are seen: it numbers them.
  void watch(const CsvReader& reader) { reader_ = &reader; }
  std::optional<std::int64_t> seen(std::string_view question, std::size_t ordinal,
                                   std::int64_t line, std::int64_t column) override;
  // Adds a warning for every question that repeats an earlier one, in its place among the
  // warnings; with `strict` an error instead, after the other errors.
  void finish(const CsvReader& reader, bool strict, QuestionReport& report);

 private:
  RepeatSpill spill_;
  std::string key_;
  const CsvReader* reader_ = nullptr;
};

// What a streamed CSV import read.
struct StreamedCsv {
  QuestionReport report;
  char delimiter = ',';
};

// Reads a question CSV from `bytes` (named `name` in messages) as import reads it, giving its
// questions to `sink` as they come and telling `repeats` of each; `finish`, when given, runs once
// the rows are read, with the reader for the places of its messages. A fault of the charset (a
// byte that it does not define, a UTF-16 file) is then the only error, as when nothing else was
// read. Throws Failure when reading fails.
StreamedCsv stream_question_csv(ByteSource& bytes, const std::string& name,
                                const CsvOptions& options, QuestionSink& sink,
                                RepeatsOnDisk* repeats);

// A sink that keeps nothing: for an import whose output cannot be made, read all the same for
// its messages.
class NoSink final : public QuestionSink {
 public:
  void add(const StoredQuestion& /*q*/, std::int64_t /*line*/) override {}
  void restart() override {}
};

// The folder of a file path ("." for a bare name).
std::string folder_of(const std::string& path);

}  // namespace zt::tools
