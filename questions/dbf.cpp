// SPDX-License-Identifier: MIT
// The dBASE III table engine.
#include "questions/dbf.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "text/visible.h"

namespace zt::dbf {
namespace {

// How much of the file one read brings in: large enough that walking every record costs about
// what a plain sequential read costs, small enough to keep memory flat.
constexpr std::size_t kWindowBytes = std::size_t{256} * 1024;

std::string errno_text(int err) {
  return std::strerror(err);
}

std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(char* p, std::size_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

std::string type_name(char type) {
  switch (type) {
    case 'C':
      return "character";
    case 'N':
      return "numeric";
    case 'F':
      return "float";
    case 'D':
      return "date";
    case 'L':
      return "logical";
    case 'M':
      return "memo";
    default:
      return std::string("'") + type + "'";
  }
}

// Reads exactly `size` bytes at `offset`; returns how many it got before the end of the file.
Result<std::size_t> pread_full(int fd, char* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{errno_text(errno)};
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status pwrite_full(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{errno_text(errno)};
    }
    if (n == 0) return Error{"nothing was written"};
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Writes `bytes` and the end-of-file mark after them at `offset`, in one call when it can.
Status pwrite_with_mark(int fd, std::string_view bytes, std::uint64_t offset) {
  static const char kMark = 0x1A;
#ifdef __EMSCRIPTEN__
  // The browser's file system has no vectored writes: two writes.
  if (Status s = pwrite_full(fd, bytes.data(), bytes.size(), offset); !s) return s;
  return pwrite_full(fd, &kMark, 1, offset + bytes.size());
#else
  std::size_t done = 0;
  while (done < bytes.size()) {
    iovec parts[2] = {{const_cast<char*>(bytes.data() + done), bytes.size() - done},
                      {const_cast<char*>(&kMark), 1}};
    const ssize_t n = ::pwritev(fd, parts, 2, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{errno_text(errno)};
    }
    if (n == 0) return Error{"nothing was written"};
    done += static_cast<std::size_t>(n);
  }
  if (done > bytes.size()) return {};
  return pwrite_full(fd, &kMark, 1, offset + bytes.size());
#endif
}

// Opens a regular file without ever blocking on a device or a pipe.
Result<int> open_regular(const std::string& path, int flags, mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) return Error{errno_text(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"it is not a regular file"};
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// A duplicate of a descriptor the caller holds, checked to be a regular file.
Result<int> duplicate_regular(int held) {
  const int fd = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Error{errno_text(errno)};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{"it is not a regular file"};
  }
  return fd;
}

// Takes the lock without waiting; false when another open file holds it.
Result<bool> lock(int fd, Access access) {
  const int op = (access == Access::ReadWrite ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd, op) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return Error{errno_text(errno)};
  }
  return true;
}

bool valid_name_char(char c) {
  return c > 0x20 && c < 0x7F;
}

// What the fixed part of a header, its first 32 bytes, says about the table.
struct Prefix {
  std::uint32_t count = 0;
  std::size_t header_length = 0;
  std::size_t record_length = 0;
};

// Checks the fixed part of a header: a dBASE III version byte, a valid record count, and a
// header length that has room for the descriptors' terminator and lies within the file.
Result<Prefix> check_prefix(std::string_view head, std::uint64_t file_size) {
  auto refuse = [](std::string why) { return Error{std::move(why)}; };
  const auto* h = reinterpret_cast<const unsigned char*>(head.data());
  if (head.size() < kHeaderPrefix) {
    return refuse("not a dBASE III table: the file has " + std::to_string(head.size()) +
                  " bytes, fewer than the 32 of a table header");
  }

  const std::uint8_t version = h[0];
  if (version != kVersion && version != kVersionWithMemo) {
    return refuse("not a dBASE III table (version byte " + hex_byte(version) +
                  ", expected 0x03 or 0x83)");
  }

  const Prefix p{get32(h + 4), get16(h + 8), get16(h + 10)};
  if (p.count & 0x80000000u) {
    return refuse("the record count " + std::to_string(p.count) + " is not valid (top bit set)");
  }
  if (p.header_length < kHeaderPrefix + 1) {
    return refuse("the header length " + std::to_string(p.header_length) +
                  " is too short for a header that ends its field descriptors with 0x0D");
  }
  if (p.header_length > file_size) {
    return refuse("the header length " + std::to_string(p.header_length) +
                  " runs past the end of the " + std::to_string(file_size) + "-byte file");
  }
  if (head.size() < p.header_length) return refuse("the file ended while its header was read");
  return p;
}

// Reads the field descriptor at `d`: a printable name not used by an earlier field, a known
// type and a width. `offset` is where the field would begin in the record.
Result<Field> read_descriptor(const unsigned char* d, const std::vector<Field>& earlier,
                              std::size_t offset) {
  auto refuse = [](std::string why) { return Error{std::move(why)}; };
  const std::size_t number = earlier.size() + 1;
  std::size_t name_len = 0;
  while (name_len < 11 && d[name_len] != 0) ++name_len;
  std::string name(reinterpret_cast<const char*>(d), name_len);
  if (name.empty() || name_len > 10) {
    return refuse("field " + std::to_string(number) + " has no valid name");
  }
  if (!std::all_of(name.begin(), name.end(), valid_name_char)) {
    return refuse("field " + std::to_string(number) +
                  " has a name with a character that is not printable ASCII");
  }
  for (const Field& f : earlier) {
    if (iequal(f.name, name)) return refuse("the field name " + name + " appears twice");
  }
  const char type = static_cast<char>(d[11]);
  if (std::string_view("CNFDLM").find(type) == std::string_view::npos) {
    return refuse("field " + name + " has the unknown type " + hex_byte(d[11]));
  }
  const int width = d[16];
  const int decimals = d[17];
  if (width == 0) return refuse("field " + name + " has width 0");
  return Field{std::move(name), type, width, decimals, offset};
}

// Reads the field descriptors of a header up to the 0x0D that ends them, which must come
// before the end of the header; a table has at least one field.
Result<std::vector<Field>> read_descriptors(std::string_view header) {
  std::vector<Field> fields;
  std::size_t pos = kHeaderPrefix;
  bool terminated = false;
  std::size_t offset = 1;
  while (pos < header.size()) {
    if (static_cast<unsigned char>(header[pos]) == 0x0D) {
      terminated = true;
      break;
    }
    if (pos + kDescriptorSize > header.size()) break;
    const auto* d = reinterpret_cast<const unsigned char*>(header.data() + pos);
    Result<Field> f = read_descriptor(d, fields, offset);
    if (!f) return Error{f.error()};
    offset += static_cast<std::size_t>(f->width);
    fields.push_back(std::move(*f));
    pos += kDescriptorSize;
  }
  if (!terminated) {
    return Error{"the field descriptors do not end with 0x0D within the " +
                 std::to_string(header.size()) + "-byte header"};
  }
  if (fields.empty()) return Error{"the table has no fields"};
  return fields;
}

// Checks the header's record length against its fields, and the file's size against the
// records the header counts.
Status check_lengths(const Prefix& p, const std::vector<Field>& fields, std::uint64_t file_size) {
  const std::size_t widths = fields.back().offset + static_cast<std::size_t>(fields.back().width);
  if (p.record_length != widths) {
    return Error{"the record length " + std::to_string(p.record_length) +
                 " is not the sum of the field widths plus one (" + std::to_string(widths) + ")"};
  }
  const std::uint64_t need = static_cast<std::uint64_t>(p.header_length) +
                             static_cast<std::uint64_t>(p.count) * p.record_length;
  if (file_size < need) {
    return Error{"the file is shorter than its header says: " + std::to_string(p.count) +
                 " records of " + std::to_string(p.record_length) + " bytes after a " +
                 std::to_string(p.header_length) + "-byte header need " + std::to_string(need) +
                 " bytes, the file has " + std::to_string(file_size)};
  }
  return {};
}

// A requirement problem in the words open() refuses a table with.
std::string requirement_text(const RequirementProblem& p) {
  const Requirement& r = p.requirement;
  switch (p.kind) {
    case RequirementProblem::Kind::Missing:
      return "the table has no field " + std::string(r.name);
    case RequirementProblem::Kind::WrongType:
      return "field " + p.field->name + " is " + type_name(p.field->type) + ", expected " +
             type_name(r.type);
    case RequirementProblem::Kind::WrongWidth:
      return "field " + p.field->name + " is " + std::to_string(p.field->width) +
             " wide, expected exactly " + std::to_string(r.width);
  }
  return {};
}

// Opens the file, or duplicates the descriptor the caller holds, for `access`.
Result<int> open_table_file(const std::string& path, Access access, const OpenOptions& options) {
  const int flags = access == Access::ReadWrite ? O_RDWR : O_RDONLY;
  Result<int> fd =
      options.held_fd >= 0 ? duplicate_regular(options.held_fd) : open_regular(path, flags);
  if (!fd) {
    return Error{std::string("cannot open it for ") +
                 (access == Access::ReadWrite ? "reading and writing" : "reading") + " (" +
                 fd.error() + ")"};
  }
  return fd;
}

// Takes the table's lock without waiting.
Status lock_table(int fd, Access access) {
  Result<bool> locked = lock(fd, access);
  if (!locked) return Error{"cannot lock it (" + locked.error() + ")"};
  if (!*locked) return Error{"the file is in use by another program"};
  return {};
}

// An open file and its size.
struct OpenFile {
  int fd;
  std::uint64_t size;
};

// The file's first bytes: the fixed part of the header, then the rest of the header only as far
// as the file has it.
Result<std::string> read_head(const OpenFile& file) {
  const int fd = file.fd;
  const std::uint64_t file_size = file.size;
  std::string head(kHeaderPrefix, '\0');
  Result<std::size_t> got = pread_full(fd, head.data(), head.size(), 0);
  if (!got) return Error{"cannot read it (" + got.error() + ")"};
  head.resize(*got);
  if (head.size() < kHeaderPrefix) return head;
  const std::size_t header_len = get16(reinterpret_cast<const unsigned char*>(head.data()) + 8);
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(header_len, file_size));
  if (want <= kHeaderPrefix) return head;
  head.resize(want);
  got = pread_full(fd, head.data() + kHeaderPrefix, want - kHeaderPrefix, kHeaderPrefix);
  if (!got) return Error{"cannot read its header (" + got.error() + ")"};
  head.resize(kHeaderPrefix + *got);
  return head;
}

// The field a FieldSpec creates at `offset` of the record (its name in upper case), checked
// against the rules of dBASE III and the fields before it.
Result<Field> created_field(const FieldSpec& s, const std::vector<Field>& earlier,
                            std::size_t offset) {
  auto refuse = [](std::string why) { return Error{std::move(why)}; };
  std::string name = s.name;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const bool name_ok = !name.empty() && name.size() <= 10 && name[0] >= 'A' && name[0] <= 'Z' &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                         return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                       });
  if (!name_ok) {
    return refuse("\"" + s.name +
                  "\" is not a field name (1 to 10 letters, digits or _, starting with a letter)");
  }
  for (const Field& f : earlier) {
    if (f.name == name) return refuse("the field name " + name + " appears twice");
  }
  bool width_ok = false;
  switch (s.type) {
    case 'C':
      width_ok = s.width >= 1 && s.width <= 254 && s.decimals == 0;
      break;
    case 'N':
      width_ok = s.width >= 1 && s.width <= 19 && s.decimals >= 0 &&
                 (s.decimals == 0 || s.decimals <= s.width - 2);
      break;
    case 'D':
      width_ok = s.width == 8 && s.decimals == 0;
      break;
    case 'L':
      width_ok = s.width == 1 && s.decimals == 0;
      break;
    default:
      return refuse("field " + name + ": type " + type_name(s.type) + " cannot be created");
  }
  if (!width_ok) {
    return refuse("field " + name + ": width " + std::to_string(s.width) + " and " +
                  std::to_string(s.decimals) + " decimals do not suit a " + type_name(s.type) +
                  " field");
  }
  return Field{std::move(name), s.type, s.width, s.decimals, offset};
}

