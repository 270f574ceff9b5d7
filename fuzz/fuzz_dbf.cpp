// SPDX-License-Identifier: MIT
// Fuzz target for the table engine. The input is a file image, written to a file that every
// run reuses (a memory file where the kernel has them, else a temporary file).
//
// Rules checked:
// - opening never changes the file, read-only, read-write or with the question file's fields
//   required, and a table open for writing keeps others out while one open for reading lets
//   readers share it;
// - an accepted header is sound: fields named, typed and laid out end to end, and the file is
//   long enough for every record;
// - every field of every record reads exactly the bytes stored at its place in the image, in a
//   visit and after a go to any record; numeric fields read as numbers exactly when their text
//   is one; reads past the end of the file and of the fields are refused;
// - a replace and an append on the file (a copy of the input) are accepted or refused as the
//   field's type and width say, change only their own bytes (and the date of the last update),
//   and leave a file that opens again and reads back what was written.
//
// The last input bytes, which the engine reads as part of the file or not at all, also choose
// the record, the field and the values of the replace and the append.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "questions/dbf.h"
#include "questions/question_schema.h"

namespace {

using zt::dbf::Access;
using zt::dbf::Table;
using zt::fuzz::Choices;
using zt::fuzz::show;

// The file the image goes to.
class ImageFile {
 public:
  ImageFile() {
    fd_ = ::memfd_create("zt-fuzz-dbf", MFD_CLOEXEC);
    if (fd_ >= 0) {
      path_ = "/proc/self/fd/" + std::to_string(fd_);
      const int probe = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
      if (probe >= 0) {
        ::close(probe);
        return;
      }
      ::close(fd_);
    }
    // No memory files, or no /proc to reach them by name: a temporary file.
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zt-fuzz-dbf-XXXXXX";
    fd_ = ::mkstemp(tmpl.data());
    ZT_FUZZ_CHECK(fd_ >= 0, std::string("cannot make a temporary file: ") + std::strerror(errno));
    path_ = tmpl;
    temporary_ = true;
  }
  ~ImageFile() {
    if (temporary_) ::unlink(path_.c_str());
    ::close(fd_);
  }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const std::string& path() const { return path_; }

