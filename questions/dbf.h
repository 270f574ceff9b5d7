// SPDX-License-Identifier: MIT
// The dBASE III table engine: opens a table by its exact file name for exclusive use, validates
// its header strictly, moves a record pointer over it, reads fields exactly as stored, writes a
// replaced field straight to its place in the file, and creates new tables.
//
// Records are read through a fixed-size window of whole records, so memory stays the same
// whatever the size of the file, and a walk over every record costs about a plain read of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/result.h"

namespace zt::dbf {

// Header byte 0: the dBASE III version values.
inline constexpr std::uint8_t kVersion = 0x03;
inline constexpr std::uint8_t kVersionWithMemo = 0x83;
// Header byte 29, the language driver: code page 437 (US MS-DOS).
inline constexpr std::uint8_t kCodePage437 = 0x01;
// The header's size before the field descriptors, and the size of one descriptor.
inline constexpr std::size_t kHeaderPrefix = 32;
inline constexpr std::size_t kDescriptorSize = 32;
// The longest header a table can have: its length is a 16-bit field.
inline constexpr std::size_t kMaxHeaderLength = 0xFFFF;

// A field to create: name (up to 10 characters), type 'C' character, 'N' numeric, 'D' date or
// 'L' logical, width and decimals.
struct FieldSpec {
  std::string name;
  char type = 'C';
  int width = 1;
  int decimals = 0;
};

// A field of an open table.
struct Field {
  std::string name;
  char type;
  int width;
  int decimals;
  std::size_t offset;  // from the start of the record; byte 0 of a record is the deletion flag
};

// A field that a caller needs: open() refuses a table without it. Type 'C' or 'N' (numeric
// accepts the float type 'F' too); width 0 accepts any width.
struct Requirement {
  std::string_view name;
  char type;
  int width = 0;
};

// A way in which a table's fields fail a requirement.
struct RequirementProblem {
  enum class Kind {
    Missing,     // no field has the required name
    WrongType,   // the field of that name has another type
    WrongWidth,  // the field of that name has another width
  };
  Kind kind;
  Requirement requirement;
  const Field* field = nullptr;  // the field of that name, in the list checked; null when missing
};

// Every way in which `fields` fail `required`, in the order of `required` (a field's type
// before its width); empty when they meet it all. Table::open() refuses a table with the first.
std::vector<RequirementProblem> requirement_problems(std::span<const Field> fields,
                                                     std::span<const Requirement> required);

enum class Access {
  ReadWrite,  // exclusive lock; replace and append allowed
  ReadOnly,   // shared lock; other readers may share the file, no writer
};

// How open() takes a file, beyond its access. Both options serve readers that must not change
// the file: a format built on these tables that keeps a mark of its own in byte 0, say, read
// while that mark is there.
struct OpenOptions {
  // With Access::ReadOnly: a value of byte 0 that is read as kVersion, though the file keeps it.
  std::optional<std::uint8_t> read_as_version = std::nullopt;
  // With Access::ReadOnly: an open descriptor of the file, which the caller has locked and keeps
  // locked while the table is open. The table reads through a duplicate of it and takes no lock
  // of its own: a lock on a second open of the file would conflict with the caller's own.
  int held_fd = -1;
};

// Parses a numeric field as stored: right-justified digits with an optional sign and decimal
// part; all blanks read as 0. Anything else (trailing blanks, letters, "**") is no number.
std::optional<double> parse_numeric(std::string_view raw);

// What a valid table header describes.
struct HeaderLayout {
  std::vector<Field> fields;
  std::size_t header_length = 0;
  std::size_t record_length = 0;
  std::uint32_t count = 0;
};

// Checks a table header exactly as Table::open() does, without opening anything: `head` holds
// the file's first bytes (its whole header, or the whole file when that is shorter), `file_size`
// the size of the file. Returns what the header describes, or the reason open() would give for
// refusing the file, without the file's name. A caller that wants to know what a file would be
// with another first byte passes a copy of its bytes with that byte in place.
Result<HeaderLayout> check_header(std::string_view head, std::uint64_t file_size,
                                  std::span<const Requirement> required = {});

class Table {
 public:
  // Opens the file of exactly this name and checks its header and size. Never modifies it.
  static Result<Table> open(const std::string& path, std::span<const Requirement> required = {},
                            Access access = Access::ReadWrite, const OpenOptions& options = {});
  // Creates a new table (the file must not exist yet) with the code page 437 marker and no
  // records, open for writing.
  static Result<Table> create(const std::string& path, std::span<const FieldSpec> fields);

