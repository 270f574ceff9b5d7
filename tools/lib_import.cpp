// SPDX-License-Identifier: MIT
// Imports read as streams.
#include "tools/lib_import.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "tools/lib_check.h"
#include "tools/lib_io.h"
#include "tools/lib_text.h"

namespace zt::tools {
namespace {

// The header row of a CSV is read ahead for its separator up to its end, or this many bytes.
constexpr std::size_t kHeadBytes = std::size_t{1} << 20;

// A fault of the charset: the one message of the import.
struct CharsetFault {
  std::string text;
};

// The bytes of a file in a single-byte charset as UTF-8, converted as they are read. The first
// byte that the charset does not define ends the import (CharsetFault), named by its line and
// column as csv_text_in_utf8() names it.
class CharsetSource final : public ByteSource {
 public:
  CharsetSource(ByteSource& raw, std::string name, Charset charset)
      : raw_(raw), name_(std::move(name)), charset_(charset) {}

  std::size_t read(char* into, std::size_t n) override {
    while (at_ >= out_.size()) {
      in_.resize(ByteStream::kChunk / 4);
      const std::size_t got = raw_.read(in_.data(), in_.size());
      if (got == 0) return 0;
      in_.resize(got);
      CharsetResult r = decode_charset(in_, charset_);
      if (r.bad_offset) {
        advance(std::string_view(in_).substr(0, *r.bad_offset));
        throw CharsetFault{name_ + ", line " + std::to_string(line_) + ", column " +
                           std::to_string(column_) + ": " + r.what};
      }
      advance(in_);
      out_ = std::move(r.utf8);
      at_ = 0;
    }
    const std::size_t k = std::min(n, out_.size() - at_);
    std::memcpy(into, out_.data() + at_, k);
    at_ += k;
    return k;
  }

 private:
  // Counts lines and byte columns over bytes read: CR LF, a lone CR and LF each end a line.
  void advance(std::string_view bytes) {
    for (const char b : bytes) {
      if (b == '\n' && after_cr_) {
        after_cr_ = false;
        continue;
      }
      after_cr_ = b == '\r';
      if (b == '\n' || b == '\r') {
        ++line_;
        column_ = 1;
      } else {
        ++column_;
      }
    }
  }

  ByteSource& raw_;
  std::string name_;
  Charset charset_;
  std::string in_;
  std::string out_;
  std::size_t at_ = 0;
  std::int64_t line_ = 1;
  std::int64_t column_ = 1;
  bool after_cr_ = false;
};

// The first bytes of a source, read ahead to be looked at, then given out again before the rest.
class HeadSource final : public ByteSource {
 public:
  explicit HeadSource(ByteSource& rest) : rest_(rest) {}

  // Reads ahead up to the end of the first line outside quotes, or kHeadBytes, or the end.
  void read_head() {
    bool quoted = false;
    std::size_t scanned = 0;
    while (head_.size() < kHeadBytes) {
      const std::size_t before = head_.size();
      head_.resize(std::min(kHeadBytes, before + std::size_t{64} * 1024));
      const std::size_t got = rest_.read(head_.data() + before, head_.size() - before);
      head_.resize(before + got);
      if (got == 0) return;
      for (; scanned < head_.size(); ++scanned) {
        const char c = head_[scanned];
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '\n' || c == '\r')) return;
      }
    }
  }
  const std::string& head() const { return head_; }
  // Reads exactly `n` more bytes into the head, or fewer at the end: the first bytes of a file.
  void read_at_least(std::size_t n) {
    while (head_.size() < n) {
      const std::size_t before = head_.size();
      head_.resize(n);
      const std::size_t got = rest_.read(head_.data() + before, n - before);
      head_.resize(before + got);
      if (got == 0) return;
    }
  }

  std::size_t read(char* into, std::size_t n) override {
    if (given_ < head_.size()) {
      const std::size_t k = std::min(n, head_.size() - given_);
      std::memcpy(into, head_.data() + given_, k);
      given_ += k;
      if (given_ == head_.size()) {
        std::string().swap(head_);
        given_ = 0;
      }
      return k;
    }
    return rest_.read(into, n);
  }

 private:
  ByteSource& rest_;
  std::string head_;
  std::size_t given_ = 0;
};

// Whether a file's first bytes are those of a UTF-16 text.
bool utf16(std::string_view head) {
  return head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF";
}