// The header of a new table with these fields and no records, dated today and marked as code
// page 437, followed by the end-of-file marker.
std::string new_header(const std::vector<Field>& fields, std::size_t record_length) {
  const std::size_t header_len = kHeaderPrefix + kDescriptorSize * fields.size() + 1;
  std::string header(header_len + 1, '\0');
  header[0] = static_cast<char>(kVersion);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  header[1] = static_cast<char>(std::clamp(tm.tm_year, 0, 255));
  header[2] = static_cast<char>(tm.tm_mon + 1);
  header[3] = static_cast<char>(tm.tm_mday);
  put32(&header[4], 0);
  put16(&header[8], header_len);
  put16(&header[10], record_length);
  header[29] = static_cast<char>(kCodePage437);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    char* d = &header[kHeaderPrefix + kDescriptorSize * i];
    // The name's NUL padding is already there: the header starts all zero.
    std::copy(fields[i].name.begin(), fields[i].name.end(), d);
    d[11] = fields[i].type;
    d[16] = static_cast<char>(fields[i].width);
    d[17] = static_cast<char>(fields[i].decimals);
  }
  header[header_len - 1] = 0x0D;
  header[header_len] = 0x1A;  // end-of-file marker after the (still empty) records
  return header;
}

// The C locale, for numbers: a numeric field's decimal point is '.' in every locale. Null when
// it cannot be made (no memory), and then the program's locale is used, which is the C locale
// unless something set another.
locale_t c_locale() {
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

std::optional<double> parse_numeric(std::string_view raw) {
  std::size_t i = 0;
  while (i < raw.size() && raw[i] == ' ') ++i;
  if (i == raw.size()) return 0.0;
  const std::string_view text = raw.substr(i);
  std::size_t j = 0;
  if (text[j] == '-' || text[j] == '+') ++j;
  std::size_t digits = 0;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++digits;
  if (j < text.size() && text[j] == '.') {
    ++j;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j, ++digits;
  }
  if (digits == 0 || j != text.size()) return std::nullopt;
  // strtod in the C locale, whatever the program's, takes exactly the digits checked above
  // (".5" and "5." as well), correctly rounded; a result too large, or too small to be anything
  // but zero, is no number.
  const std::string number(text);
  char* end = nullptr;
  errno = 0;
  const locale_t c = c_locale();
  const double value = c ? ::strtod_l(number.c_str(), &end, c) : std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size()) return std::nullopt;
  if (errno == ERANGE && (value == 0 || std::isinf(value))) return std::nullopt;
  return value;
}