  Table(Table&& other) noexcept;
  Table& operator=(Table&& other) noexcept;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  // Closes the table if still open; call close() to learn whether that went well.
  ~Table();

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  const std::vector<Field>& fields() const { return fields_; }
  std::size_t record_length() const { return rec_len_; }
  std::size_t header_length() const { return header_len_; }

  // The header's record count (records marked deleted included).
  std::uint32_t count() const { return count_; }
  // The file's size as the table knows it: at open, grown only by its own appends. Every write
  // first checks that the file still has this size, so that a file cut short (or lengthened) by
  // another program while the table is open is never written, and never extended.
  std::uint64_t file_size() const { return size_; }
  // The current record number, 1-based; count() + 1 at end of file.
  std::uint32_t recno() const { return recno_; }
  // True after a skip moved past the last record, or on an empty table.
  bool eof() const { return eof_; }

  // Goes to record n (1 to count()).
  Status go(std::uint32_t n);
  // Goes to the first record (end of file on an empty table).
  Status go_top();
  // Moves one record forward; past the last record eof() becomes true.
  Status skip() {
    if (!eof_ && recno_ < count_ && recno_ + 1 < win_first_ + win_count_) {
      ++recno_;
      cur_ += rec_len_;
      return {};
    }
    return skip_slow();
  }

  // The field's position in fields(), by name (upper and lower case alike).
  std::optional<std::size_t> field_index(std::string_view name) const;

  // A field of the current record, exactly as stored (blanks kept).
  Result<std::string_view> field(std::string_view name) const;
  Result<std::string_view> field_at(std::size_t index) const {
    if (cur_ == nullptr || eof_) return no_record();
    if (index >= fields_.size()) return bad_index(index);
    const Field& f = fields_[index];
    return std::string_view(cur_ + f.offset, static_cast<std::size_t>(f.width));
  }
  // The current record exactly as stored: the deletion flag, then the fields.
  Result<std::string_view> record() const {
    if (cur_ == nullptr || eof_) return no_record();
    return std::string_view(cur_, rec_len_);
  }
  // A numeric field of the current record as a number (blank reads 0).
  Result<double> numeric(std::string_view name) const;
  Result<double> numeric_at(std::size_t index) const;

  // A field by name and the value it is to hold.
  struct FieldValue {
    std::string_view name;
    std::string_view value;
  };
  // Replaces a field of the current record and writes it to the file at once. Character fields
  // are blank-padded to the width; numeric values are checked and right-justified. A value
  // wider than the field is refused, never cut.
  Status replace(const FieldValue& field);
  Status replace_at(std::size_t index, std::string_view value);

  // Visits one field of every record, from the first record to the last, a window at a time:
  // `fn(recno, value)` runs with each record's number and the field exactly as stored. Lighter
  // than visit() for a pass that needs one field: no record is made current, so afterwards the
  // table is at end of file.
  template <typename Fn>
  Status visit_field(std::size_t index, Fn&& fn) {
    if (fd_ < 0) return fail("the table is closed");
    if (index >= fields_.size()) return bad_index(index);
    const Field& f = fields_[index];
    eof_ = true;
    cur_ = nullptr;
    recno_ = count_ + 1;
    for (std::uint32_t first = 1; first <= count_; first += win_count_) {
      if (Status s = load(first); !s) return s;
      const char* p = window_.data() + f.offset;
      for (std::uint32_t i = 0; i < win_count_; ++i, p += rec_len_) {
        fn(first + i, std::string_view(p, static_cast<std::size_t>(f.width)));
      }
    }
    return {};
  }