StreamedCsv only_error(std::string text) {
  StreamedCsv out;
  out.report.errors.push_back(std::move(text));
  return out;
}

}  // namespace

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::size_t HeldSource::read(char* into, std::size_t n) {
  const std::string got = f_.read_at(at_, n);
  std::copy_n(got.data(), got.size(), into);
  at_ += got.size();
  return got.size();
}

StreamInput::StreamInput(const std::string& path, const std::string& refusal)
    : name_(input_name(path)) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = open_input_file(path, refusal);
    owned_ = true;
  }
  source_ = std::make_unique<DescriptorSource>(fd_, name_);
}

namespace {

// Bytes looked at first, given out again before the rest.
class Replay final : public ByteSource {
 public:
  Replay(std::string first, ByteSource& rest) : first_(std::move(first)), rest_(rest) {}
  std::size_t read(char* into, std::size_t n) override {
    if (at_ < first_.size()) {
      const std::size_t k = std::min(n, first_.size() - at_);
      std::memcpy(into, first_.data() + at_, k);
      at_ += k;
      return k;
    }
    return rest_.read(into, n);
  }

 private:
  std::string first_;
  std::size_t at_ = 0;
  ByteSource& rest_;
};

}  // namespace

ByteSource& StreamInput::bytes() {
  if (!peeked_.empty() && !replay_) replay_ = std::make_unique<Replay>(peeked_, *source_);
  return replay_ ? *replay_ : *source_;
}

std::string_view StreamInput::peek(std::size_t n) {
  while (peeked_.size() < n) {
    char buf[64];
    const std::size_t got = source_->read(buf, std::min(sizeof buf, n - peeked_.size()));
    if (got == 0) break;
    peeked_.append(buf, got);
  }
  return std::string_view(peeked_).substr(0, n);
}

HeldFile StreamInput::keep_whole() {
  const int fd = unnamed_temporary("", "a copy of " + name_ + " to read it where it is");
  ByteSource& from = bytes();
  std::vector<char> buf(std::size_t{256} * 1024);
  for (std::size_t n; (n = from.read(buf.data(), buf.size())) > 0;) {
    for (std::size_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buf.data() + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        const int err = errno;
        ::close(fd);
        throw Failure{kExitIo, name_ + ": keeping a copy failed (" + std::strerror(err) + ")"};
      }
      done += static_cast<std::size_t>(w);
    }
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    const int err = errno;
    ::close(fd);
    throw Failure{kExitIo, name_ + ": cannot read its copy (" + std::strerror(err) + ")"};
  }
  return HeldFile::adopt(fd, name_);
}

StreamInput::~StreamInput() {
  if (owned_) ::close(fd_);
  if (copy_ >= 0) ::close(copy_);
}

ByteSource& StreamInput::from_start() {
  if (passes_++ == 0) {
    start_ = ::lseek(fd_, 0, SEEK_CUR);
    if (start_ < 0) {
      copy_ = unnamed_temporary("", "a copy of " + name_ + " to read it again");
      source_->copy_to(copy_);
    }
    return *source_;
  }
  const int from = copy_ >= 0 ? copy_ : fd_;
  if (::lseek(from, copy_ >= 0 ? 0 : start_, SEEK_SET) < 0) {
    throw Failure{kExitIo, name_ + ": cannot read it again (" + std::strerror(errno) + ")"};
  }
  source_ = std::make_unique<DescriptorSource>(from, name_);
  return *source_;
}

std::optional<std::int64_t> RepeatsOnDisk::seen(std::string_view question, std::size_t ordinal,
                                                std::int64_t line, std::int64_t column) {
  repeat_key(question, key_);
  spill_.add(key_, static_cast<std::uint32_t>(ordinal), static_cast<std::uint64_t>(line),
             static_cast<std::uint32_t>(column),
             reader_ != nullptr ? static_cast<std::uint64_t>(reader_->record()) : 0);
  return std::nullopt;
}