std::vector<RequirementProblem> requirement_problems(std::span<const Field> fields,
                                                     std::span<const Requirement> required) {
  std::vector<RequirementProblem> problems;
  for (const Requirement& r : required) {
    const auto it = std::find_if(fields.begin(), fields.end(),
                                 [&](const Field& f) { return iequal(f.name, r.name); });
    if (it == fields.end()) {
      problems.push_back({RequirementProblem::Kind::Missing, r, nullptr});
      continue;
    }
    const Field& f = *it;
    const bool numeric_ok = r.type == 'N' && (f.type == 'N' || f.type == 'F');
    if (f.type != r.type && !numeric_ok) {
      problems.push_back({RequirementProblem::Kind::WrongType, r, &f});
    }
    if (r.width > 0 && f.width != r.width) {
      problems.push_back({RequirementProblem::Kind::WrongWidth, r, &f});
    }
  }
  return problems;
}

Result<HeaderLayout> check_header(std::string_view head, std::uint64_t file_size,
                                  std::span<const Requirement> required) {
  Result<Prefix> prefix = check_prefix(head, file_size);
  if (!prefix) return Error{prefix.error()};
  Result<std::vector<Field>> fields = read_descriptors(head.substr(0, prefix->header_length));
  if (!fields) return Error{fields.error()};
  if (Status s = check_lengths(*prefix, *fields, file_size); !s) return Error{s.error()};
  const std::vector<RequirementProblem> problems = requirement_problems(*fields, required);
  if (!problems.empty()) return Error{requirement_text(problems.front())};

  HeaderLayout layout;
  layout.fields = std::move(*fields);
  layout.header_length = prefix->header_length;
  layout.record_length = prefix->record_length;
  layout.count = prefix->count;
  return layout;
}

