// SPDX-License-Identifier: MIT
// Fuzz target for the CSV question importer: the input is the text of a CSV file.
//
// Rules checked:
// - the parser places every character of every field at a line and column, in reading order,
//   and the input holds that character there (a line break as CR, LF or CR LF);
// - the records, written out again with every field quoted, parse to the same texts;
// - the records are read with the separator found from the header row;
// - the question reader gives questions or errors, never both or neither; every question fits
//   the question file (texts not empty, no trailing blanks, within their widths; right answer A
//   to D; category 1 to 6; asked mark Y, N or blank) and holds its fields' texts in code page
//   437, one byte per character, a character that code page 437 lacks in its plain form;
// - read in another charset the same holds for what is read; code page 437, which defines
//   every byte, never meets a byte that is not UTF-8;
// - strict rules give questions only where the plain forms were not needed, and then the same;
// - every message begins with the file's name, carries nothing that acts on a terminal and is
//   of readable length; at most kListedMessages errors and as many warnings are listed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_text.h"
#include "questions/question_schema.h"
#include "text/cp437.h"
#include "text/plain_forms.h"
#include "text/trim.h"
#include "tools/csv_import.h"
#include "tools/lib_text.h"

namespace {

using zt::kBadByte;
using zt::fuzz::check_message;
using zt::fuzz::show;
using zt::tools::CsvChar;
using zt::tools::CsvChars;
using zt::tools::CsvParse;

constexpr std::string_view kName = "questions.csv";

std::string utf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) {
    if (cp >= kBadByte)
      out += "<bad byte>";
    else
      zt::append_utf8(out, cp);
  }
  return out;
}

// The characters of a field's text.
std::u32string chars_of(const zt::tools::CsvField& f) {
  std::u32string out;
  CsvChars chars(f);
  for (CsvChar c; chars.next(c);) out += c.cp;
  return out;
}

// The characters of the input by line, as a plain reading of it sees them: a byte order mark at
// the start dropped, CR LF, CR and LF each one line break, shown as LF at the end of its line.
std::vector<std::u32string> lines_of(std::string_view text) {
  std::vector<std::u32string> lines(1);
  std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < text.size()) {
    const zt::Utf8Char u = zt::decode_utf8(text, i);
    i += u.size;
    if (u.cp == U'\r' || u.cp == U'\n') {
      if (u.cp == U'\r' && i < text.size() && text[i] == '\n') ++i;
      lines.back() += U'\n';
      lines.emplace_back();
    } else {
      lines.back() += u.cp;
    }
  }
  return lines;
}

void check_positions(std::string_view text, const CsvParse& p) {
  const std::vector<std::u32string> lines = lines_of(text);
  std::pair<int, int> last{0, 0};
  for (std::size_t r = 0; r < p.records.size(); ++r) {
    const auto& rec = p.records[r];
    ZT_FUZZ_CHECK(!rec.fields.empty(), "record " + std::to_string(r + 1) + " has no fields");
    for (const auto& f : rec.fields) {
      ZT_FUZZ_CHECK(f.line >= rec.line && f.line >= 1 && f.column >= 1,
                    "a field placed before its record");
      CsvChars chars(f);
      std::size_t end = 0;
      for (CsvChar c; chars.next(c);) {
        const std::pair<int, int> at{c.line, c.column};
        ZT_FUZZ_CHECK(c.offset == end && c.size >= 1,
                      "a character at byte " + std::to_string(c.offset) +
                          " after one that ends at " + std::to_string(end));
        end = c.offset + c.size;
        ZT_FUZZ_CHECK(at.first >= 1 && at.second >= 1 && at > last,
                      "character at line " + std::to_string(at.first) + ", column " +
                          std::to_string(at.second) + " after line " + std::to_string(last.first) +
                          ", column " + std::to_string(last.second));
        last = at;
        const auto line = static_cast<std::size_t>(at.first - 1);
        const auto column = static_cast<std::size_t>(at.second - 1);
        ZT_FUZZ_CHECK(
            line < lines.size() && column < lines[line].size() && lines[line][column] == c.cp,
            "the character " + show(utf8(std::u32string(1, c.cp))) + " is not at line " +
                std::to_string(at.first) + ", column " + std::to_string(at.second));
      }
      ZT_FUZZ_CHECK(end == f.text.size(), "the characters end at byte " + std::to_string(end) +
                                              " of " + std::to_string(f.text.size()));
    }
  }
}

