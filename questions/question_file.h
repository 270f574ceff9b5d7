// SPDX-License-Identifier: MIT
// The question file as the game plays it: the table open for a session, the asked marks of its
// records kept in memory beside the file's, the lock byte written between sessions, and the
// question record read through the one reader (questions/question_record.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "questions/asked_marks.h"
#include "questions/byte_file.h"
#include "questions/dbf.h"
#include "questions/question_record.h"

namespace zt {

// How far a walk over the records has come: record `recno` of `count`.
struct WalkPosition {
  std::uint32_t recno = 0;
  std::uint32_t count = 0;
};

// Called now and then during a walk over the records (after every MiB of records, and every
// 4096 records at the most), so that a caller can show how far it has come or stop it by
// throwing. Cheap enough for any walk: a walk over a file of ordinary size makes no call.
using WalkProgress = std::function<void(const WalkPosition&)>;

class QuestionFile {
 public:
  // Byte 0 of a question file, its lock byte: the table's version (dbf::kVersion) while a game
  // plays on it, and before the first game; kLockValue between games.
  static constexpr std::uint8_t kLockValue = 0xFD;
  // True for either value of the lock byte.
  static constexpr bool is_lock_byte(std::uint8_t first) {
    return first == dbf::kVersion || first == kLockValue;
  }
  // The engine's options that read a question file as the table it is between games, whichever
  // value its lock byte holds; nothing is written, so a locked file stays locked. With
  // `held_fd`, through that descriptor, which the caller has locked (dbf::OpenOptions).
  static dbf::OpenOptions between_games(int held_fd = -1) {
    return dbf::OpenOptions{.read_as_version = kLockValue, .held_fd = held_fd};
  }
  // What set_lock_byte() did.
  struct LockByteChange {
    enum class Outcome {
      Written,           // the byte now holds the value asked for
      AlreadySo,         // it held it already; nothing was written
      NotAQuestionFile,  // left as it is: `why` says what it is instead
      Failed,            // a read or write failed: `why` says which, naming the file
    };
    Outcome outcome = Outcome::Failed;
    std::uint8_t found = 0;  // the value byte 0 held (Written, AlreadySo)
    std::string why;
  };
  // Sets the lock byte of `file`, which the caller holds open (and locked, or new): the lock
  // value when `lock`, the table's version when not. Only that byte is written, and made
  // durable. A file whose first byte holds neither value, or that is no question file of this
  // game once read with the unlocked value there, is left as it is.
  static LockByteChange set_lock_byte(ByteFile& file, bool lock);

  // Writes the lock byte of the file `name`: the locked value (kLockValue) when `lock`
  // is true, the table's version (dbf::kVersion) when false. Call it while no table is open.
  // Silent: a file that cannot be opened, is held by another program, does not start with one
  // of those two values, or is no question file of this game once read with the unlocked value
  // at byte 0, is left alone (every byte and its modification time); the unlock keeps the
  // reason for such a file (unlock_refusal()). The lock after the session's table was closed
  // goes to the file that table had open, whatever file has the name by then, and only while
  // that file still has the size it had.
  void write_lock_byte(const std::string& name, bool lock);

  // Why the last unlock left a locked file alone: its first byte held the lock value, but the
  // rest of it is no question file of this game. Nothing when it did not.
  const std::optional<std::string>& unlock_refusal() const { return unlock_refusal_; }
  // The first byte the last unlock found and replaced; nothing when it wrote nothing.
  std::optional<std::uint8_t> lock_byte_found() const { return lock_byte_found_; }
  // After an open that failed: the first byte of `name` goes back to what the unlock found, so
  // that the file is left exactly as it was.
  void put_lock_back(const std::string& name);

  // Opens the file `name` for play and counts its asked marks, keeping them in memory; returns
  // the number asked, or why the file cannot be played (not a valid table, not a question file,
  // no questions, in use). `progress` may throw to stop the count: the table is closed then.
  Result<std::uint32_t> open(const std::string& name, const WalkProgress& progress = {});

  bool is_open() const { return table_ && table_->is_open(); }
  // The open table (is_open()).
  const dbf::Table& table() const { return *table_; }
  // The number of records of the open table, marked deleted or not.
  std::uint32_t count() const { return table_->count(); }
  // The current record's number.
  std::uint32_t recno() const { return table_->recno(); }

  // The first record not marked asked at or after record `from` (1 to count()), wrapping from
  // the last record to the first; nothing when every record is marked.
  std::optional<std::uint32_t> first_unasked_from(std::uint32_t from) const {
    return marks_.first_unmarked_from(from);
  }
  // Makes record `recno` current.
  Status go(std::uint32_t recno) { return table_->go(recno); }
  // Writes the asked mark of the current record, and keeps the marks in memory the same.
  Status mark(bool asked);
  // Marks every record not asked, a window of records at a time in record order; `progress` is
  // told after each window and may throw to stop it there.
  Status reset_marks(const WalkProgress& progress = {});

  // The current record, through the one reader of a question record.
  Status read(QuestionRecord& into) const;

  // Closes the table, keeping a descriptor of its file (and with it the table's exclusive lock)
  // for the lock byte that write_lock_byte() writes at shut-down. Nothing to do when none is
  // open. The table is closed afterwards even when this reports an error.
  Status close();

 private:
  std::optional<dbf::Table> table_;
  std::optional<QuestionReader> reader_;
  // The VIEWED marks of the open table's records, the same as the file has them.
  AskedMarks marks_;
  std::optional<std::uint8_t> lock_byte_found_;
  std::optional<std::string> unlock_refusal_;
  // The question file as the table had it open, kept from the table's close until the lock
  // byte is written: the lock goes to that same file whatever has become of its name, and the
  // table's exclusive lock is held without a gap. `held_size_` is its size then, which it must
  // still have when the lock byte is written.
  std::optional<ByteFile> held_file_;
  std::uint64_t held_size_ = 0;
};

}  // namespace zt