Result<Table> Table::open(const std::string& path, std::span<const Requirement> required,
                          Access access, const OpenOptions& options) {
  auto refuse = [&](const std::string& why) { return Error{path + ": " + why}; };
  const bool held = options.held_fd >= 0;
  if ((held || options.read_as_version) && access != Access::ReadOnly) {
    return refuse(
        "a table read with another version byte or through a held descriptor can be "
        "opened for reading only");
  }

  Result<int> fd = open_table_file(path, access, options);
  if (!fd) return refuse(fd.error());
  Table t;
  t.fd_ = *fd;
  t.path_ = path;
  t.access_ = access;

  if (!held) {
    if (Status s = lock_table(t.fd_, access); !s) return refuse(s.error());
  }

  struct stat st {};
  if (::fstat(t.fd_, &st) != 0) return refuse("cannot read its size (" + errno_text(errno) + ")");
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  Result<std::string> head = read_head({t.fd_, file_size});
  if (!head) return refuse(head.error());

  // Read as a table of this version; the file keeps its own byte.
  if (options.read_as_version && !head->empty() &&
      static_cast<std::uint8_t>((*head)[0]) == *options.read_as_version) {
    (*head)[0] = static_cast<char>(kVersion);
  }
  Result<HeaderLayout> layout = check_header(*head, file_size, required);
  if (!layout) return refuse(layout.error());
  t.fields_ = std::move(layout->fields);
  t.header_len_ = layout->header_length;
  t.rec_len_ = layout->record_length;
  t.count_ = layout->count;
  t.size_ = file_size;
  t.recno_ = 1;
  t.eof_ = t.count_ == 0;
  return t;
}

Result<Table> Table::create(const std::string& path, std::span<const FieldSpec> specs) {
  auto refuse = [&](const std::string& why) { return Error{path + ": " + why}; };
  if (specs.empty()) return refuse("a table needs at least one field");
  if (specs.size() > 128) return refuse("a dBASE III table has at most 128 fields");

  std::vector<Field> fields;
  std::size_t offset = 1;
  for (const FieldSpec& s : specs) {
    Result<Field> f = created_field(s, fields, offset);
    if (!f) return refuse(f.error());
    offset += static_cast<std::size_t>(f->width);
    fields.push_back(std::move(*f));
  }
  if (offset > 0xFFFF) return refuse("the record would be longer than 65535 bytes");
  const std::string header = new_header(fields, offset);

  Result<int> fd = open_regular(path, O_RDWR | O_CREAT | O_EXCL, 0644);
  if (!fd) return refuse("cannot create it (" + fd.error() + ")");
  Table t;
  t.fd_ = *fd;
  t.path_ = path;
  t.access_ = Access::ReadWrite;
  auto undo = [&](const std::string& why) {
    ::close(t.fd_);
    t.fd_ = -1;
    ::unlink(path.c_str());
    return refuse(why);
  };
  Result<bool> locked = lock(t.fd_, Access::ReadWrite);
  if (!locked || !*locked) return undo("cannot lock the new file");
  if (Status s = pwrite_full(t.fd_, header.data(), header.size(), 0); !s) {
    return undo("writing the header failed (" + s.error() + ")");
  }
  t.fields_ = std::move(fields);
  t.header_len_ = header.size() - 1;  // the end-of-file marker follows the header
  t.rec_len_ = offset;
  t.count_ = 0;
  t.size_ = header.size();
  t.recno_ = 1;
  t.eof_ = true;
  t.changed_ = false;
  return t;
}