// The records as CSV again, every field quoted (its bytes as they are, quotes written twice).
std::string write_csv(const CsvParse& p) {
  std::string out;
  for (const auto& rec : p.records) {
    for (std::size_t k = 0; k < rec.fields.size(); ++k) {
      if (k > 0) out += ',';
      out += '"';
      for (char b : rec.fields[k].text) {
        if (b == '"') out += '"';
        out += b;
      }
      out += '"';
    }
    out += '\n';
  }
  return out;
}

void check_round_trip(const CsvParse& p) {
  const std::string again_text = write_csv(p);
  const CsvParse again = zt::tools::parse_csv(again_text, kName);
  ZT_FUZZ_CHECK(again.unterminated.empty(), "written out again: " + again.unterminated);
  ZT_FUZZ_CHECK(again.records.size() == p.records.size(),
                std::to_string(p.records.size()) + " records read back as " +
                    std::to_string(again.records.size()) + " from " + show(again_text));
  for (std::size_t r = 0; r < p.records.size(); ++r) {
    const auto& a = p.records[r];
    const auto& b = again.records[r];
    ZT_FUZZ_CHECK(b.errors.empty(),
                  "written out again, record " + std::to_string(r + 1) + ": " + b.errors.front());
    ZT_FUZZ_CHECK(a.fields.size() == b.fields.size(),
                  "record " + std::to_string(r + 1) + " has " + std::to_string(a.fields.size()) +
                      " fields, read back " + std::to_string(b.fields.size()));
    for (std::size_t k = 0; k < a.fields.size(); ++k) {
      ZT_FUZZ_CHECK(a.fields[k].text == b.fields[k].text,
                    "record " + std::to_string(r + 1) + " field " + std::to_string(k + 1) + ": " +
                        show(a.fields[k].text) + " read back as " + show(b.fields[k].text));
    }
  }
}

std::u32string_view trim_right(std::u32string_view t) {
  while (!t.empty() && t.back() == U' ') t.remove_suffix(1);
  return t;
}

std::u32string_view trim(std::u32string_view t) {
  while (!t.empty() && t.front() == U' ') t.remove_prefix(1);
  return trim_right(t);
}

// The column of each header label, by the importer's names; -1 when left out.
std::vector<int> columns_of(const zt::tools::CsvRecord& header) {
  std::vector<int> at(zt::tools::kCsvColumns.size(), -1);
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    std::string label;
    const std::u32string text = chars_of(header.fields[k]);
    for (char32_t cp : trim(text)) {
      if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
      label += cp < 0x80 ? static_cast<char>(cp) : '?';
    }
    for (std::size_t c = 0; c < zt::tools::kCsvColumns.size(); ++c) {
      if (zt::tools::kCsvColumns[c] == label) at[c] = static_cast<int>(k);
    }
  }
  return at;
}

