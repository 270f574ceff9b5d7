// Importing questions from CSV.
#include "tools/csv_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "console/cp437.h"
#include "console/dbf.h"
#include "game/question_schema.h"

namespace zt::tools {
namespace {

// A CSV file larger than this is surely not a question list; refuse it before reading it all.
constexpr std::size_t kMaxCsvBytes = 64u << 20;

struct Char {
  char32_t cp;
  int line;
  int col;
};

std::string where(std::string_view name, int line, int col) {
  return std::string(name) + ", line " + std::to_string(line) + ", column " + std::to_string(col);
}

std::string code_point(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// A text from the input, quoted for a message: characters that could act on a terminal
// (controls, the bidirectional and other format characters) are shown as U+XXXX.
std::string show(std::u32string_view text) {
  std::string out = "\"";
  for (char32_t cp : text) {
    const bool unsafe = cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0x2000 && cp <= 0x206F) ||
                        cp == 0xFEFF;
    if (unsafe) {
      out += "<" + code_point(cp) + ">";
    } else {
      append_utf8(out, cp);
    }
  }
  return out + "\"";
}

// Decodes strict UTF-8, giving each character its line and column. CR LF and a lone CR become
// one LF; a byte order mark at the start is dropped.
Result<std::vector<Char>> decode(std::string_view text, std::string_view name) {
  std::vector<Char> out;
  out.reserve(text.size());
  int line = 1;
  int col = 1;
  std::size_t i = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    char32_t cp = 0;
    std::size_t len = 0;
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      cp = b0 & 0x1F;
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      cp = b0 & 0x0F;
      len = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      cp = b0 & 0x07;
      len = 4;
    }
    bool ok = len > 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (ok) {
      // No overlong forms, no surrogates, nothing beyond U+10FFFF.
      const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : len == 4 ? 0x10000 : 0;
      if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) ok = false;
    }
    if (!ok) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", b0);
      return Error{where(name, line, col) + ": not valid UTF-8 (byte " + buf + ")"};
    }
    i += len;
    if (cp == '\r') {
      if (i < text.size() && text[i] == '\n') ++i;
      cp = '\n';
    }
    out.push_back(Char{cp, line, col});
    if (cp == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return out;
}

std::string lower_ascii(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) {
    if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
    append_utf8(out, cp);
  }
  return out;
}

std::u32string_view trim(std::u32string_view t) {
  while (!t.empty() && t.front() == U' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == U' ') t.remove_suffix(1);
  return t;
}

int schema_width(std::string_view column) {
  std::string upper(column);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const dbf::FieldSpec& f : question_schema()) {
    if (f.name == upper) return f.width;
  }
  return 0;
}

// A text field in code page 437, its trailing blanks dropped (the file pads with blanks).
Result<std::string> text_field(const CsvField& f, std::string_view column, std::string_view name) {
  std::size_t n = f.text.size();
  while (n > 0 && f.text[n - 1] == U' ') --n;
  const std::string label = " (" + std::string(column) + ")";
  if (trim(std::u32string_view(f.text).substr(0, n)).empty()) {
    return Error{where(name, f.line, f.column) + label + ": the field is empty"};
  }
  std::string out;
  for (std::size_t k = 0; k < n; ++k) {
    const char32_t cp = f.text[k];
    const auto [line, col] = f.positions[k];
    if (cp == '\n') {
      return Error{where(name, line, col) + label + ": a line break inside the field"};
    }
    if (cp < 0x20 || cp == 0x7F) {
      return Error{where(name, line, col) + label + ": the control character " + code_point(cp)};
    }
    const std::optional<std::uint8_t> b = unicode_to_cp437(cp);
    if (!b) {
      return Error{where(name, line, col) + label + ": the character " + code_point(cp) +
                   " is not in code page 437"};
    }
    out += static_cast<char>(*b);
  }
  const int width = schema_width(column);
  if (out.size() > static_cast<std::size_t>(width)) {
    return Error{where(name, f.line, f.column) + label + ": " + std::to_string(out.size()) +
                 " characters, more than the " + std::to_string(width) + " the question file holds"};
  }
  return out;
}

Result<std::string> correct_field(const CsvField& f, std::string_view name) {
  const std::u32string_view v = trim(f.text);
  if (v.size() == 1) {
    char32_t c = v[0];
    if (c >= 'a' && c <= 'd') c = c - 'a' + 'A';
    if (c >= 'A' && c <= 'D') return std::string(1, static_cast<char>(c));
  }
  return Error{where(name, f.line, f.column) + " (correct): the right answer must be A, B, C or D, not " +
               show(f.text)};
}