  // Writes `value` into the field of every record, from the first record to the last, a window
  // of whole records at a time: one read per window, and one write of the part of the window
  // that changed, for the windows where a record held another value. The records change in
  // record order, so a program stopped part-way leaves a valid table whose first records hold
  // the new value. `after_window` runs after each window with the number of its last record; it
  // may throw. Every write is checked as replace() checks it. Afterwards the table is at end of
  // file, as after visit().
  Status fill(std::size_t index, std::string_view value,
              const std::function<void(std::uint32_t)>& after_window = {});

  // Adds a record with these values in field order (missing ones blank), writes it and the
  // new record count at once, and makes it the current record.
  Status append(const std::vector<std::string_view>& values);

  // Encodes a record with these values in field order (missing ones blank) as append() would
  // store it, adding its record_length() bytes to `records`; refused as append() refuses it.
  Status encode_record(std::span<const std::string_view> values, std::string& records) const;
  // The same with the values in an order of the caller's own: value k goes into field
  // `fields[k]` (an index into fields()); the fields not named stay blank.
  Status encode_record(std::span<const std::string_view> values,
                       std::span<const std::size_t> fields, std::string& records) const;
  // Adds whole records (record_length() bytes each, as encode_record() makes them) after the
  // last one: one size check, one write of the records with the end-of-file mark, then one of
  // the new record count, so that a window of records costs three system calls and a failure
  // in between leaves the table as it was. No record is current afterwards (end of file).
  Status append_records(std::string_view records);
  // Drops the records after the first `count` (count <= count()): the file is cut after them,
  // the end-of-file mark and the record count written. No record is current afterwards.
  Status drop_records_after(std::uint32_t count);
  // Keeps only the records for which `keep(recno)` is true, in their order, closing up the gaps:
  // each window is read, its kept records written back after those kept before, and the file is
  // cut after the last. No record is current afterwards.
  Status keep_records(const std::function<bool(std::uint32_t)>& keep);

  // Visits every record from the first to the last: `fn` runs with each one current. `fn`
  // returns nothing or a Status; an error stops the visit and is returned.
  template <typename Fn>
  Status visit(Fn&& fn) {
    if (Status s = go_top(); !s) return s;
    while (!eof_) {
      if constexpr (std::is_void_v<std::invoke_result_t<Fn&>>) {
        fn();
      } else {
        if (Status s = fn(); !s) return s;
      }
      if (Status s = skip(); !s) return s;
    }
    return {};
  }

  // Writes the last-update date when something changed, flushes the file to the device and
  // releases it. The table is closed afterwards even when this reports an error.
  Status close();
  // Closes the table without writing or flushing anything more: for a file that is about to be
  // thrown away, whose flush would only cost time.
  void discard();

  // A second descriptor of the open file (close-on-exec), for the caller to own and close. It
  // refers to the file the table opened whatever happens to its name, and it keeps the table's
  // lock held after close() until it is closed too.
  Result<int> duplicate_descriptor() const;

 private:
  Table() = default;

  Status skip_slow();
  Status load(std::uint32_t first);
  Status fill_window(const Field& f, std::string_view bytes);
  // Writes `bytes` at `offset`; `what` names them in the error.
  Status write_at(std::string_view what, std::uint64_t offset, std::string_view bytes);
  Status check_size(std::string_view what) const;
  Result<std::string> encode(const Field& f, std::string_view value) const;
  // Encodes `v` into field `f` of the record that begins at `start` of `records` (all blanks),
  // a value that is not stored as it is; on a refusal the record is taken off `records` again.
  Status encode_into(std::string& records, std::size_t start, const Field& f,
                     std::string_view v) const;
  Error no_record() const;
  Error bad_index(std::size_t index) const;
  Error fail(std::string_view what) const;

  int fd_ = -1;
  std::string path_;
  Access access_ = Access::ReadWrite;
  std::vector<Field> fields_;
  std::size_t header_len_ = 0;
  std::size_t rec_len_ = 0;
  std::uint32_t count_ = 0;
  std::uint64_t size_ = 0;
  std::uint32_t recno_ = 1;
  bool eof_ = true;
  bool changed_ = false;

  // The window: whole records win_first_ .. win_first_ + win_count_ - 1, read in one piece.
  std::vector<char> window_;
  std::uint32_t win_first_ = 0;
  std::uint32_t win_count_ = 0;
  char* cur_ = nullptr;  // the current record inside the window
};

}  // namespace zt::dbf