// The rules every reading keeps, whatever its options: questions or errors, short lists of
// safe messages, questions that fit the question file.
void check_read(const zt::tools::CsvQuestions& read) {
  ZT_FUZZ_CHECK(read.questions.empty() != read.errors.empty(),
                std::to_string(read.questions.size()) + " questions and " +
                    std::to_string(read.errors.size()) + " errors");
  ZT_FUZZ_CHECK(read.lines.size() == read.questions.size(), "a line for each question");
  for (const std::string& e : read.errors) check_message(e, kName, "an error");
  for (const std::string& w : read.warnings) check_message(w, kName, "a warning");
  ZT_FUZZ_CHECK(read.errors.size() <= zt::tools::kListedMessages &&
                    read.warnings.size() <= zt::tools::kListedMessages,
                "too many messages listed");
  for (std::size_t i = 0; i < read.questions.size(); ++i) {
    const auto q = read.questions[i];
    const std::string_view texts[5] = {q.question, q.answers[0], q.answers[1], q.answers[2],
                                       q.answers[3]};
    for (std::size_t role = 0; role < 5; ++role) {
      const std::string_view t = texts[role];
      ZT_FUZZ_CHECK(!t.empty() && t.back() != ' ' &&
                        t.size() <= static_cast<std::size_t>(zt::question_schema()[role].width),
                    "question " + std::to_string(i + 1) + ": a text " + show(t));
    }
    ZT_FUZZ_CHECK(q.correct >= 'A' && q.correct <= 'D' && q.category >= 1 && q.category <= 6 &&
                      (q.viewed == 'Y' || q.viewed == 'N' || q.viewed == ' '),
                  "question " + std::to_string(i + 1) + " has a bad letter, category or mark");
  }
}

bool same_questions(const zt::tools::CsvQuestions& a, const zt::tools::CsvQuestions& b) {
  if (a.questions.size() != b.questions.size()) return false;
  for (std::size_t i = 0; i < a.questions.size(); ++i) {
    const auto x = a.questions[i];
    const auto y = b.questions[i];
    if (x.question != y.question || x.answers != y.answers || x.correct != y.correct ||
        x.category != y.category || x.viewed != y.viewed)
      return false;
  }
  return true;
}

// Other charsets and strict rules.
void check_options(std::string_view text, const zt::tools::CsvQuestions& plain) {
  using zt::tools::Charset;
  for (const Charset c : {Charset::Windows1252, Charset::Latin9, Charset::Cp437}) {
    zt::tools::CsvOptions o;
    o.charset = c;
    const zt::tools::CsvQuestions read = zt::tools::read_question_csv(text, kName, o);
    check_read(read);
    if (c != Charset::Cp437) continue;
    // Code page 437 has a character for every byte: only a byte order mark refuses a text, and
    // what it reads is UTF-8 throughout.
    const auto utf8 = zt::tools::csv_text_in_utf8(text, c, kName);
    const bool marked = text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF" ||
                        text.substr(0, 3) == "\xEF\xBB\xBF";
    ZT_FUZZ_CHECK(utf8.ok() || marked, "code page 437 refused a text: " + utf8.error());
    if (!utf8.ok()) continue;
    for (std::size_t at = 0; at < utf8->size();) {
      const zt::Utf8Char u = zt::decode_utf8(*utf8, at);
      ZT_FUZZ_CHECK(u.cp < kBadByte, "code page 437 read as something that is not UTF-8");
      at += u.size;
    }
  }
  zt::tools::CsvOptions strict;
  strict.strict = true;
  const zt::tools::CsvQuestions read = zt::tools::read_question_csv(text, kName, strict);
  check_read(read);
  ZT_FUZZ_CHECK(read.folded == 0, "strict rules wrote plain forms");
  if (!read.questions.empty()) {
    ZT_FUZZ_CHECK(plain.folded == 0 && same_questions(read, plain),
                  "strict rules read other questions than the plain forms did");
  }
}