Table::Table(Table&& o) noexcept {
  *this = std::move(o);
}

Table& Table::operator=(Table&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) (void)close();
    fd_ = std::exchange(o.fd_, -1);
    path_ = std::move(o.path_);
    access_ = o.access_;
    fields_ = std::move(o.fields_);
    header_len_ = o.header_len_;
    rec_len_ = o.rec_len_;
    count_ = o.count_;
    size_ = o.size_;
    recno_ = o.recno_;
    eof_ = o.eof_;
    changed_ = o.changed_;
    // The moved buffer keeps its storage, so the current-record pointer stays valid.
    window_ = std::move(o.window_);
    win_first_ = std::exchange(o.win_first_, 0);
    win_count_ = std::exchange(o.win_count_, 0);
    cur_ = std::exchange(o.cur_, nullptr);
  }
  return *this;
}

Table::~Table() {
  if (fd_ >= 0) (void)close();
}

Error Table::fail(std::string_view what) const {
  return Error{path_ + ": " + std::string(what)};
}

Error Table::no_record() const {
  if (fd_ < 0) return fail("the table is closed");
  return fail("there is no current record (end of file)");
}

Error Table::bad_index(std::size_t index) const {
  return fail("there is no field number " + std::to_string(index + 1));
}

Status Table::load(std::uint32_t first) {
  if (fd_ < 0) return fail("the table is closed");
  const std::size_t per_window = std::max<std::size_t>(1, kWindowBytes / rec_len_);
  const std::uint32_t n =
      static_cast<std::uint32_t>(std::min<std::size_t>(per_window, count_ - first + 1));
  const std::size_t bytes = static_cast<std::size_t>(n) * rec_len_;
  if (window_.size() < bytes) window_.resize(bytes);
  cur_ = nullptr;
  win_count_ = 0;
  const std::uint64_t at = header_len_ + static_cast<std::uint64_t>(first - 1) * rec_len_;
  Result<std::size_t> got = pread_full(fd_, window_.data(), bytes, at);
  if (!got)
    return fail("reading record " + std::to_string(first) + " failed (" + got.error() + ")");
  if (*got < bytes) {
    return fail("the file ends early, inside record " + std::to_string(first + *got / rec_len_) +
                " (was it cut short while open?)");
  }
  win_first_ = first;
  win_count_ = n;
  return {};
}

Status Table::go(std::uint32_t n) {
  if (fd_ < 0) return fail("the table is closed");
  if (n < 1 || n > count_) {
    return fail("there is no record " + std::to_string(n) + " (the table has " +
                std::to_string(count_) + ")");
  }
  if (n < win_first_ || n >= win_first_ + win_count_) {
    if (Status s = load(n); !s) return s;
  }
  recno_ = n;
  eof_ = false;
  cur_ = window_.data() + static_cast<std::size_t>(n - win_first_) * rec_len_;
  return {};
}

Status Table::go_top() {
  if (fd_ < 0) return fail("the table is closed");
  if (count_ == 0) {
    recno_ = 1;
    eof_ = true;
    cur_ = nullptr;
    return {};
  }
  return go(1);
}

Status Table::skip_slow() {
  if (fd_ < 0) return fail("the table is closed");
  if (eof_) return fail("cannot skip past the end of the file");
  if (recno_ >= count_) {
    recno_ = count_ + 1;
    eof_ = true;
    cur_ = nullptr;
    return {};
  }
  return go(recno_ + 1);
}

std::optional<std::size_t> Table::field_index(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (iequal(fields_[i].name, name)) return i;
  }
  return std::nullopt;
}

Result<std::string_view> Table::field(std::string_view name) const {
  const auto idx = field_index(name);
  if (!idx) return fail("there is no field " + std::string(name));
  return field_at(*idx);
}

Result<double> Table::numeric(std::string_view name) const {
  const auto idx = field_index(name);
  if (!idx) return fail("there is no field " + std::string(name));
  return numeric_at(*idx);
}

Result<double> Table::numeric_at(std::size_t index) const {
  Result<std::string_view> raw = field_at(index);
  if (!raw) return Error{raw.error()};
  const std::optional<double> v = parse_numeric(*raw);
  if (!v) {
    return fail("record " + std::to_string(recno_) + ", field " + fields_[index].name + ": \"" +
                std::string(*raw) + "\" is not a number");
  }
  return *v;
}

