// SPDX-License-Identifier: MIT
// Where the importers' records come from and where their questions go: bytes pulled from a file
// a piece at a time, records (rows of fields, each field with the place it stands) pulled from a
// reader of some form (CSV, a workbook), and a sink that takes checked questions one at a time.
//
// A reader holds one record and a buffer of bounded size, never the whole input, so an import
// takes the same memory whatever the size of its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zt::tools {

// One field of a record: its text in UTF-8 as the input holds it (for CSV: a quote written twice
// stands once, a line break inside quotes as one LF, bytes that are not UTF-8 as they are) and
// where it starts (1-based line and column, columns counted in characters; a workbook gives its
// row and column). Where each of its characters stands follows from that: the text begins behind
// the opening quote of a quoted field, and each character is one column after the one before it,
// two after a quote written twice, and at column 1 of the next line after a line break.
// SourceChars walks them.
struct SourceField {
  std::string text;
  std::int64_t line = 1;
  std::int64_t column = 1;
  bool quoted = false;
  std::vector<std::size_t> doubled;  // the byte offsets in `text` of the quotes written twice
  bool cut = false;   // the field was longer than kMaxFieldBytes: `text` holds its beginning
  bool date = false;  // a workbook's cell that the spreadsheet keeps as a date or a time
};

// A character of a field's text and where it stands.
struct SourceChar {
  char32_t cp = 0;  // kBadByte plus its value for a byte that is not UTF-8
  std::int64_t line = 1;
  std::int64_t column = 1;
  std::size_t offset = 0;  // where it begins in the field's text
  std::size_t size = 1;    // its length there in bytes
};

// Walks the characters of a field's text in reading order.
class SourceChars {
 public:
  explicit SourceChars(const SourceField& field);
  // The next character; false once the text is used up.
  bool next(SourceChar& c);

 private:
  const SourceField* field_;
  std::size_t at_ = 0;
  std::size_t doubled_ = 0;  // the next entry of field_->doubled
  std::int64_t line_;
  std::int64_t column_;
};

// One record (a line of CSV, or more when a quoted field holds line breaks; a row of a sheet)
// and the faults of its form, each already a whole message.
struct SourceRecord {
  std::vector<SourceField> fields;
  std::int64_t line = 1;
  std::vector<std::string> errors;
  // Fields beyond the limit the reader was given: read over, counted, not kept (and the faults
  // of their form not reported).
  std::size_t dropped = 0;
};

// No limit on the fields of a record.
inline constexpr std::size_t kAllFields = static_cast<std::size_t>(-1);

// The longest text a field may have: far longer than any text a question file holds (128
// characters), short enough that a record of a few fields stays small in memory. A reader keeps
// the beginning of a longer field, at a character's end, and marks it cut.
inline constexpr std::size_t kMaxFieldBytes = std::size_t{64} * 1024;

// Records pulled one at a time, in reading order.
class RecordSource {
 public:
  RecordSource() = default;
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;
  virtual ~RecordSource() = default;

  // Reads the next record into `record`, replacing what it held (its lists keep their room),
  // keeping at most `max_fields` of its fields. False at the end of the input, and when the
  // input ends in a way that loses the rest: unterminated() then says why. A failure to read the
  // input throws Failure (lib_io.h).
  virtual bool next(SourceRecord& record, std::size_t max_fields = kAllFields) = 0;
  // Why the last records were lost (a quoted field never closed), or empty.
  virtual const std::string& unterminated() const = 0;
  // The place a message names: "NAME, line 4, column 2" for a text; a workbook may say more.
  virtual std::string where(std::int64_t line, std::int64_t column) const;
  // The input, as messages name it.
  virtual const std::string& name() const = 0;
  // The place of a whole record that begins on `line`: where(line, 1) for a text; a workbook
  // names the row.
  virtual std::string where_row(std::int64_t line) const { return where(line, 1); }
  // How a message refers back to the record that begins on `line`: "on line 4", "in row 4".
  virtual std::string refer(std::int64_t line) const { return "on line " + std::to_string(line); }
  // Whether every record must have as many fields as the header row (a CSV text), rather than
  // ending at its last cell with text and running on past the header's last column (a sheet).
  virtual bool fixed_width() const { return true; }
};

// Bytes pulled from an input a piece at a time.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;
  // Reads up to `n` bytes into `into`; 0 only at the end of the input. Throws Failure (kExitIo)
  // when reading fails.
  virtual std::size_t read(char* into, std::size_t n) = 0;
};

// The bytes of a text in memory (which must outlive the source).
class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::size_t read(char* into, std::size_t n) override;

 private:
  std::string_view text_;
};

// The bytes of an open file descriptor, read with read() from where it stands: a regular file, or
// a pipe. The descriptor is not closed. `name` names the input in the message of a failed read.
class DescriptorSource final : public ByteSource {
 public:
  DescriptorSource(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  std::size_t read(char* into, std::size_t n) override;
  // The bytes read so far.
  std::uint64_t consumed() const { return consumed_; }
  // Writes every byte read from now on to `fd` too (kept for reading again); -1 stops that.
  void copy_to(int fd) { copy_ = fd; }

 private:
  int fd_;
  std::string name_;
  std::uint64_t consumed_ = 0;
  int copy_ = -1;
  void keep(const char* bytes, std::size_t n);
};

// A window over a ByteSource: the reader looks at a few bytes ahead and takes them in order.
// Memory stays at the chunk size plus what a caller asks to look at, however long the input.
class ByteStream {
 public:
  explicit ByteStream(ByteSource& source) : source_(&source) {}

  // Makes at least `n` bytes (n <= kChunk) visible from the current position, fewer only at the
  // end of the input; the number visible.
  std::size_t look(std::size_t n) {
    if (end_ - at_ >= n) return end_ - at_;
    return refill(n);
  }
  // The visible bytes from the current position.
  const char* data() const { return buf_.data() + at_; }
  std::size_t visible() const { return end_ - at_; }
  // Moves over `n` visible bytes.
  void skip(std::size_t n) { at_ += n; }
  // True when no byte is left.
  bool at_end() { return look(1) == 0; }
  // The byte at the current position (look(1) must have shown one).
  char peek() const { return buf_[at_]; }
  // True once the input has ended: every byte left is visible.
  bool all_visible() const { return ended_; }

  static constexpr std::size_t kChunk = std::size_t{256} * 1024;

 private:
  std::size_t refill(std::size_t n);

  ByteSource* source_;
  std::string buf_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace zt::tools
