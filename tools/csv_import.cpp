// Importing questions from CSV.
#include "tools/csv_import.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "console/cp437.h"
#include "console/dbf.h"
#include "game/question_schema.h"
#include "tools/lib_check.h"
#include "tools/lib_io.h"

namespace zt::tools {
namespace {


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
                        cp == 0xFEFF || cp > 0x10FFFF;
    if (cp >= kBadByte) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "<0x%02X>", static_cast<unsigned>(cp - kBadByte) & 0xFFu);
      out += buf;
    } else if (unsafe) {
      out += "<" + code_point(cp) + ">";
    } else {
      append_utf8(out, cp);
    }
  }
  return out + "\"";
}

// Decodes UTF-8, giving each character its line and column. A byte that begins no valid
// character becomes kBadByte plus its value, so that every such fault is reported where it
// stands. CR LF and a lone CR become one LF; a byte order mark at the start is dropped.
std::vector<Char> decode(std::string_view text) {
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
      cp = kBadByte + b0;
      len = 1;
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

// The message for the first byte of a field that is not UTF-8, if there is one.
std::optional<std::string> bad_utf8(const CsvField& f, std::string_view name) {
  for (std::size_t k = 0; k < f.text.size(); ++k) {
    if (f.text[k] >= kBadByte) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(f.text[k] - kBadByte) & 0xFFu);
      return where(name, f.positions[k].first, f.positions[k].second) + ": not valid UTF-8 (byte " + buf + ")";
    }
  }
  return std::nullopt;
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

Result<char> correct_field(const CsvField& f, std::string_view name) {
  const std::u32string_view v = trim(f.text);
  if (v.size() == 1) {
    char32_t c = v[0];
    if (c >= 'a' && c <= 'd') c = c - 'a' + 'A';
    if (c >= 'A' && c <= 'D') return static_cast<char>(c);
  }
  return Error{where(name, f.line, f.column) + " (correct): the right answer must be A, B, C or D, not " +
               show(f.text)};
}

Result<int> category_field(const CsvField& f, std::string_view name) {
  const std::u32string_view v = trim(f.text);
  if (v.size() == 1 && v[0] >= '1' && v[0] <= '6') return static_cast<int>(v[0] - '0');
  return Error{where(name, f.line, f.column) + " (category): the category must be a number from 1 to 6, not " +
               show(f.text)};
}

// The asked mark: "Y", "N", or empty for a blank mark (not asked either).
Result<char> viewed_field(const CsvField& f, std::string_view name) {
  const std::u32string_view v = trim(f.text);
  if (v.empty()) return ' ';
  if (v.size() == 1 && (v[0] == 'Y' || v[0] == 'N')) return static_cast<char>(v[0]);
  return Error{where(name, f.line, f.column) + " (viewed): the asked mark must be Y, N or empty, not " +
               show(f.text) + " (the game counts only a capital Y as asked)"};
}

}  // namespace