Result<std::string> category_field(const CsvField& f, std::string_view name) {
  const std::u32string_view v = trim(f.text);
  if (v.size() == 1 && v[0] >= '1' && v[0] <= '6') return std::string(1, static_cast<char>(v[0]));
  return Error{where(name, f.line, f.column) + " (category): the category must be a number from 1 to 6, not " +
               show(f.text)};
}

// Reads a whole regular file, without blocking on a pipe or device of that name.
Result<std::string> read_text_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Error{path + ": cannot open it (" + std::strerror(errno) + ")"};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{path + ": not a regular file"};
  }
  if (static_cast<std::uint64_t>(st.st_size) > kMaxCsvBytes) {
    ::close(fd);
    return Error{path + ": the file is too large for a question list (" +
                 std::to_string(st.st_size) + " bytes)"};
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return Error{path + ": reading failed (" + std::strerror(err) + ")"};
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > kMaxCsvBytes) {
      ::close(fd);
      return Error{path + ": the file is too large for a question list"};
    }
  }
  ::close(fd);
  return text;
}

}  // namespace

Result<std::vector<CsvRecord>> parse_csv(std::string_view text, std::string_view name) {
  Result<std::vector<Char>> decoded = decode(text, name);
  if (!decoded) return Error{decoded.error()};
  const std::vector<Char>& c = *decoded;
  const std::size_t n = c.size();
  std::vector<CsvRecord> records;
  CsvRecord record;
  std::size_t i = 0;
  while (i < n) {
    CsvField f;
    f.line = c[i].line;
    f.column = c[i].col;
    bool quoted = false;
    if (c[i].cp == '"') {
      quoted = true;
      const Char open = c[i++];
      for (;;) {
        if (i >= n) {
          return Error{where(name, open.line, open.col) +
                       ": the quoted field that begins here is never closed"};
        }
        if (c[i].cp == '"') {
          if (i + 1 < n && c[i + 1].cp == '"') {
            f.text += U'"';
            f.positions.emplace_back(c[i].line, c[i].col);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        f.text += c[i].cp;
        f.positions.emplace_back(c[i].line, c[i].col);
        ++i;
      }
      if (i < n && c[i].cp != ',' && c[i].cp != '\n') {
        return Error{where(name, c[i].line, c[i].col) +
                     ": text after the closing quote (a quote inside a quoted field is written twice)"};
      }
    } else {
      while (i < n && c[i].cp != ',' && c[i].cp != '\n') {
        if (c[i].cp == '"') {
          return Error{where(name, c[i].line, c[i].col) +
                       ": a quote inside a field that does not begin with one (quote the whole "
                       "field and write the quote twice)"};
        }
        f.text += c[i].cp;
        f.positions.emplace_back(c[i].line, c[i].col);
        ++i;
      }
    }
    record.push_back(std::move(f));
    if (i < n && c[i].cp == ',') {
      ++i;
      if (i == n || c[i].cp == '\n') {
        // A comma at the end of a line is followed by one more, empty field.
        CsvField empty;
        empty.line = c[i - 1].line;
        empty.column = c[i - 1].col + 1;
        record.push_back(std::move(empty));
      } else {
        continue;
      }
    }
    const bool blank_line = record.size() == 1 && record[0].text.empty() && !quoted;
    if (!blank_line) records.push_back(std::move(record));
    record.clear();
    if (i < n) ++i;  // the line break
  }
  return records;
}

Result<std::vector<ImportedQuestion>> questions_from_csv(std::string_view text, std::string_view name) {
  Result<std::vector<CsvRecord>> parsed = parse_csv(text, name);
  if (!parsed) return Error{parsed.error()};
  const std::vector<CsvRecord>& records = *parsed;
  if (records.empty()) return Error{std::string(name) + ": the file is empty (no header row)"};

  // Which CSV column holds which value.
  const CsvRecord& header = records[0];
  std::array<std::size_t, kCsvColumns.size()> column_of{};
  std::array<bool, kCsvColumns.size()> seen{};
  for (std::size_t k = 0; k < header.size(); ++k) {
    const std::string label = lower_ascii(trim(header[k].text));
    const auto it = std::find(kCsvColumns.begin(), kCsvColumns.end(), label);
    const std::string at = where(name, header[k].line, header[k].column);
    if (it == kCsvColumns.end()) {
      return Error{at + ": unknown column " + show(header[k].text) +
                   " (the columns are question, answer_a, answer_b, answer_c, answer_d, correct, "
                   "category)"};
    }
    const auto role = static_cast<std::size_t>(it - kCsvColumns.begin());
    if (seen[role]) return Error{at + ": the column " + label + " appears twice"};
    seen[role] = true;
    column_of[role] = k;
  }
  for (std::size_t role = 0; role < kCsvColumns.size(); ++role) {
    if (!seen[role]) {
      return Error{where(name, header[0].line, 1) + ": the header row has no column " +
                   std::string(kCsvColumns[role])};
    }
  }

  std::vector<ImportedQuestion> questions;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& rec = records[r];
    if (rec.size() != header.size()) {
      return Error{where(name, rec[0].line, 1) + ": " + std::to_string(rec.size()) +
                   " fields, but the header row has " + std::to_string(header.size())};
    }
    auto field = [&](std::size_t role) -> const CsvField& { return rec[column_of[role]]; };
    ImportedQuestion q;
    std::string* texts[] = {&q.question, &q.answer_a, &q.answer_b, &q.answer_c, &q.answer_d};
    for (std::size_t role = 0; role < 5; ++role) {
      Result<std::string> t = text_field(field(role), kCsvColumns[role], name);
      if (!t) return Error{t.error()};
      *texts[role] = std::move(*t);
    }
    Result<std::string> correct = correct_field(field(5), name);
    if (!correct) return Error{correct.error()};
    q.correct = *correct;
    Result<std::string> category = category_field(field(6), name);
    if (!category) return Error{category.error()};
    q.category = *category;
    questions.push_back(std::move(q));
  }
  if (questions.empty()) return Error{std::string(name) + ": the file holds no questions"};
  return questions;
}

Result<std::size_t> import_csv(const std::string& csv_path, const std::string& out_path,
                               const ImportOptions& options) {
  Result<std::string> text = read_text_file(csv_path);
  if (!text) return Error{text.error()};
  Result<std::vector<ImportedQuestion>> questions = questions_from_csv(*text, csv_path);
  if (!questions) return Error{questions.error()};

  struct stat st {};
  if (!options.overwrite && ::lstat(out_path.c_str(), &st) == 0) {
    return Error{out_path + ": the file exists already (--force replaces it)"};
  }

  // Written beside the target under a fresh name, then moved into place, so that a failure
  // leaves no half-written question file behind and an existing one untouched.
  static std::atomic<unsigned> serial{0};
  std::string temp;
  std::optional<dbf::Table> table;
  for (int attempt = 0; attempt < 100 && !table; ++attempt) {
    temp = out_path + ".import-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    Result<dbf::Table> made = dbf::Table::create(temp, question_schema());
    if (made) {
      table = std::move(*made);
    } else if (::lstat(temp.c_str(), &st) != 0) {
      return Error{made.error()};  // not a clash of names: the directory refuses new files
    }
  }
  if (!table) return Error{out_path + ": cannot find a free name for the temporary file"};

  auto discard = [&](const std::string& why) {
    (void)table->close();
    ::unlink(temp.c_str());
    return Error{why};
  };
  for (const ImportedQuestion& q : *questions) {
    const Status s = table->append(
        {q.question, q.answer_a, q.answer_b, q.answer_c, q.answer_d, q.correct, q.category, "N"});
    if (!s) return discard(s.error());
  }
  if (const Status s = table->close(); !s) return discard(s.error());

  if (options.overwrite) {
    if (::rename(temp.c_str(), out_path.c_str()) != 0) {
      const int err = errno;
      ::unlink(temp.c_str());
      return Error{out_path + ": cannot put the new file in place (" + std::strerror(err) + ")"};
    }
  } else {
    // A hard link never replaces an existing file, even one that appeared meanwhile.
    const int rc = ::link(temp.c_str(), out_path.c_str());
    const int err = errno;
    ::unlink(temp.c_str());
    if (rc != 0) {
      if (err == EEXIST) return Error{out_path + ": the file exists already (--force replaces it)"};
      return Error{out_path + ": cannot put the new file in place (" + std::strerror(err) + ")"};
    }
  }
  return questions->size();
}

}  // namespace zt::tools