Result<std::string> Table::encode(const Field& f, std::string_view value) const {
  const auto width = static_cast<std::size_t>(f.width);
  if (f.type == 'N' || f.type == 'F') {
    std::string_view v = value;
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (!v.empty() && !parse_numeric(v)) {
      return fail("\"" + std::string(value) + "\" is not a number for field " + f.name);
    }
    if (v.size() > width) {
      return fail("the number " + std::string(v) + " is wider than field " + f.name + " (" +
                  std::to_string(width) + ")");
    }
    return std::string(width - v.size(), ' ') + std::string(v);
  }
  if (value.size() > width) {
    return fail("the value for field " + f.name + " has " + std::to_string(value.size()) +
                " characters, more than its width " + std::to_string(width));
  }
  std::string out(value);
  out.resize(width, ' ');
  return out;
}

Status Table::check_size(std::string_view what) const {
  // The end of the file through lseek: fstat between writes costs more than the write itself
  // on a file with dirty pages (about 1 us against 0.6 us on ext4), lseek next to nothing. The
  // table reads and writes with pread and pwrite only, so the descriptor's offset is free.
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) {
    return fail("cannot read its size, so " + std::string(what) + " was not written (" +
                errno_text(errno) + ")");
  }
  const auto now = static_cast<std::uint64_t>(end);
  if (now != size_) {
    return fail("the file is now " + std::to_string(now) + " bytes, it had " +
                std::to_string(size_) +
                " when it was opened: another program changed it while it was open, so " +
                std::string(what) + " was not written");
  }
  return {};
}

Status Table::write_at(std::string_view what, std::uint64_t offset, std::string_view bytes) {
  // A file that another program cut short would be extended by the write (with NUL bytes up to
  // the offset), and one it rewrote may no longer be this table: neither is written.
  if (Status s = check_size(what); !s) return s;
  if (Status s = pwrite_full(fd_, bytes.data(), bytes.size(), offset); !s) {
    // An append that failed part-way may have lengthened the file: that part is our own.
    struct stat st {};
    if (offset + bytes.size() > size_ && ::fstat(fd_, &st) == 0) {
      size_ = std::max<std::uint64_t>(size_, static_cast<std::uint64_t>(st.st_size));
    }
    return fail("writing " + std::string(what) + " failed (" + s.error() + ")");
  }
  size_ = std::max<std::uint64_t>(size_, offset + bytes.size());
  changed_ = true;
  return {};
}

Status Table::replace(const FieldValue& field) {
  const auto idx = field_index(field.name);
  if (!idx) return fail("there is no field " + std::string(field.name));
  return replace_at(*idx, field.value);
}

Status Table::replace_at(std::size_t index, std::string_view value) {
  if (cur_ == nullptr || eof_) return no_record();
  if (index >= fields_.size()) return bad_index(index);
  if (access_ != Access::ReadWrite) return fail("the table is open for reading only");
  const Field& f = fields_[index];
  Result<std::string> bytes = encode(f, value);
  if (!bytes) return Error{bytes.error()};
  const std::uint64_t at =
      header_len_ + static_cast<std::uint64_t>(recno_ - 1) * rec_len_ + f.offset;
  if (Status s = write_at("record " + std::to_string(recno_), at, *bytes); !s) return s;
  // The window holds the record too: keep it the same as the file.
  std::memcpy(cur_ + f.offset, bytes->data(), bytes->size());
  return {};
}

Status Table::fill(std::size_t index, std::string_view value,
                   const std::function<void(std::uint32_t)>& after_window) {
  if (fd_ < 0) return fail("the table is closed");
  if (index >= fields_.size()) return bad_index(index);
  if (access_ != Access::ReadWrite) return fail("the table is open for reading only");
  Result<std::string> bytes = encode(fields_[index], value);
  if (!bytes) return Error{bytes.error()};
  // No record is current while the windows go by; the end of file once they all have.
  eof_ = true;
  cur_ = nullptr;
  recno_ = count_ + 1;
  for (std::uint32_t first = 1; first <= count_;) {
    if (Status s = load(first); !s) return s;
    if (Status s = fill_window(fields_[index], *bytes); !s) return s;
    first += win_count_;
    if (after_window) after_window(first - 1);
  }
  return {};
}

Status Table::fill_window(const Field& f, std::string_view bytes) {
  // The changed part of the window: from the first field that held another value to the end of
  // the last one. Between them the window holds the file's bytes as just read.
  std::size_t lo = window_.size();
  std::size_t hi = 0;
  for (std::size_t at = f.offset; at < static_cast<std::size_t>(win_count_) * rec_len_;
       at += rec_len_) {
    char* p = window_.data() + at;
    if (std::memcmp(p, bytes.data(), bytes.size()) == 0) continue;
    std::memcpy(p, bytes.data(), bytes.size());
    lo = std::min(lo, at);
    hi = at + bytes.size();
  }
  if (hi == 0) return {};
  const std::uint64_t start = header_len_ + static_cast<std::uint64_t>(win_first_ - 1) * rec_len_;
  const std::uint32_t last = win_first_ + win_count_ - 1;
  const std::string what = "records " + std::to_string(win_first_) + " to " + std::to_string(last);
  if (Status s = write_at(what, start + lo, std::string_view(window_.data() + lo, hi - lo)); !s) {
    // The window may no longer be what the file holds: it is read again when next needed.
    win_count_ = 0;
    return s;
  }
  return {};
}