void RepeatsOnDisk::finish(const CsvReader& reader, bool strict, QuestionReport& report) {
  auto message = [&](const RepeatSpill::Entry& repeat, const RepeatSpill::Entry& first) {
    return reader.where_in(static_cast<std::int64_t>(repeat.note2),
                           static_cast<std::int64_t>(repeat.note), repeat.extra) +
           " (question): the same question as " +
           reader.refer(static_cast<std::int64_t>(first.note));
  };
  if (strict) {
    // Found once everything was read: they follow the errors listed in reading order.
    std::vector<std::pair<std::uint32_t, std::string>> found;
    std::size_t more = 0;
    spill_.finish([&](const RepeatSpill::Entry& repeat, const RepeatSpill::Entry& first) {
      found.emplace_back(repeat.ordinal, message(repeat, first) + " (an error with --strict)");
      std::sort(found.begin(), found.end());
      if (found.size() > kListedMessages) {
        found.pop_back();
        ++more;
      }
    });
    for (auto& f : found) add_listed(report.errors, report.errors_unlisted, std::move(f.second));
    report.errors_unlisted += more;
    return;
  }
  ListedMessages& warnings = report.warnings;
  spill_.finish([&](const RepeatSpill::Entry& repeat, const RepeatSpill::Entry& first) {
    const std::uint64_t key = warning_key(repeat.ordinal, WarningKind::Repeat);
    if (!warnings.would_list(key)) {
      warnings.count_unlisted();
      return;
    }
    warnings.add(key, message(repeat, first));
  });
}

StreamedCsv stream_question_csv(ByteSource& bytes, const std::string& name,
                                const CsvOptions& options, QuestionSink& sink,
                                RepeatsOnDisk* repeats) {
  // The first bytes tell a UTF-16 file, and a UTF-8 one said to be in another charset.
  HeadSource raw(bytes);
  raw.read_at_least(3);
  if (utf16(raw.head())) {
    return only_error(
        name +
        ": the file is in UTF-16 (it begins with a UTF-16 byte order mark), which is not read; "
        "save it as CSV in UTF-8, or in another charset and give --encoding");
  }
  std::unique_ptr<CharsetSource> converted;
  if (options.charset != Charset::Utf8) {
    if (raw.head().substr(0, 3) == "\xEF\xBB\xBF") {
      return only_error(name + ": the file begins with a UTF-8 byte order mark, so it is UTF-8, " +
                        "not " + std::string(charset_name(options.charset)) +
                        "; leave out --encoding");
    }
    converted = std::make_unique<CharsetSource>(raw, name, options.charset);
  }
  try {
    HeadSource text(converted ? static_cast<ByteSource&>(*converted) : raw);
    text.read_head();
    CsvOptions o = options;
    o.delimiter = options.delimiter != 0 ? options.delimiter : detect_delimiter(text.head());
    const HeaderHint hint{delimiter_in_header(text.head()), known_labels(text.head(), o.delimiter)};
    CsvReader records(text, o.delimiter, name);
    StreamedCsv out;
    out.delimiter = o.delimiter;
    if (repeats != nullptr) repeats->watch(records);
    RepeatsOnDisk* finding = o.report_repeats ? repeats : nullptr;
    out.report = read_questions(records, o, sink, finding, hint);
    if (finding != nullptr) finding->finish(records, o.strict, out.report);
    return out;
  } catch (const CharsetFault& f) {
    return only_error(f.text);
  }
}

Result<std::size_t> import_csv(const std::string& csv_path, std::string_view out_path,
                               const ImportOptions& options) {
  try {
    StreamInput input(csv_path);
    std::optional<Failure> cannot_write;
    std::unique_ptr<QuestionFileWriter> writer;
    try {
      writer = std::make_unique<QuestionFileWriter>(std::string(out_path),
                                                    WriteOptions{options.overwrite, options.lock});
    } catch (const Failure& f) {
      cannot_write = f;
    }
    NoSink nowhere;
    const StreamedCsv read =
        stream_question_csv(input.bytes(), input.name(), CsvOptions{},
                            writer ? static_cast<QuestionSink&>(*writer) : nowhere, nullptr);
    const QuestionReport& r = read.report;
    if (!r.errors.empty()) {
      std::string all;
      for (const std::string& e : r.errors) all += (all.empty() ? "" : "\n") + e;
      if (r.errors_unlisted > 0) {
        all += "\n" + csv_path + ": and " + std::to_string(r.errors_unlisted) + " more errors";
      }
      return Error{all};
    }
    if (cannot_write) throw *cannot_write;
    writer->commit();
    return r.questions;
  } catch (const Failure& f) {
    return Error{f.text};
  }
}

}  // namespace zt::tools
