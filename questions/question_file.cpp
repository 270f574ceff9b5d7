// SPDX-License-Identifier: MIT
// The question file as the game plays it.
#include "questions/question_file.h"

#include <algorithm>
#include <utility>

#include "questions/question_schema.h"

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

// Why a file whose first bytes are `head` (of `size` bytes in all) is no question file of this
// game once unlocked, read with the unlocked value at byte 0; nothing when it is one. The reason
// is what the table engine would say of the unlocked file, `name` the file's name in it.
std::optional<std::string> refusal_of(std::string head, std::uint64_t size,
                                      const std::string& name) {
  head[0] = static_cast<char>(dbf::kVersion);
  const Result<dbf::HeaderLayout> layout = dbf::check_header(head, size, question_requirements());
  if (!layout) {
    return name + ": not a question file of this game, so it was left as it is (" + layout.error() +
           ")";
  }
  if (layout->count == 0) return no_questions(name);
  return std::nullopt;
}

// Writes `value` into the first byte of `file` when that byte holds one of the two values of the
// lock byte and the file, read with the unlocked value there, is a question file of this game;
// any other file keeps every byte and its modification time. With `expected_size`, a file of
// another size is left alone too. Returns the byte found when the file now holds `value` there
// (once written, a flush or close that fails afterwards does not take the byte back, so it
// counts as written); nothing when the file was left alone, with the reason in `refusal` (when
// given) if the file is no question file of this game.
std::optional<std::uint8_t> put_first_byte(ByteFile& file, std::uint8_t value,
                                           std::optional<std::uint64_t> expected_size,
                                           std::optional<std::string>* refusal) {
  const Result<std::uint64_t> size = file.size();
  if (!size || *size == 0) return std::nullopt;
  if (expected_size && *size != *expected_size) return std::nullopt;
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(*size, dbf::kMaxHeaderLength)),
                   '\0');
  if (!file.seek(0)) return std::nullopt;
  const Result<std::size_t> got = file.read(head.data(), head.size());
  if (!got || *got == 0) return std::nullopt;
  head.resize(*got);
  const auto byte = static_cast<std::uint8_t>(head[0]);
  if (byte != dbf::kVersion && byte != dbf::kLockedVersion) return std::nullopt;
  if (byte == value) return byte;
  if (std::optional<std::string> why = refusal_of(std::move(head), *size, file.path())) {
    if (refusal != nullptr) *refusal = std::move(why);
    return std::nullopt;
  }
  // The byte alone is made durable: a file that another writer (an import, a reset) has just
  // written may still have most of its pages waiting for write-back, and a flush of the whole
  // file would make the game's start wait for all of them.
  const char out = static_cast<char>(value);
  const std::string_view byte_out(&out, 1);
  if (!file.write_at(0, byte_out)) return std::nullopt;
  (void)file.sync_written(0, byte_out);
  (void)file.close();
  return byte;
}

// The same for the file of this name, when no table engine has it open.
std::optional<std::uint8_t> put_first_byte(const std::string& name, std::uint8_t value,
                                           std::optional<std::string>* refusal = nullptr) {
  Result<ByteFile> file = ByteFile::open(name);
  if (!file) return std::nullopt;
  if (!file->try_lock()) return std::nullopt;
  return put_first_byte(*file, value, std::nullopt, refusal);
}

}  // namespace

void QuestionFile::write_lock_byte(const std::string& name, bool lock) {
  if (lock && held_file_ && held_file_->path() == name) {
    // The game had the file open: the lock goes to that same file, never to whatever file has
    // the name now, and not to a file that another program cut short or lengthened meanwhile.
    ByteFile held = std::move(*held_file_);
    held_file_.reset();
    (void)put_first_byte(held, dbf::kLockedVersion, held_size_, nullptr);
    lock_byte_found_.reset();
    return;
  }
  held_file_.reset();
  unlock_refusal_.reset();
  const std::optional<std::uint8_t> found = put_first_byte(
      name, lock ? dbf::kLockedVersion : dbf::kVersion, lock ? nullptr : &unlock_refusal_);
  if (!lock) {
    lock_byte_found_ = found;
  } else {
    lock_byte_found_.reset();
  }
}

void QuestionFile::put_lock_back(const std::string& name) {
  if (lock_byte_found_ && *lock_byte_found_ != dbf::kVersion) {
    (void)put_first_byte(name, *lock_byte_found_);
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