Status Table::append(const std::vector<std::string_view>& values) {
  if (fd_ < 0) return fail("the table is closed");
  if (access_ != Access::ReadWrite) return fail("the table is open for reading only");
  if (values.size() > fields_.size()) {
    return fail(std::to_string(values.size()) + " values for a table of " +
                std::to_string(fields_.size()) + " fields");
  }
  if (count_ >= 0x7FFFFFFFu) return fail("the table is full");
  std::string record(rec_len_ + 1, ' ');
  for (std::size_t i = 0; i < values.size(); ++i) {
    Result<std::string> bytes = encode(fields_[i], values[i]);
    if (!bytes) return Error{bytes.error()};
    std::memcpy(&record[fields_[i].offset], bytes->data(), bytes->size());
  }
  record[rec_len_] = 0x1A;
  const std::uint32_t n = count_ + 1;
  const std::uint64_t at = header_len_ + static_cast<std::uint64_t>(count_) * rec_len_;
  // The record first, then the count that makes it part of the table: a failure in between
  // leaves the table as it was.
  if (Status s = write_at("record " + std::to_string(n), at, record); !s) return s;
  char cnt[4];
  put32(cnt, n);
  if (Status s = write_at("the record count", 4, std::string_view(cnt, 4)); !s) return s;
  count_ = n;
  return go(n);
}

namespace {

// Puts `v` into field `f` of `record` (all blanks) as Table::encode() stores it, where that is
// the value itself: a text that fits, padded with the blanks; a whole number of plain digits
// that fits, right-justified. False, having written nothing, for any other value.
bool put_as_it_is(char* record, const Field& f, std::string_view v) {
  const auto width = static_cast<std::size_t>(f.width);
  if (v.size() > width) return false;
  if (f.type != 'N' && f.type != 'F') {
    if (!v.empty()) std::memcpy(record + f.offset, v.data(), v.size());
    return true;
  }
  if (f.type != 'N' || v.empty()) return false;
  for (const char c : v) {
    if (c < '0' || c > '9') return false;
  }
  std::memcpy(record + f.offset + (width - v.size()), v.data(), v.size());
  return true;
}

}  // namespace

Status Table::encode_record(std::span<const std::string_view> values, std::string& records) const {
  if (values.size() > fields_.size()) {
    return fail(std::to_string(values.size()) + " values for a table of " +
                std::to_string(fields_.size()) + " fields");
  }
  const std::size_t start = records.size();
  records.append(rec_len_, ' ');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (put_as_it_is(records.data() + start, fields_[i], values[i])) continue;
    if (Status s = encode_into(records, start, fields_[i], values[i]); !s) return s;
  }
  return {};
}

Status Table::encode_record(std::span<const std::string_view> values,
                            std::span<const std::size_t> fields, std::string& records) const {
  if (values.size() != fields.size()) {
    return fail(std::to_string(values.size()) + " values for " + std::to_string(fields.size()) +
                " fields");
  }
  for (const std::size_t f : fields) {
    if (f >= fields_.size()) return fail("no field " + std::to_string(f + 1) + " in the table");
  }
  const std::size_t start = records.size();
  records.append(rec_len_, ' ');
  for (std::size_t k = 0; k < values.size(); ++k) {
    const Field& f = fields_[fields[k]];
    if (put_as_it_is(records.data() + start, f, values[k])) continue;
    if (Status s = encode_into(records, start, f, values[k]); !s) return s;
  }
  return {};
}

Status Table::encode_into(std::string& records, std::size_t start, const Field& f,
                          std::string_view v) const {
  Result<std::string> bytes = encode(f, v);
  if (!bytes) {
    records.resize(start);
    return Error{bytes.error()};
  }
  std::copy_n(bytes->data(), bytes->size(), records.data() + start + f.offset);
  return {};
}

