// SPDX-License-Identifier: MIT
// The question file as the game plays it.
#include "questions/question_file.h"

#include <algorithm>
#include <utility>

#include "questions/question_schema.h"
#include "text/visible.h"

namespace zt {
namespace {

// A walk reports its progress after every MiB of records, and every 4096 records at the most.
constexpr std::size_t kProgressBytes = 1 << 20;
constexpr std::uint32_t kMaxProgressStride = 4096;

std::uint32_t progress_stride(std::size_t record_length) {
  const std::size_t n = kProgressBytes / std::max<std::size_t>(record_length, 1);
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(n, 1, kMaxProgressStride));
}

std::string no_questions(const std::string& name) {
  return name + ": the question file holds no questions";
}

using LockByteChange = QuestionFile::LockByteChange;
using Outcome = LockByteChange::Outcome;

// Sets the lock byte of `file` (QuestionFile::set_lock_byte). With `game` (the game's own unlock
// and lock), a table of no records is left as it is too, and a file that holds a value of the
// lock byte but is no question file of this game (or one of no questions) once unlocked has
// the game's reason put in `*game`.
LockByteChange change_lock_byte(ByteFile& file, bool lock,
                                std::optional<std::string>* game = nullptr) {
  const auto refused = [](Outcome outcome, std::string why) {
    return LockByteChange{outcome, 0, std::move(why)};
  };
  const Result<std::uint64_t> size = file.size();
  if (!size) return refused(Outcome::Failed, size.error());
  if (*size == 0) return refused(Outcome::NotAQuestionFile, "the file is empty");
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(*size, dbf::kMaxHeaderLength)),
                   '\0');
  if (Status s = file.seek(0); !s) return refused(Outcome::Failed, s.error());
  const Result<std::size_t> got = file.read(head.data(), head.size());
  if (!got) return refused(Outcome::Failed, got.error());
  if (*got == 0) return refused(Outcome::NotAQuestionFile, "the file is empty");
  head.resize(*got);
  const auto byte = static_cast<std::uint8_t>(head[0]);
  if (!QuestionFile::is_lock_byte(byte)) {
    return refused(Outcome::NotAQuestionFile,
                   "its first byte is " + hex_byte(byte) + ", neither 0x03 nor 0xFD");
  }
  const std::uint8_t value = lock ? QuestionFile::kLockValue : dbf::kVersion;
  // The game leaves a file that holds the value already to the table engine, which says what
  // is wrong with it, if anything; anyone else is told here.
  if (byte == value && game != nullptr) return {Outcome::AlreadySo, byte, {}};
  // Read with the unlocked value at byte 0, the file must be a question file of this game.
  head[0] = static_cast<char>(dbf::kVersion);
  const Result<dbf::HeaderLayout> layout = dbf::check_header(head, *size, question_requirements());
  if (!layout) {
    if (game != nullptr) {
      *game = file.path() + ": not a question file of this game, so it was left as it is (" +
              layout.error() + ")";
    }
    return refused(Outcome::NotAQuestionFile, layout.error());
  }
  if (game != nullptr && layout->count == 0) {
    *game = no_questions(file.path());
    return refused(Outcome::NotAQuestionFile, "the question file holds no questions");
  }
  if (byte == value) return {Outcome::AlreadySo, byte, {}};
  // The byte alone is made durable: a file that another writer (an import, a reset) has just
  // written may still have most of its pages waiting for write-back, and a flush of the whole
  // file would make the game's start wait for all of them.
  const char out = static_cast<char>(value);
  const std::string_view byte_out(&out, 1);
  if (Status s = file.write_at(0, byte_out); !s) return refused(Outcome::Failed, s.error());
  (void)file.sync_written(0, byte_out);
  return {Outcome::Written, byte, {}};
}

// The byte found when `file` now holds the lock byte asked for; nothing when it was left as it
// is, with the game's reason in `refusal` (when given) as change_lock_byte() gives it. Silent
// otherwise, as the game's lock and unlock are.
std::optional<std::uint8_t> put_lock_byte(ByteFile& file, bool lock,
                                          std::optional<std::string>* refusal) {
  std::optional<std::string> why;
  const LockByteChange change = change_lock_byte(file, lock, &why);
  if (change.outcome == Outcome::Written || change.outcome == Outcome::AlreadySo) {
    return change.found;
  }
  if (refusal != nullptr && why) *refusal = std::move(why);
  return std::nullopt;
}