CsvParse parse_csv(std::string_view text, std::string_view name) {
  const std::vector<Char> c = decode(text);
  const std::size_t n = c.size();
  CsvParse out;
  CsvRecord record;
  std::size_t i = 0;
  while (i < n) {
    if (record.fields.empty()) record.line = c[i].line;
    CsvField f;
    f.line = c[i].line;
    f.column = c[i].col;
    bool quoted = false;
    if (c[i].cp == '"') {
      quoted = true;
      const Char open = c[i++];
      for (;;) {
        if (i >= n) {
          // Everything after the quote belongs to the field, so no record follows it.
          out.unterminated = where(name, open.line, open.col) +
                             ": the quoted field that begins here is never closed";
          return out;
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
        record.errors.push_back(where(name, c[i].line, c[i].col) +
                                ": text after the closing quote (a quote inside a quoted field is written twice)");
        while (i < n && c[i].cp != ',' && c[i].cp != '\n') ++i;
      }
    } else {
      bool reported = false;
      while (i < n && c[i].cp != ',' && c[i].cp != '\n') {
        if (c[i].cp == '"' && !reported) {
          record.errors.push_back(where(name, c[i].line, c[i].col) +
                                  ": a quote inside a field that does not begin with one (quote the whole "
                                  "field and write the quote twice)");
          reported = true;
        }
        f.text += c[i].cp;
        f.positions.emplace_back(c[i].line, c[i].col);
        ++i;
      }
    }
    record.fields.push_back(std::move(f));
    if (i < n && c[i].cp == ',') {
      ++i;
      if (i == n || c[i].cp == '\n') {
        // A comma at the end of a line is followed by one more, empty field.
        CsvField empty;
        empty.line = c[i - 1].line;
        empty.column = c[i - 1].col + 1;
        record.fields.push_back(std::move(empty));
      } else {
        continue;
      }
    }
    const bool blank_line = record.fields.size() == 1 && record.fields[0].text.empty() && !quoted;
    if (!blank_line) out.records.push_back(std::move(record));
    record = CsvRecord{};
    if (i < n) ++i;  // the line break
  }
  return out;
}

CsvQuestions read_question_csv(std::string_view text, std::string_view name) {
  CsvQuestions out;
  CsvParse parsed = parse_csv(text, name);
  const std::vector<CsvRecord>& records = parsed.records;
  if (records.empty()) {
    out.errors.push_back(parsed.unterminated.empty() ? std::string(name) + ": the file is empty (no header row)"
                                                     : parsed.unterminated);
    return out;
  }

  // Which CSV column holds which value.
  const CsvRecord& header = records[0];
  std::array<std::size_t, kCsvColumns.size()> column_of{};
  std::array<bool, kCsvColumns.size()> seen{};
  bool header_ok = header.errors.empty();
  for (const std::string& e : header.errors) out.errors.push_back(e);
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    const CsvField& h = header.fields[k];
    const std::string label = lower_ascii(trim(h.text));
    const auto it = std::find(kCsvColumns.begin(), kCsvColumns.end(), label);
    const std::string at = where(name, h.line, h.column);
    if (it == kCsvColumns.end()) {
      out.errors.push_back(at + ": unknown column " + show(h.text) +
                           " (the columns are question, answer_a, answer_b, answer_c, answer_d, correct, "
                           "category and, if wanted, viewed)");
      header_ok = false;
      continue;
    }
    const auto role = static_cast<std::size_t>(it - kCsvColumns.begin());
    if (seen[role]) {
      out.errors.push_back(at + ": the column " + label + " appears twice");
      header_ok = false;
      continue;
    }
    seen[role] = true;
    column_of[role] = k;
  }
  for (std::size_t role = 0; role < kCsvColumns.size(); ++role) {
    if (!seen[role] && role != kOptionalColumn) {
      out.errors.push_back(where(name, header.line, 1) + ": the header row has no column " +
                           std::string(kCsvColumns[role]));
      header_ok = false;
    }
  }
  // Without a usable header the rows cannot be read.
  if (!header_ok) {
    if (!parsed.unterminated.empty()) out.errors.push_back(parsed.unterminated);
    return out;
  }

  std::map<std::string, int> first_line_of;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const CsvRecord& rec = records[r];
    const std::size_t errors_before = out.errors.size();
    for (const std::string& e : rec.errors) out.errors.push_back(e);
    if (rec.fields.size() != header.fields.size()) {
      out.errors.push_back(where(name, rec.line, 1) + ": " + std::to_string(rec.fields.size()) +
                           " fields, but the header row has " + std::to_string(header.fields.size()));
      continue;
    }
    auto field = [&](std::size_t role) -> const CsvField& { return rec.fields[column_of[role]]; };
    StoredQuestion q;
    std::string* texts[] = {&q.question, &q.answers[0], &q.answers[1], &q.answers[2], &q.answers[3]};
    for (std::size_t role = 0; role < kCsvColumns.size(); ++role) {
      if (!seen[role]) continue;
      const CsvField& f = field(role);
      if (std::optional<std::string> bad = bad_utf8(f, name)) {
        out.errors.push_back(*bad);
        continue;
      }
      if (role < 5) {
        Result<std::string> t = text_field(f, kCsvColumns[role], name);
        if (t) {
          *texts[role] = std::move(*t);
        } else {
          out.errors.push_back(t.error());
        }
      } else if (role == 5) {
        Result<char> correct = correct_field(f, name);
        if (correct) {
          q.correct = *correct;
        } else {
          out.errors.push_back(correct.error());
        }
      } else if (role == 6) {
        Result<int> category = category_field(f, name);
        if (category) {
          q.category = *category;
        } else {
          out.errors.push_back(category.error());
        }
      } else {
        Result<char> viewed = viewed_field(f, name);
        if (viewed) {
          q.viewed = *viewed;
        } else {
          out.errors.push_back(viewed.error());
        }
      }
    }
    if (out.errors.size() != errors_before) continue;

    // What the game would show cut short, and repeats, are worth knowing but no reason to stop.
    const CsvField& qf = field(0);
    const std::string at = where(name, qf.line, qf.column);
    for (const std::string& w : question_problems(q.question)) out.warnings.push_back(at + " (question): " + w);
    for (const std::string& w : answer_problems({q.answers[0], q.answers[1], q.answers[2], q.answers[3]})) {
      out.warnings.push_back(where(name, rec.line, 1) + ": " + w);
    }
    const auto [it, fresh] = first_line_of.emplace(repeat_key(q.question), qf.line);
    if (!fresh) {
      out.warnings.push_back(at + " (question): the same question as on line " + std::to_string(it->second));
    }
    out.questions.push_back(std::move(q));
  }
  if (!parsed.unterminated.empty()) out.errors.push_back(parsed.unterminated);
  if (out.errors.empty() && out.questions.empty()) {
    out.errors.push_back(std::string(name) + ": the file holds no questions");
  }
  if (!out.errors.empty()) out.questions.clear();
  return out;
}

Result<std::size_t> import_csv(const std::string& csv_path, const std::string& out_path,
                               const ImportOptions& options) {
  try {
    const std::string text = read_input(csv_path, kMaxInputBytes);
    const CsvQuestions read = read_question_csv(text, csv_path);
    if (!read.errors.empty()) {
      std::string all;
      for (const std::string& e : read.errors) all += (all.empty() ? "" : "\n") + e;
      return Error{all};
    }
    write_question_file(out_path, read.questions, WriteOptions{options.overwrite, options.lock});
    return read.questions.size();
  } catch (const Failure& f) {
    return Error{f.text};
  }
}

}  // namespace zt::tools