Status Table::append_records(std::string_view records) {
  if (fd_ < 0) return fail("the table is closed");
  if (access_ != Access::ReadWrite) return fail("the table is open for reading only");
  if (records.empty()) return {};
  if (records.size() % rec_len_ != 0) return fail("a window of records that are not whole");
  const std::size_t n = records.size() / rec_len_;
  if (n > 0x7FFFFFFFu - count_) return fail("the table is full");
  const auto total = static_cast<std::uint32_t>(count_ + n);
  const std::string what =
      n == 1 ? "record " + std::to_string(total)
             : "records " + std::to_string(count_ + 1) + " to " + std::to_string(total);
  if (Status s = check_size(what); !s) return s;
  // The records and the end-of-file mark in one write: the mark after the last one moves on.
  const std::uint64_t at = header_len_ + static_cast<std::uint64_t>(count_) * rec_len_;
  eof_ = true;
  cur_ = nullptr;
  win_count_ = 0;
  if (Status s = pwrite_with_mark(fd_, records, at); !s) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
      size_ = std::max<std::uint64_t>(size_, static_cast<std::uint64_t>(st.st_size));
    }
    return fail("writing " + what + " failed (" + s.error() + ")");
  }
  size_ = std::max<std::uint64_t>(size_, at + records.size() + 1);
  changed_ = true;
  char cnt[4];
  put32(cnt, total);
  if (Status s = pwrite_full(fd_, cnt, sizeof cnt, 4); !s) {
    return fail("writing the record count failed (" + s.error() + ")");
  }
  count_ = total;
  recno_ = count_ + 1;
  return {};
}

Status Table::drop_records_after(std::uint32_t count) {
  if (fd_ < 0) return fail("the table is closed");
  if (access_ != Access::ReadWrite) return fail("the table is open for reading only");
  if (count > count_) return fail("there is no record " + std::to_string(count));
  if (Status s = check_size("the record count"); !s) return s;
  const std::uint64_t end = header_len_ + static_cast<std::uint64_t>(count) * rec_len_;
  eof_ = true;
  cur_ = nullptr;
  win_count_ = 0;
  if (::ftruncate(fd_, static_cast<off_t>(end)) != 0) {
    return fail("cutting the file short failed (" + errno_text(errno) + ")");
  }
  size_ = end;
  changed_ = true;
  if (Status s = pwrite_with_mark(fd_, std::string_view(), end); !s) {
    return fail("writing the end-of-file mark failed (" + s.error() + ")");
  }
  size_ = end + 1;
  char cnt[4];
  put32(cnt, count);
  if (Status s = pwrite_full(fd_, cnt, sizeof cnt, 4); !s) {
    return fail("writing the record count failed (" + s.error() + ")");
  }
  count_ = count;
  recno_ = count_ + 1;
  return {};
}

Status Table::keep_records(const std::function<bool(std::uint32_t)>& keep) {
  if (fd_ < 0) return fail("the table is closed");
  if (access_ != Access::ReadWrite) return fail("the table is open for reading only");
  std::uint32_t kept = 0;
  std::string out;
  for (std::uint32_t first = 1; first <= count_;) {
    if (Status s = load(first); !s) return s;
    out.clear();
    std::uint32_t kept_here = 0;
    for (std::uint32_t i = 0; i < win_count_; ++i) {
      if (!keep(first + i)) continue;
      out.append(window_.data() + static_cast<std::size_t>(i) * rec_len_, rec_len_);
      ++kept_here;
    }
    const std::uint32_t next = first + win_count_;
    if (kept + kept_here != next - 1 && !out.empty()) {
      const std::uint64_t at = header_len_ + static_cast<std::uint64_t>(kept) * rec_len_;
      const std::string what =
          "records " + std::to_string(kept + 1) + " to " + std::to_string(kept + kept_here);
      if (Status s = write_at(what, at, out); !s) return s;
    }
    kept += kept_here;
    first = next;
  }
  win_count_ = 0;
  if (kept == count_) return {};
  return drop_records_after(kept);
}

Status Table::close() {
  if (fd_ < 0) return {};
  Status result;
  if (changed_ && access_ == Access::ReadWrite) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const char date[3] = {static_cast<char>(std::clamp(tm.tm_year, 0, 255)),
                          static_cast<char>(tm.tm_mon + 1), static_cast<char>(tm.tm_mday)};
    if (Status s = check_size("the date of the last update"); !s) {
      result = s;
    } else if (Status w = pwrite_full(fd_, date, sizeof date, 1); !w) {
      result = fail("writing the date of the last update failed (" + w.error() + ")");
    }
    if (::fsync(fd_) != 0 && result) {
      result = fail("flushing the file to the device failed (" + errno_text(errno) + ")");
    }
  }
  if (::close(fd_) != 0 && result && errno != EINTR) {
    result = fail("closing the file failed (" + errno_text(errno) + ")");
  }
  fd_ = -1;
  cur_ = nullptr;
  win_count_ = 0;
  win_first_ = 0;
  eof_ = true;
  changed_ = false;
  window_.clear();
  window_.shrink_to_fit();
  return result;
}

void Table::discard() {
  changed_ = false;
  (void)close();
}

Result<int> Table::duplicate_descriptor() const {
  if (fd_ < 0) return fail("the table is closed");
  const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail("cannot duplicate its descriptor (" + errno_text(errno) + ")");
  return fd;
}

}  // namespace zt::dbf