  void write(std::string_view bytes) {
    ZT_FUZZ_CHECK(::ftruncate(fd_, 0) == 0, std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      ZT_FUZZ_CHECK(n > 0, std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
  }

  std::string read() const {
    struct stat st {};
    ZT_FUZZ_CHECK(::fstat(fd_, &st) == 0, std::strerror(errno));
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      ZT_FUZZ_CHECK(n > 0, std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
    return bytes;
  }

 private:
  int fd_ = -1;
  std::string path_;
  bool temporary_ = false;
};

bool numeric_type(char type) {
  return type == 'N' || type == 'F';
}

// A stored numeric text: blanks, then an optional sign, digits with at most one decimal point
// and at least one digit; or blanks only.
bool numeric_text(std::string_view raw) {
  std::size_t i = raw.find_first_not_of(' ');
  if (i == std::string_view::npos) return true;
  if (raw[i] == '+' || raw[i] == '-') ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < raw.size(); ++i) {
    if (raw[i] >= '0' && raw[i] <= '9') {
      ++digits;
    } else if (raw[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits > 0;
}

std::string_view trim(std::string_view v) {
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

// The bytes a replace or append stores for `value`, or nothing when the engine must refuse it.
std::optional<std::string> encoded(const zt::dbf::Field& f, std::string_view value) {
  const auto width = static_cast<std::size_t>(f.width);
  if (numeric_type(f.type)) {
    const std::string_view v = trim(value);
    if (!numeric_text(v) || v.size() > width) return std::nullopt;
    return std::string(width - v.size(), ' ') + std::string(v);
  }
  if (value.size() > width) return std::nullopt;
  std::string out(value);
  out.resize(width, ' ');
  return out;
}

// Where field `f` of record `recno` sits in the file.
std::size_t place(const Table& t, std::uint32_t recno, const zt::dbf::Field& f) {
  return t.header_length() + static_cast<std::size_t>(recno - 1) * t.record_length() + f.offset;
}

void check_header(const Table& t, std::string_view image) {
  const auto& fields = t.fields();
  ZT_FUZZ_CHECK(!fields.empty(), "a table without fields was accepted");
  std::size_t offset = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    ZT_FUZZ_CHECK(!f.name.empty() && f.name.size() <= 10, "field name " + show(f.name));
    for (char ch : f.name) ZT_FUZZ_CHECK(ch > 0x20 && ch < 0x7F, "field name " + show(f.name));
    ZT_FUZZ_CHECK(std::string_view("CNFDLM").find(f.type) != std::string_view::npos,
                  "field " + f.name + " has type " + show(std::string(1, f.type)));
    ZT_FUZZ_CHECK(f.width >= 1 && f.width <= 255,
                  "field " + f.name + " width " + std::to_string(f.width));
    ZT_FUZZ_CHECK(f.offset == offset, "field " + f.name + " at offset " + std::to_string(f.offset) +
                                          " instead of " + std::to_string(offset));
    offset += static_cast<std::size_t>(f.width);
    ZT_FUZZ_CHECK(t.field_index(f.name) == i, "field " + f.name + " is not found by its name");
    std::string lower = f.name;
    for (char& ch : lower) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    ZT_FUZZ_CHECK(t.field_index(lower) == i, "field " + f.name + " is not found in lower case");
  }
  ZT_FUZZ_CHECK(t.record_length() == offset, "record length " + std::to_string(t.record_length()) +
                                                 " for fields ending at " + std::to_string(offset));
  // The descriptors and the 0x0D after them lie inside the header.
  ZT_FUZZ_CHECK(
      t.header_length() >= zt::dbf::kHeaderPrefix + zt::dbf::kDescriptorSize * fields.size() + 1 &&
          t.header_length() <= image.size(),
      "header length " + std::to_string(t.header_length()) + " for " +
          std::to_string(fields.size()) + " fields in a file of " + std::to_string(image.size()));
  const std::uint64_t need =
      t.header_length() + static_cast<std::uint64_t>(t.count()) * t.record_length();
  ZT_FUZZ_CHECK(need <= image.size(), std::to_string(t.count()) +
                                          " records accepted in a file of " +
                                          std::to_string(image.size()) + " bytes");
  ZT_FUZZ_CHECK(t.recno() == 1 && t.eof() == (t.count() == 0),
                "a freshly opened table is not at its start");
}

// The current record's fields against the bytes of `image`.
void check_record(const Table& t, std::string_view image) {
  const std::uint32_t r = t.recno();
  const auto& fields = t.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto& f = fields[i];
    const std::string_view stored = image.substr(place(t, r, f), static_cast<std::size_t>(f.width));
    const zt::Result<std::string_view> got = t.field_at(i);
    ZT_FUZZ_CHECK(got.ok() && *got == stored, "record " + std::to_string(r) + " field " + f.name +
                                                  " read " + (got.ok() ? show(*got) : got.error()) +
                                                  ", stored " + show(stored));
    const zt::Result<std::string_view> by_name = t.field(f.name);
    ZT_FUZZ_CHECK(by_name.ok() && *by_name == stored, "field " + f.name + " by name");
    const zt::Result<double> number = t.numeric_at(i);
    const zt::Result<double> number_by_name = t.numeric(f.name);
    ZT_FUZZ_CHECK(
        number_by_name.ok() == number.ok() && (!number.ok() || *number_by_name == *number),
        "numeric field " + f.name + " by name");
    ZT_FUZZ_CHECK(
        number.ok() == numeric_text(stored),
        "record " + std::to_string(r) + " field " + f.name + ": " + show(stored) +
            (number.ok() ? " read as a number" : " was refused as a number: " + number.error()));
    if (number.ok()) {
      const std::string text(trim(stored));
      const double expected = text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
      ZT_FUZZ_CHECK(*number == expected, show(stored) + " read as " + std::to_string(*number));
    }
  }
  ZT_FUZZ_CHECK(!t.field_at(fields.size()).ok(), "a field past the last one was read");
}

void check_reads(Table& t, std::string_view image, Choices& choose) {
  check_header(t, image);
  std::uint32_t expected = 1;
  const zt::Status visited = t.visit([&] {
    ZT_FUZZ_CHECK(t.recno() == expected && !t.eof(), "the visit is at record " +
                                                         std::to_string(t.recno()) +
                                                         " instead of " + std::to_string(expected));
    check_record(t, image);
    ++expected;
  });
  ZT_FUZZ_CHECK(visited.ok(), "the visit failed: " + visited.error());
  ZT_FUZZ_CHECK(expected == t.count() + 1 && t.eof() && t.recno() == t.count() + 1,
                "the visit saw " + std::to_string(expected - 1) + " of " +
                    std::to_string(t.count()) + " records");
  ZT_FUZZ_CHECK(!t.field_at(0).ok() && !t.numeric_at(0).ok(),
                "a field was read at the end of the file");
  ZT_FUZZ_CHECK(!t.skip().ok(), "a skip past the end of the file was accepted");

  ZT_FUZZ_CHECK(!t.go(0).ok() && !t.go(t.count() + 1).ok(),
                "a go to a record that does not exist was accepted");
  if (t.count() > 0) {
    // Backwards from a record picked by the input, so that the window has to move.
    const std::uint32_t n = 1 + static_cast<std::uint32_t>(choose.below(t.count()));
    for (std::uint32_t r = n; r >= 1 && r + 3 > n; --r) {
      const zt::Status s = t.go(r);
      ZT_FUZZ_CHECK(s.ok() && t.recno() == r && !t.eof(),
                    "go(" + std::to_string(r) + ") failed: " + s.error());
      check_record(t, image);
    }
  }
}

// A value to store, from the input: its own bytes, a number or a blank-padded copy of what a
// field holds now.
std::string make_value(Choices& choose, const Table& t, std::size_t index) {
  const auto& f = t.fields()[index];
  const std::size_t len = choose.byte() % (static_cast<std::size_t>(f.width) + 3);
  switch (choose.byte() % 3) {
    case 0: {
      const std::string_view rest = choose.rest();
      return std::string(rest.substr(0, len));
    }
    case 1: {
      std::string v;
      for (std::size_t i = 0; i < len; ++i) v += " -+.0123456789"[choose.byte() % 14];
      return v;
    }
    default: {
      const zt::Result<std::string_view> now = t.field_at(index);
      return std::string(choose.byte() % 3, ' ') +
             (now.ok() ? std::string(trim(*now)) : std::string("7")) +
             std::string(choose.byte() % 3, ' ');
    }
  }
}

// Bytes that may differ between `before` and `after`: the date of the last update and the
// ranges given.
void check_changes(std::string_view before, std::string_view after,
                   const std::vector<std::pair<std::size_t, std::size_t>>& allowed,
                   const std::string& what) {
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] == after[i] || (i >= 1 && i <= 3)) continue;
    bool ok = false;
    for (const auto& [from, to] : allowed) ok = ok || (i >= from && i < to);
    ZT_FUZZ_CHECK(ok, what + " changed byte " + std::to_string(i) + " from " +
                          show(before.substr(i, 1)) + " to " + show(after.substr(i, 1)));
  }
}

// Byte ranges [from, to) of the file.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// What a replace wrote and where; no bytes when there was none or it was refused.
struct Replaced {
  std::size_t at = 0;
  std::string bytes;
};

// A replace of a field of a record, both picked by the input, by number or by name (in the case
// the file has or in lower case): accepted or refused as the field's type and width say, and
// reading back what was stored. The bytes it wrote go into `allowed`.
Replaced check_replace(Table& t, Choices& choose, Ranges& allowed) {
  const auto r = static_cast<std::uint32_t>(1 + choose.below(t.count()));
  const std::size_t index = choose.below(t.fields().size());
  const auto& f = t.fields()[index];
  ZT_FUZZ_CHECK(t.go(r).ok(), "go(" + std::to_string(r) + ")");
  const std::string value = make_value(choose, t, index);
  const std::optional<std::string> bytes = encoded(f, value);
  std::string name = f.name;
  const std::uint8_t how = choose.byte();
  if (how & 2) {
    for (char& ch : name) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
  }
  const zt::Status s = (how & 1) ? t.replace({name, value}) : t.replace_at(index, value);
  const std::string what = "replacing field " + f.name + " (" + std::string(1, f.type) +
                           ", width " + std::to_string(f.width) + ") of record " +
                           std::to_string(r) + " with " + show(value);
  ZT_FUZZ_CHECK(s.ok() == bytes.has_value(),
                what + (s.ok() ? " was accepted" : " was refused: " + s.error()));
  if (!s.ok()) return Replaced{};
  const zt::Result<std::string_view> now = t.field_at(index);
  ZT_FUZZ_CHECK(now.ok() && *now == *bytes,
                what + " reads back " + (now.ok() ? show(*now) : now.error()));
  const std::size_t at = place(t, r, f);
  allowed.emplace_back(at, at + bytes->size());
  return Replaced{at, *bytes};
}

// The fields of the record that appending `values` makes; nothing when the append must be
// refused (more values than fields, or a value its field cannot hold).
std::optional<std::vector<std::string>> expected_record(const Table& t,
                                                        const std::vector<std::string>& values) {
  const std::size_t nfields = t.fields().size();
  const std::size_t nvalues = values.size();
  bool expect_ok = nvalues <= nfields;
  std::vector<std::string> expect_record;
  for (std::size_t i = 0; i < nfields && expect_ok; ++i) {
    const std::optional<std::string> bytes =
        encoded(t.fields()[i], i < nvalues ? values[i] : std::string());
    if (!bytes)
      expect_ok = false;
    else
      expect_record.push_back(*bytes);
  }
  if (!expect_ok) return std::nullopt;
  return expect_record;
}

// An append with up to two values more than there are fields, made from the input: accepted or
// refused as the fields say, and when accepted at the new record, reading back what was stored.
// The record count and the new record, at `end`, go into `allowed`. True when it was accepted.
bool check_append(Table& t, Choices& choose, std::size_t end, Ranges& allowed) {
  const std::size_t nfields = t.fields().size();
  const std::uint32_t count = t.count();
  std::vector<std::string> values;
  const std::size_t nvalues = choose.byte() % (nfields + 3);
  for (std::size_t i = 0; i < nvalues; ++i)
    values.push_back(make_value(choose, t, std::min(i, nfields - 1)));
  const std::optional<std::vector<std::string>> expect_record = expected_record(t, values);
  std::vector<std::string_view> views(values.begin(), values.end());
  const zt::Status appended = t.append(views);
  std::string what =
      "appending " + std::to_string(nvalues) + " values to " + std::to_string(nfields) + " fields";
  for (const std::string& v : values) what += " " + show(v);
  ZT_FUZZ_CHECK(appended.ok() == expect_record.has_value(),
                what + (appended.ok() ? " was accepted" : " was refused: " + appended.error()));
  if (!appended.ok()) return false;
  ZT_FUZZ_CHECK(t.count() == count + 1 && t.recno() == count + 1 && !t.eof(),
                what + ": not at the new record");
  for (std::size_t i = 0; i < nfields; ++i) {
    const zt::Result<std::string_view> now = t.field_at(i);
    ZT_FUZZ_CHECK(
        now.ok() && *now == (*expect_record)[i],
        what + ": field " + t.fields()[i].name + " reads " + (now.ok() ? show(*now) : now.error()));
  }
  allowed.emplace_back(4, 8);  // the record count
  allowed.emplace_back(end, end + t.record_length() + 1);
  return true;
}

// The file after a replace or an append that was accepted: only their bytes changed (and the
// date of the last update), the replace is there, and the appended record is marked live and
// followed by the end-of-file byte, or the size is as it was.
void check_written(std::string_view image, const std::string& after, const Ranges& allowed,
                   const Replaced& replaced, bool appended, std::size_t end, std::size_t rec_len) {
  check_changes(image, after, allowed, "the replace and append");
  if (!replaced.bytes.empty()) {
    ZT_FUZZ_CHECK(after.substr(replaced.at, replaced.bytes.size()) == replaced.bytes,
                  "the replace was not written");
  }
  if (appended) {
    ZT_FUZZ_CHECK(
        after.size() >= end + rec_len + 1 && after[end] == ' ' && after[end + rec_len] == '\x1a',
        "the appended record is not marked live and followed by the end-of-file byte");
  } else {
    ZT_FUZZ_CHECK(after.size() == image.size(), "a refused append changed the file's size");
  }
}

// What the engine wrote, it opens again, with `count` records and the header's shape as before,
// and it reads back what was written.
void check_reopened(const std::string& path, std::string_view after, std::uint32_t count,
                    std::size_t header_len, std::size_t rec_len) {
  zt::Result<Table> again = Table::open(path, {}, Access::ReadOnly);
  ZT_FUZZ_CHECK(again.ok(), "the table does not open after a replace and append: " + again.error());
  ZT_FUZZ_CHECK(again->count() == count && again->header_length() == header_len &&
                    again->record_length() == rec_len,
                "the header changed shape after a replace and append");
  Choices none("");
  check_reads(*again, after, none);
}

void check_replace_and_append(ImageFile& file, std::string_view image, Choices& choose) {
  zt::Result<Table> opened = Table::open(file.path(), {}, Access::ReadWrite);
  ZT_FUZZ_CHECK(opened.ok(), "a table opened once did not open again: " + opened.error());
  Table& t = *opened;
  const std::uint32_t count = t.count();
  const std::size_t header_len = t.header_length();
  const std::size_t rec_len = t.record_length();
  const std::size_t end = header_len + static_cast<std::size_t>(count) * rec_len;
  Ranges allowed;
  Replaced replaced;
  if (count > 0) replaced = check_replace(t, choose, allowed);
  const bool appended = check_append(t, choose, end, allowed);
  const zt::Status closed = t.close();
  ZT_FUZZ_CHECK(closed.ok(), "closing after the replace and append failed: " + closed.error());

  const std::string after = file.read();
  if (allowed.empty()) {
    ZT_FUZZ_CHECK(after == image, "a refused replace and append changed the file");
    return;
  }
  check_written(image, after, allowed, replaced, appended, end, rec_len);
  check_reopened(file.path(), after, count + (appended ? 1 : 0), header_len, rec_len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ImageFile file;
  const std::string_view image(reinterpret_cast<const char*>(data), size);
  // The choices come from the end of the input, last byte first.
  const std::string tail(image.rbegin(), image.rbegin() + static_cast<std::ptrdiff_t>(
                                                              std::min<std::size_t>(size, 64)));
  file.write(image);

  bool accepted = false;
  {
    Choices choose(tail);
    zt::Result<Table> t = Table::open(file.path(), {}, Access::ReadOnly);
    if (t.ok()) {
      accepted = true;
      zt::Result<Table> reader = Table::open(file.path(), {}, Access::ReadOnly);
      ZT_FUZZ_CHECK(reader.ok(), "a second reader was kept out: " + reader.error());
      zt::Result<Table> writer = Table::open(file.path(), {}, Access::ReadWrite);
      ZT_FUZZ_CHECK(!writer.ok(), "a writer got in beside a reader");
      check_reads(*t, image, choose);
      if (t->count() > 0) {
        ZT_FUZZ_CHECK(t->go(1).ok() && !t->replace_at(0, "").ok(),
                      "a table open for reading took a replace");
      }
      ZT_FUZZ_CHECK(!t->append({}).ok(), "a table open for reading took an append");
    }
  }
  {
    Choices choose(tail);
    zt::Result<Table> t = Table::open(file.path(), zt::question_requirements(), Access::ReadWrite);
    if (t.ok()) {
      ZT_FUZZ_CHECK(accepted, "a table refused for reading was accepted with required fields");
      zt::Result<Table> reader = Table::open(file.path(), {}, Access::ReadOnly);
      ZT_FUZZ_CHECK(!reader.ok(), "a reader got in beside a writer");
      for (const zt::dbf::Requirement& r : zt::question_requirements()) {
        const auto i = t->field_index(r.name);
        ZT_FUZZ_CHECK(i.has_value(), "required field " + std::string(r.name) + " is missing");
        const auto& f = t->fields()[*i];
        ZT_FUZZ_CHECK((f.type == r.type || (r.type == 'N' && f.type == 'F')) &&
                          (r.width == 0 || f.width == r.width),
                      "required field " + f.name + " does not have the type and width asked for");
      }
      check_reads(*t, image, choose);
      const zt::Status closed = t->close();
      ZT_FUZZ_CHECK(closed.ok(), "closing a table that was only read failed: " + closed.error());
    }
  }
  ZT_FUZZ_CHECK(file.read() == image, "opening and reading the table changed the file");

  if (accepted) {
    Choices choose(tail);
    check_replace_and_append(file, image, choose);
  }
  return 0;
}
