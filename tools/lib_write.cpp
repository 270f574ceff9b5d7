// New question files.
#include "tools/lib_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "questions/byte_file.h"
#include "questions/dbf.h"
#include "questions/question_schema.h"
#include "tools/lib_io.h"

namespace zt::tools {

void QuestionList::push_back(const StoredQuestion& q) {
  Entry e;
  e.offset = texts_.size();
  const std::string* texts[5] = {&q.question, &q.answers[0], &q.answers[1], &q.answers[2],
                                 &q.answers[3]};
  for (std::size_t k = 0; k < 5; ++k) {
    if (texts[k]->size() > 0xFFFF) throw std::length_error("a question text over 65,535 bytes");
    e.size[k] = static_cast<std::uint16_t>(texts[k]->size());
  }
  for (const std::string* t : texts) texts_ += *t;
  e.correct = q.correct;
  e.viewed = q.viewed;
  e.category = q.category;
  entries_.push_back(e);
}

void QuestionList::clear() {
  entries_.clear();
  texts_.clear();
}

StoredQuestion stored(const QuestionView& v) {
  StoredQuestion q;
  q.question = v.question;
  for (std::size_t k = 0; k < 4; ++k) q.answers[k] = v.answers[k];
  q.correct = v.correct;
  q.category = v.category;
  q.viewed = v.viewed;
  return q;
}

QuestionView QuestionList::operator[](std::size_t i) const {
  const Entry& e = entries_[i];
  const std::string_view all(texts_);
  std::size_t at = e.offset;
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

// Writes the lock value into byte 0 of a new file.
template <typename Named>
void set_lock_byte(const std::string& path, Named&& named) {
  Result<ByteFile> f = ByteFile::open(path);
  if (!f) throw Failure{kExitIo, named(f.error())};
  const char locked = static_cast<char>(dbf::kLockedVersion);
  if (Status s = f->seek(0); !s) throw Failure{kExitIo, named(s.error())};
  if (Status s = f->write(std::string_view(&locked, 1)); !s)
    throw Failure{kExitIo, named(s.error())};
  if (Status s = f->close(); !s) throw Failure{kExitIo, named(s.error())};
}

std::string temporary_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

QuestionView view_of(const StoredQuestion& q) {
  return QuestionView{q.question,
                      {q.answers[0], q.answers[1], q.answers[2], q.answers[3]},
                      q.correct,
                      q.category,
                      q.viewed};
}

// Writes the question file into out's temporary file; `shown` names it in messages.
template <typename Question>
void fill(NewFile& out, const std::string& shown, std::size_t count, Question&& question,
          const WriteOptions& options) {
  Result<dbf::Table> created = dbf::Table::create(out.temp_path(), question_schema());
  auto named = [&](const std::string& text) {
    std::string t = text;
    for (std::size_t at = t.find(out.temp_path()); at != std::string::npos;
         at = t.find(out.temp_path())) {
      t.replace(at, out.temp_path().size(), shown);
    }
    return t;
  };
  if (!created) throw Failure{kExitCantCreate, named(created.error())};
  dbf::Table& t = *created;
  std::vector<std::string_view> values;
  for (std::size_t i = 0; i < count; ++i) {
    const QuestionView q = question(i);
    const std::string correct(1, q.correct);
    const std::string category = std::to_string(q.category);
    const std::string viewed(1, q.viewed);
    values = {q.question,   q.answers[0], q.answers[1], q.answers[2],
              q.answers[3], correct,      category,     viewed};
    if (Status s = t.append(values); !s) throw Failure{kExitIo, named(s.error())};
  }
  if (Status s = t.close(); !s) throw Failure{kExitIo, named(s.error())};
  if (options.lock) set_lock_byte(out.temp_path(), named);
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
    while (n > 0 && done < static_cast<std::size_t>(n)) {
      const ssize_t w = ::write(STDOUT_FILENO, buf + done, static_cast<std::size_t>(n) - done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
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

// The writer for both kinds of list: `question(i)` is the view of question i. The target "-"
// is standard output: the file is made in the temporary directory and copied there.
template <typename Question>
void write_questions(const std::string& target, std::size_t count, Question&& question,
                     const WriteOptions& options) {
  if (target != "-") {
    NewFile out(target, options.replace);
    fill(out, target, count, question, options);
    out.commit();
    return;
  }
  refuse_terminal_output();
  // One name for every run: the temporary's own name tells the runs apart, and the run after
  // a killed one removes what it left.
  NewFile out(temporary_directory() + "/standard-output.dat",
              NewFileOptions{.make_folders = false, .scratch = true});
  fill(out, "standard output", count, question, options);
  copy_to_stdout(out.temp_path());
}

}  // namespace

void refuse_terminal_output() {
  if (::isatty(STDOUT_FILENO) == 1) {
    throw Failure{kExitUsage,
                  "standard output is a terminal, and a question file is not text: redirect it "
                  "(> FILE) or name the file with -o"};
  }
}

void write_question_file(const std::string& target, const std::vector<StoredQuestion>& questions,
                         const WriteOptions& options) {
  write_questions(
      target, questions.size(), [&](std::size_t i) { return view_of(questions[i]); }, options);
}

void write_question_file(const std::string& target, const QuestionList& questions,
                         const WriteOptions& options) {
  write_questions(
      target, questions.size(), [&](std::size_t i) { return questions[i]; }, options);
}

void write_lock_byte(const std::string& path) {
  set_lock_byte(path, [](const std::string& text) { return text; });
}

}  // namespace zt::tools