zt::tools::CsvQuestions check_questions(std::string_view text, const CsvParse& parsed) {
  zt::tools::CsvQuestions read = zt::tools::read_question_csv(text, kName);
  check_read(read);
  ZT_FUZZ_CHECK(read.questions.empty() != read.errors.empty(),
                std::to_string(read.questions.size()) + " questions and " +
                    std::to_string(read.errors.size()) + " errors");
  for (const std::string& e : read.errors) check_message(e, kName, "an error");
  for (const std::string& w : read.warnings) check_message(w, kName, "a warning");
  ZT_FUZZ_CHECK(read.errors.size() <= zt::tools::kListedMessages &&
                    (read.errors_unlisted == 0 || read.errors.size() == zt::tools::kListedMessages),
                std::to_string(read.errors.size()) + " errors listed, " +
                    std::to_string(read.errors_unlisted) + " more");
  ZT_FUZZ_CHECK(
      read.warnings.size() <= zt::tools::kListedMessages &&
          (read.warnings_unlisted == 0 || read.warnings.size() == zt::tools::kListedMessages),
      std::to_string(read.warnings.size()) + " warnings listed, " +
          std::to_string(read.warnings_unlisted) + " more");
  if (read.questions.empty()) return read;

  // Every record after the header became a question, field by field.
  ZT_FUZZ_CHECK(parsed.unterminated.empty() && read.questions.size() + 1 == parsed.records.size(),
                std::to_string(read.questions.size()) + " questions from " +
                    std::to_string(parsed.records.size()) + " records");
  const std::vector<int> column = columns_of(parsed.records[0]);
  for (std::size_t i = 0; i < read.questions.size(); ++i) {
    const auto& q = read.questions[i];
    const auto& rec = parsed.records[i + 1];
    const std::string where = "question " + std::to_string(i + 1) + ": ";
    const std::string_view texts[5] = {q.question, q.answers[0], q.answers[1], q.answers[2],
                                       q.answers[3]};
    for (std::size_t role = 0; role < 5; ++role) {
      const std::string_view t = texts[role];
      const int width = zt::question_schema()[role].width;
      ZT_FUZZ_CHECK(!t.empty() && t.back() != ' ' &&
                        t.find_first_not_of(' ') != std::string::npos &&
                        t.size() <= static_cast<std::size_t>(width),
                    where + std::string(zt::tools::kCsvColumns[role]) + " is " + show(t));
      ZT_FUZZ_CHECK(column[role] >= 0,
                    where + "no column " + std::string(zt::tools::kCsvColumns[role]));
      const std::u32string all = chars_of(rec.fields[static_cast<std::size_t>(column[role])]);
      const std::u32string_view given = trim_right(all);
      std::string expected;
      for (char32_t cp : given) {
        if (const auto b = zt::unicode_to_cp437(cp)) {
          expected += static_cast<char>(*b);
          continue;
        }
        const auto plain = zt::plain_form(cp);
        ZT_FUZZ_CHECK(plain.has_value(), where + "U+" + std::to_string(static_cast<unsigned>(cp)) +
                                             " was accepted without a code page 437 byte");
        expected += *plain;
      }
      while (!expected.empty() && expected.back() == ' ') expected.pop_back();
      ZT_FUZZ_CHECK(t == expected, where + std::string(zt::tools::kCsvColumns[role]) + " holds " +
                                       show(t) + " for the text " + show(utf8(given)));
    }
    ZT_FUZZ_CHECK(q.correct >= 'A' && q.correct <= 'D',
                  where + "right answer " + show(std::string(1, q.correct)));
    ZT_FUZZ_CHECK(q.category >= 1 && q.category <= 6,
                  where + "category " + std::to_string(q.category));
    ZT_FUZZ_CHECK(q.viewed == 'Y' || q.viewed == 'N' || q.viewed == ' ',
                  where + "asked mark " + show(std::string(1, q.viewed)));
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const char delimiter = zt::tools::detect_delimiter(text);
  const CsvParse parsed = zt::tools::parse_csv(text, kName, delimiter);
  check_positions(text, parsed);
  if (!parsed.unterminated.empty())
    check_message(parsed.unterminated, kName, "the unterminated message");
  for (const auto& rec : parsed.records) {
    for (const std::string& e : rec.errors) check_message(e, kName, "a quoting error");
  }
  check_round_trip(parsed);
  const zt::tools::CsvQuestions read = check_questions(text, parsed);
  // (A text refused before it is read, as a UTF-16 one, has no separator.)
  ZT_FUZZ_CHECK(read.questions.empty() || read.delimiter == delimiter,
                "read with another separator than the one found");
  check_options(text, read);
  return 0;
}
