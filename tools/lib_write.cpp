// SPDX-License-Identifier: MIT
// New question files.
#include "tools/lib_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "questions/byte_file.h"
#include "questions/dbf.h"
#include "questions/question_file.h"
#include "questions/question_schema.h"
#include "tools/lib_io.h"

namespace zt::tools {

// The five texts go end to end into one shared string, and the entry keeps only where they begin
// and how long each is.
void QuestionList::push_back(const StoredQuestion& q) {
  Entry e;
  e.offset = texts_.size();
  const std::string* texts[5] = {&q.question, &q.answers[0], &q.answers[1], &q.answers[2],
                                 &q.answers[3]};
  for (std::size_t k = 0; k < 5; ++k) {
    // Lengths are stored in 16 bits. All five are checked before any text is appended, so a text
    // that is too long leaves the list as it was.
    if (texts[k]->size() > 0xFFFF) throw std::length_error("a question text over 65,535 bytes");
    e.size[k] = static_cast<std::uint16_t>(texts[k]->size());
  }
  for (const std::string* t : texts) texts_ += *t;
  e.correct = q.correct;
  e.viewed = q.viewed;
  e.category = q.category;
  entries_.push_back(e);
}

// Both go together, because the offsets in the entries point into the texts.
void QuestionList::clear() {
  entries_.clear();
  texts_.clear();
}

// The views point into texts_, so they hold only until the list is next changed. `i` is not
// checked against the size.
QuestionView QuestionList::operator[](std::size_t i) const {
  const Entry& e = entries_[i];
  const std::string_view all(texts_);
  std::size_t at = e.offset;
  // Each call starts where the last one ended, so the parts must be taken in the order push_back()
  // stored them. With offset 100 and sizes 20 and 5, the question is bytes 100 to 119 and the
  // first answer 120 to 124.
  auto take = [&](std::size_t k) {
    const std::string_view t = all.substr(at, e.size[k]);
    at += e.size[k];
    return t;
  };
  QuestionView v;
  v.question = take(0);
  for (std::size_t k = 0; k < 4; ++k) v.answers[k] = take(k + 1);
  v.correct = e.correct;
  v.category = e.category;
  v.viewed = e.viewed;
  return v;
}

namespace {

// Locks a new question file, complete and closed, as the game leaves a file between games.
template <typename Named>
void set_lock_byte(const std::string& path, Named&& named) {
  // The file is opened again by its path, which is why the table must be closed first.
  Result<ByteFile> f = ByteFile::open(path);
  if (!f) throw Failure{kExitIo, named(f.error())};
  using Outcome = QuestionFile::LockByteChange::Outcome;
  const QuestionFile::LockByteChange change = QuestionFile::set_lock_byte(*f, true);
  // A file that already has the lock value counts as success.
  if (change.outcome != Outcome::Written && change.outcome != Outcome::AlreadySo) {
    // A failed write brings its own message; any other refusal gives just a reason, to which the
    // path is added. named() then puts the name the user knows in place of a temporary one.
    throw Failure{kExitIo, named(change.outcome == Outcome::Failed
                                     ? change.why
                                     : path + ": cannot be locked (" + change.why + ")")};
  }
  if (Status s = f->close(); !s) throw Failure{kExitIo, named(s.error())};
}

std::string temporary_directory() {
  const char* dir = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as not set.
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Copies a file to standard output.
void copy_to_stdout(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure{kExitIo, "the question file made for standard output has gone"};
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    std::size_t done = 0;
    // A pipe may take fewer bytes than offered, so the rest is offered again from `done` on.
    while (n > 0 && done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(STDOUT_FILENO, buf + done, static_cast<std::size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        // Saved first, as close() may change errno.
        const int err = errno;
        ::close(fd);
        throw Failure{
            kExitIo, std::string("writing to standard output failed (") + std::strerror(err) + ")"};
      }
      done += static_cast<std::size_t>(w);
    }
    if (n <= 0) break;
  }
  ::close(fd);
}

// The writer for both kinds of list: `question(i)` is the view of question i.
template <typename Question>
void write_questions(const std::string& target, std::size_t count, Question&& question,
                     const WriteOptions& options) {
  // If a question throws on the way, commit() is not reached and the writer's destructor discards
  // the table.
  QuestionFileWriter out(target, options);
  for (std::size_t i = 0; i < count; ++i) out.add(question(i));
  out.commit();
}

// The field names of a question table in the order of a QuestionView's values.
constexpr std::string_view kValueFields[8] = {"QUESTION", "ANSWER_A", "ANSWER_B", "ANSWER_C",
                                              "ANSWER_D", "CORRECT",  "CATEGORY", "VIEWED"};

}  // namespace

RecordWindow::RecordWindow(dbf::Table& table, std::function<std::string(const std::string&)> named)
    : table_(&table), named_(std::move(named)) {
  // The table must have all eight fields, but they may stand in any order in it: index_ maps each
  // value to its field.
  for (std::size_t k = 0; k < 8; ++k) index_[k] = *table.field_index(kValueFields[k]);
  // add() flushes once kBytes is reached, so the buffer holds less than that before a record is
  // added. One more record fits without a reallocation.
  records_.reserve(kBytes + table.record_length());
}

void RecordWindow::add(const QuestionView& q) {
  const char correct = q.correct;
  const char viewed = q.viewed;
  // The category in decimal, as std::to_string writes it.
  char category[12];
  int n = 0;
  {
    // The digits come out last first and are then copied in reverse: for -25 they are '5', '2',
    // and the category becomes "-25".
    char digits[12];
    int k = 0;
    const bool negative = q.category < 0;
    // Widened before the sign is changed, because the lowest value of an int has no positive
    // counterpart in the same type.
    long long v = negative ? -static_cast<long long>(q.category) : q.category;
    // Runs at least once, so that a category of 0 is written as "0" and not as an empty field.
    do {
      digits[k++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v > 0);
    if (negative) category[n++] = '-';
    while (k > 0) category[n++] = digits[--k];
  }
  // The order must be that of kValueFields, from which index_ was built.
  const std::array<std::string_view, 8> in_order = {
      q.question,
      q.answers[0],
      q.answers[1],
      q.answers[2],
      q.answers[3],
      std::string_view(&correct, 1),
      std::string_view(category, static_cast<std::size_t>(n)),
      std::string_view(&viewed, 1)};
  if (Status s = table_->encode_record(in_order, index_, records_); !s)
    throw Failure{kExitIo, named_(s.error())};
  ++added_;
  // Records wait here until the window is full, so the last ones reach the table only through a
  // final flush().
  if (records_.size() >= kBytes) flush();
}

void RecordWindow::flush() {
  if (records_.empty()) return;
  Status s = table_->append_records(records_);
  // Emptied before the outcome is looked at, so that records whose append failed are not sent a
  // second time.
  records_.clear();
  if (!s) throw Failure{kExitIo, named_(s.error())};
}

QuestionFileWriter::QuestionFileWriter(const std::string& target, const WriteOptions& options)
    : shown_(target == "-" ? "standard output" : target), options_(options) {
  if (target != "-") {
    out_ = std::make_unique<NewFile>(target, options.replace);
  } else {
    // Checked before the temporary file is made, so a refusal leaves nothing behind.
    refuse_terminal_output();
    to_stdout_ = true;
    // One name for every run: the temporary's own name tells the runs apart, and the run after
    // a killed one removes what it left.
    out_ = std::make_unique<NewFile>(temporary_directory() + "/standard-output.dat",
                                     NewFileOptions{.make_folders = false, .scratch = true});
  }
  // Holds copies of both names, since the window keeps this function for its own error messages.
  auto named = [temp = out_->temp_path(), shown = shown_](const std::string& text) {
    std::string t = text;
    for (std::size_t at = t.find(temp); at != std::string::npos; at = t.find(temp))
      t.replace(at, temp.size(), shown);
    return t;
  };
  Result<dbf::Table> created = dbf::Table::create(out_->temp_path(), question_schema());
  if (!created) throw Failure{kExitCantCreate, named(created.error())};
  table_.emplace(std::move(*created));
  // The window keeps a pointer to the table, so it is made only once the table is in its final
  // place.
  window_ = std::make_unique<RecordWindow>(*table_, named);
}

QuestionFileWriter::~QuestionFileWriter() {
  // Not committed: the file goes, unflushed.
  if (table_ && table_->is_open()) table_->discard();
}

// The question is encoded before this returns, so its texts need not outlive the call.
void QuestionFileWriter::add(const StoredQuestion& q, std::int64_t /*line*/) {
  window_->add(view_of(q));
}

std::string QuestionFileWriter::named(const std::string& text) const {
  std::string t = text;
  const std::string& temp = out_->temp_path();
  for (std::size_t at = t.find(temp); at != std::string::npos; at = t.find(temp))
    t.replace(at, temp.size(), shown_);
  return t;
}

// Questions may be both in the window and in the table. Forgetting only the table's would let the
// waiting ones be written after the restart.
void QuestionFileWriter::restart() {
  window_->forget();
  if (Status s = table_->drop_records_after(0); !s) throw Failure{kExitIo, named(s.error())};
}

const std::string& QuestionFileWriter::temp_path() const {
  return out_->temp_path();
}

// The order matters: the waiting records are written, the table is closed, the lock byte is set,
// and only then is the file delivered.
void QuestionFileWriter::commit() {
  window_->flush();
  auto named = [&](const std::string& text) {
    std::string t = text;
    const std::string& temp = out_->temp_path();
    for (std::size_t at = t.find(temp); at != std::string::npos; at = t.find(temp))
      t.replace(at, temp.size(), shown_);
    return t;
  };
  if (Status s = table_->close(); !s) throw Failure{kExitIo, named(s.error())};
  // Done on the temporary file, so a target never appears under its name unlocked.
  if (options_.lock) set_lock_byte(out_->temp_path(), named);
  if (to_stdout_) {
    // The temporary file is only the source of the copy here and is not committed to a lasting
    // name.
    copy_to_stdout(out_->temp_path());
  } else {
    out_->commit();
  }
}

void refuse_terminal_output() {
  if (::isatty(STDOUT_FILENO) == 1) {
    throw Failure{kExitUsage,
                  "standard output is a terminal, and a question file is not text: redirect it "
                  "(> FILE) or name the file with -o"};
  }
}

void write_question_file(const std::string& target, const std::vector<StoredQuestion>& questions,
                         const WriteOptions& options) {
  // The views refer to the caller's vector, which outlives the write.
  write_questions(
      target, questions.size(), [&](std::size_t i) { return view_of(questions[i]); }, options);
}

void write_question_file(const std::string& target, const QuestionList& questions,
                         const WriteOptions& options) {
  write_questions(
      target, questions.size(), [&](std::size_t i) { return questions[i]; }, options);
}

void write_lock_byte(const std::string& path) {
  // The path is the caller's own, so messages need no name replaced.
  set_lock_byte(path, [](const std::string& text) { return text; });
}

}  // namespace zt::tools