// The same for the file of this name, when no table engine has it open.
std::optional<std::uint8_t> put_lock_byte(const std::string& name, bool lock,
                                          std::optional<std::string>* refusal = nullptr) {
  Result<ByteFile> file = ByteFile::open(name);
  if (!file) return std::nullopt;
  if (!file->try_lock()) return std::nullopt;
  return put_lock_byte(*file, lock, refusal);
}

}  // namespace

QuestionFile::LockByteChange QuestionFile::set_lock_byte(ByteFile& file, bool lock) {
  return change_lock_byte(file, lock);
}

void QuestionFile::write_lock_byte(const std::string& name, bool lock) {
  if (lock && held_file_ && held_file_->path() == name) {
    // The game had the file open: the lock goes to that same file, never to whatever file has
    // the name now, and not to a file that another program cut short or lengthened meanwhile.
    ByteFile held = std::move(*held_file_);
    held_file_.reset();
    const Result<std::uint64_t> size = held.size();
    if (size && *size == held_size_) (void)put_lock_byte(held, true, nullptr);
    lock_byte_found_.reset();
    return;
  }
  held_file_.reset();
  unlock_refusal_.reset();
  const std::optional<std::uint8_t> found =
      put_lock_byte(name, lock, lock ? nullptr : &unlock_refusal_);
  if (!lock) {
    lock_byte_found_ = found;
  } else {
    lock_byte_found_.reset();
  }
}

void QuestionFile::put_lock_back(const std::string& name) {
  if (lock_byte_found_ && *lock_byte_found_ != dbf::kVersion) {
    (void)put_lock_byte(name, *lock_byte_found_ == kLockValue);
  }
  lock_byte_found_.reset();
}

Result<std::uint32_t> QuestionFile::open(const std::string& name, const WalkProgress& progress) {
  Result<dbf::Table> opened = dbf::Table::open(name, question_requirements());
  if (!opened) return Error{opened.error()};
  dbf::Table& t = *opened;
  if (t.count() == 0) return Error{no_questions(name)};
  const std::size_t viewed = *t.field_index("VIEWED");
  AskedMarks marks;
  marks.assign(t.count());
  std::uint32_t asked = 0;
  const std::uint32_t stride = progress_stride(t.record_length());
  std::uint32_t since = 0;
  const std::uint32_t count = t.count();
  const Status st = t.visit_field(viewed, [&](std::uint32_t recno, std::string_view mark) {
    if (is_asked(mark)) {
      ++asked;
      marks.set(recno, true);
    }
    if (++since >= stride) {
      since = 0;
      if (progress) progress({recno, count});
    }
  });
  if (!st) return Error{st.error()};
  marks_ = std::move(marks);
  reader_.emplace(t);
  table_ = std::move(t);
  return asked;
}

Status QuestionFile::mark(bool asked) {
  dbf::Table& t = *table_;
  if (Status st = t.replace({"VIEWED", mark_for(asked)}); !st) return st;
  if (t.recno() >= 1 && t.recno() <= marks_.size()) marks_.set(t.recno(), asked);
  return {};
}

Status QuestionFile::reset_marks(const WalkProgress& progress) {
  dbf::Table& t = *table_;
  const std::size_t viewed = *t.field_index("VIEWED");
  const std::uint32_t count = t.count();
  Status st = t.fill(viewed, kNotAskedMark, [&](std::uint32_t last) {
    if (progress) progress({last, count});
  });
  if (!st) return st;
  marks_.clear_all();
  return {};
}

Status QuestionFile::read(QuestionRecord& into) const {
  return reader_->read(*table_, into);
}

Status QuestionFile::close() {
  if (!table_) return {};
  if (table_->is_open()) {
    if (Result<int> fd = table_->duplicate_descriptor(); fd) {
      held_file_ = ByteFile::adopt(*fd, table_->path());
      held_size_ = table_->file_size();
    }
  }
  Status st = table_->close();
  table_.reset();
  reader_.reset();
  return st;
}

}  // namespace zt
