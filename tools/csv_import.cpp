// Importing questions from CSV.
#include "tools/csv_import.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <unordered_map>

#include "questions/dbf.h"
#include "questions/question_schema.h"
#include "text/cp437.h"
#include "tools/lib_check.h"
#include "tools/lib_io.h"
#include "tools/lib_text.h"

namespace zt::tools {

namespace {

std::string where(std::string_view name, std::int64_t line, std::int64_t col) {
  return std::string(name) + ", line " + std::to_string(line) + ", column " + std::to_string(col);
}

std::string delimiter_option(char delimiter);

// Starts `record` afresh, keeping the room its lists have; the texts of its fields go to `pool`,
// to be used again.
void clear(CsvRecord& record, std::vector<std::string>* pool = nullptr) {
  if (pool != nullptr) {
    for (CsvField& f : record.fields) {
      if (pool->size() >= 64) break;
      pool->push_back(std::move(f.text));
    }
  }
  record.fields.clear();
  record.line = 1;
  record.errors.clear();
  record.dropped = 0;
}

// Adds `n` bytes to a field's text, up to kMaxFieldBytes: a longer field keeps its beginning, cut
// where a character ends, and is marked cut.
void add_text(CsvField* f, const char* bytes, std::size_t n) {
  if (f == nullptr) return;
  std::size_t keep = 0;
  if (!f->cut) {
    if (f->text.size() + n <= kMaxFieldBytes) {
      f->text.append(bytes, n);
      return;
    }
    keep = kMaxFieldBytes - f->text.size();
    while (keep > 0 && (static_cast<unsigned char>(bytes[keep]) & 0xC0) == 0x80) --keep;
    f->text.append(bytes, keep);
    f->cut = true;
  }
  // The rest is only looked at, for what the checks need to know of it.
  CsvField::Rest& r = f->rest;
  r.bytes += n - keep;
  for (std::size_t i = keep; i < n; ++i) {
    const char b = bytes[i];
    if (b < 0x20 || b > 0x7E) r.plain = false;
    if (b == ' ') {
      ++r.trailing_blanks;
    } else {
      r.blank = false;
      r.trailing_blanks = 0;
    }
  }
}

}  // namespace

CsvReader::CsvReader(ByteSource& bytes, std::string_view name, char delimiter)
    : in_(bytes), name_(name), delimiter_(delimiter) {
  make_stops();
}

CsvReader::CsvReader(std::string_view text, std::string_view name, char delimiter)
    : own_(std::make_unique<TextSource>(text)), in_(*own_), name_(name), delimiter_(delimiter) {
  make_stops();
}

void CsvReader::make_stops() {
  for (std::size_t k = 0; k < stops_.size(); ++k) {
    std::array<bool, 128>& stops = stops_[k];
    stops.fill(false);
    stops['\n'] = stops['\r'] = true;
    if ((k & 1) != 0) stops['"'] = true;
    if ((k & 2) != 0 && static_cast<unsigned char>(delimiter_) < 0x80)
      stops[static_cast<unsigned char>(delimiter_)] = true;
  }
}

bool CsvReader::at_line_end() const {
  return in_.peek() == '\n' || in_.peek() == '\r';
}

bool CsvReader::at_field_end() const {
  return in_.peek() == delimiter_ || at_line_end();
}

// Moves over one character; CR LF counts as one line break.
void CsvReader::step() {
  const std::size_t n = in_.look(4);
  if (n == 0) return;
  const char b = in_.peek();
  if (b == '\n' || b == '\r') {
    in_.skip(1);
    if (b == '\r' && in_.look(1) > 0 && in_.peek() == '\n') in_.skip(1);
    ++line_;
    column_ = 1;
    return;
  }
  in_.skip(decode_utf8(std::string_view(in_.data(), n), 0).size);
  ++column_;
}

// Moves over the characters before the next stop (a line break always; the quote and the
// separator when asked) and adds them to `out` (when given) as they are. A UTF-8 sequence holds
// no ASCII byte, so the run ends where a character ends.
void CsvReader::take_until(CsvField* out, bool stop_at_quote, bool stop_at_delimiter) {
  const char delimiter = delimiter_;
  for (;;) {
    const std::size_t n = in_.look(8);
    if (n == 0) return;
    const char* p = in_.data();
    // A character that begins here is whole in what is visible (at the end, all is visible).
    const std::size_t safe = in_.all_visible() ? n : n - 3;
    // A run of ASCII bytes that stop nothing is taken a byte a column without looking further.
    const std::array<bool, 128>& stops =
        stops_[(stop_at_quote ? 1 : 0) | (stop_at_delimiter ? 2 : 0)];
    std::size_t i = 0;
    std::int64_t columns = 0;
    bool stopped = false;
    while (i < safe) {
      const std::size_t from = i;
      while (i < safe && static_cast<unsigned char>(p[i]) < 0x80 &&
             !stops[static_cast<unsigned char>(p[i])]) {
        ++i;
      }
      columns += static_cast<std::int64_t>(i - from);
      if (i >= safe) break;
      const char b = p[i];
      if (static_cast<unsigned char>(b) < 0x80) {
        if (b == '\n' || b == '\r' || (b == '"' && stop_at_quote) ||
            (b == delimiter && stop_at_delimiter)) {
          stopped = true;
          break;
        }
        ++i;
      } else {
        i += decode_utf8(std::string_view(p, n), i).size;
      }
      ++columns;
    }
    add_text(out, p, i);
    in_.skip(i);
    column_ += columns;
    if (stopped || (in_.all_visible() && i >= n)) return;
  }
}

// A field that begins with a quote, up to its closing quote. Text between the closing quote
// and the end of the field is a fault of the record and is left out.
void CsvReader::read_quoted(CsvField& f, std::vector<std::string>* errors) {
  f.quoted = true;
  const std::int64_t open_line = line_;
  const std::int64_t open_column = column_;
  step();
  for (;;) {
    take_until(&f, true, false);
    if (in_.at_end()) {
      unterminated_ =
          where(open_line, open_column) + ": the quoted field that begins here is never closed";
      return;
    }
    if (in_.peek() != '"') {
      add_text(&f, "\n", 1);
      step();
    } else if (in_.look(2) >= 2 && in_.data()[1] == '"') {
      if (!f.cut) f.doubled.push_back(f.text.size());
      add_text(&f, "\"", 1);
      in_.skip(2);
      column_ += 2;
    } else {
      step();
      break;
    }
  }
  if (!in_.at_end() && !at_field_end()) {
    if (errors != nullptr) {
      errors->push_back(
          where(line_, column_) +
          ": text after the closing quote (a quote inside a quoted field is written twice)");
    }
    take_until(nullptr, false, true);
  }
}

// A field that does not begin with a quote, up to the next comma or line break. The first
// quote in it is a fault of the record; the quotes stay in the text.
void CsvReader::read_plain(CsvField& f, std::vector<std::string>* errors) {
  bool reported = false;
  for (;;) {
    take_until(&f, true, true);
    if (in_.at_end() || in_.peek() != '"') return;
    if (!reported && errors != nullptr) {
      errors->push_back(where(line_, column_) +
                        ": a quote inside a field that does not begin with one (quote the whole "
                        "field and write the quote twice)");
      reported = true;
    }
    add_text(&f, "\"", 1);
    step();
  }
}

bool CsvReader::next(CsvRecord& record, std::size_t max_fields) {
  clear(record, &pool_);
  if (!started_) {
    started_ = true;
    if (in_.look(3) >= 3 && std::string_view(in_.data(), 3) == "\xEF\xBB\xBF") in_.skip(3);
  }
  // A field beyond the limit is read into this one, which each such field uses again.
  CsvField spare;
  auto new_field = [&]() -> CsvField& {
    if (record.fields.size() < max_fields) {
      CsvField& f = record.fields.emplace_back();
      if (!pool_.empty()) {
        f.text = std::move(pool_.back());
        f.text.clear();
        pool_.pop_back();
      }
      return f;
    }
    ++record.dropped;
    spare.text.clear();
    spare.doubled.clear();
    spare.quoted = false;
    spare.cut = false;
    spare.rest = {};
    return spare;
  };
  while (!in_.at_end()) {
    if (record.fields.empty() && record.dropped == 0) record.line = line_;
    CsvField& f = new_field();
    const bool kept = &f != &spare;
    f.line = line_;
    f.column = column_;
    if (in_.peek() == '"') {
      read_quoted(f, kept ? &record.errors : nullptr);
      if (!unterminated_.empty()) {
        clear(record);
        return false;
      }
    } else {
      read_plain(f, kept ? &record.errors : nullptr);
    }
    if (!in_.at_end() && in_.peek() == delimiter_) {
      step();
      if (!in_.at_end() && !at_line_end()) continue;
      // A separator at the end of a line is followed by one more, empty field.
      CsvField& empty = new_field();
      empty.line = line_;
      empty.column = column_;
    }
    const bool blank_line = record.fields.size() == 1 && record.dropped == 0 &&
                            record.fields[0].text.empty() && !record.fields[0].quoted;
    if (!in_.at_end()) step();  // the line break
    if (!blank_line) return true;
    clear(record, &pool_);
  }
  return false;
}

CsvParse parse_csv(std::string_view text, std::string_view name, char delimiter) {
  CsvParse out;
  CsvReader reader(text, name, delimiter);
  CsvRecord record;
  while (reader.next(record)) out.records.push_back(std::move(record));
  out.unterminated = reader.unterminated();
  return out;
}

namespace {

std::string code_point(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// A text from the input, quoted for a message: characters that could act on a terminal
// (controls, the bidirectional and other format characters) are shown as U+XXXX, bytes that
// are not UTF-8 as <0xXX>; after kQuotedChars characters the text is cut, and "…" follows.
std::string show(std::string_view text) {
  std::string out = "\"";
  std::size_t shown = 0;
  for (std::size_t at = 0; at < text.size(); ++shown) {
    if (shown == kQuotedChars) {
      out += "\u2026";
      break;
    }
    const Utf8Char u = decode_utf8(text, at);
    const char32_t cp = u.cp;
    at += u.size;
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

// The message for the first byte of a field that is not UTF-8, if there is one.
std::optional<std::string> bad_utf8(const CsvField& f, const RecordSource& src) {
  if (std::all_of(f.text.begin(), f.text.end(),
                  [](char b) { return static_cast<unsigned char>(b) < 0x80; })) {
    return std::nullopt;
  }
  CsvChars chars(f);
  for (CsvChar c; chars.next(c);) {
    if (c.cp >= kBadByte) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(c.cp - kBadByte) & 0xFFu);
      return src.where(c.line, c.column) + ": not valid UTF-8 (byte " + buf + ")";
    }
  }
  return std::nullopt;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

int schema_width_of(std::string_view column);

int schema_width(std::string_view column) {
  // The widths of the texts, looked up in the schema once.
  static const int question = schema_width_of("question");
  static const int answer = schema_width_of("answer_a");
  if (column == "question") return question;
  if (column.substr(0, 7) == "answer_") return answer;
  return schema_width_of(column);
}

int schema_width_of(std::string_view column) {
  std::string upper(column);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const dbf::FieldSpec& f : question_schema()) {
    if (f.name == upper) return f.width;
  }
  return 0;
}

// How a text field is converted: whether the characters of plain_forms() are refused, and how
// many were written in their plain forms.
struct TextRules {
  bool strict = false;
  std::size_t* folded = nullptr;
};

// A text field in code page 437, its trailing blanks dropped (the file pads with blanks).
// Typographic characters that code page 437 lacks are written in their plain forms, unless
// the rules are strict.
// The text goes into `out`, whose room is used again; an error instead when it cannot be stored.
std::optional<Error> text_field(const CsvField& f, std::string_view column, const RecordSource& src,
                                const TextRules& rules, std::string& out) {
  std::size_t n = f.text.size();
  while (n > 0 && f.text[n - 1] == ' ') --n;
  auto fault = [&](std::int64_t line, std::int64_t col, const std::string& what) {
    return Error{src.where(line, col) + " (" + std::string(column) + "): " + what};
  };
  if (trim(std::string_view(f.text).substr(0, n)).empty() && (!f.cut || f.rest.blank))
    return fault(f.line, f.column, "the field is empty");
  const int width = schema_width(column);
  // Printable ASCII is itself in code page 437: such a text is stored as it is, which is what
  // the walk below would find, without the walk.
  if (!f.cut && std::all_of(f.text.begin(), f.text.begin() + static_cast<std::ptrdiff_t>(n),
                            [](char b) { return b >= 0x20 && b < 0x7F; })) {
    if (n > static_cast<std::size_t>(width)) {
      return fault(f.line, f.column,
                   std::to_string(n) + " characters, more than the " + std::to_string(width) +
                       " the question file holds");
    }
    out.assign(f.text, 0, n);
    return std::nullopt;
  }
  out.clear();
  std::size_t folded = 0;
  CsvChars chars(f);
  for (CsvChar c; chars.next(c) && c.offset < n;) {
    const char32_t cp = c.cp;
    if (cp == '\n') return fault(c.line, c.column, "a line break inside the field");
    if (cp < 0x20 || cp == 0x7F)
      return fault(c.line, c.column, "the control character " + code_point(cp));
    if (cp < 0x7F) {
      out += static_cast<char>(cp);  // printable ASCII is itself in code page 437
      continue;
    }
    if (const std::optional<std::uint8_t> b = unicode_to_cp437(cp)) {
      out += static_cast<char>(*b);
      continue;
    }
    const std::optional<std::string_view> plain = plain_form(cp);
    if (plain && !rules.strict) {
      out += *plain;
      ++folded;
      continue;
    }
    std::string what = "the character " + describe_char(cp) + " is not in code page 437";
    if (plain) what += " (without --strict it is written as \"" + std::string(*plain) + "\")";
    return fault(c.line, c.column, what);
  }
  // Of a field cut short the rest was only looked at: blanks at the end are dropped as ever,
  // and printable ASCII counts a character a byte.
  if (f.cut && !f.rest.blank) {
    const std::uint64_t length =
        out.size() + (f.text.size() - n) + f.rest.bytes - f.rest.trailing_blanks;
    if (f.rest.plain && length > static_cast<std::uint64_t>(width)) {
      return fault(f.line, f.column,
                   std::to_string(length) + " characters, more than the " + std::to_string(width) +
                       " the question file holds");
    }
    return fault(f.line, f.column,
                 "more than " + std::to_string(kMaxFieldBytes) + " bytes, far more than the " +
                     std::to_string(width) + " characters the question file holds");
  }
  // A plain form may be a blank, or nothing.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.find_first_not_of(' ') == std::string::npos)
    return fault(f.line, f.column, "the field is empty");
  if (out.size() > static_cast<std::size_t>(width)) {
    return fault(f.line, f.column,
                 std::to_string(out.size()) + " characters, more than the " +
                     std::to_string(width) + " the question file holds");
  }
  if (rules.folded != nullptr) *rules.folded += folded;
  return std::nullopt;
}

// The value of a field, blanks around it dropped; of a field cut short whose rest holds more
// than blanks, something that is no value.
std::string_view value_of(const CsvField& f) {
  if (f.cut && !f.rest.blank) return f.text;
  return trim(f.text);
}

Result<char> correct_field(const CsvField& f, const RecordSource& src) {
  const std::string_view v = value_of(f);
  if (v.size() == 1) {
    char c = v[0];
    if (c >= 'a' && c <= 'd') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'D') return c;
  }
  return Error{src.where(f.line, f.column) +
               " (correct): the right answer must be A, B, C or D, not " + show(f.text)};
}

Result<int> category_field(const CsvField& f, const RecordSource& src) {
  const std::string_view v = value_of(f);
  if (v.size() == 1 && v[0] >= '1' && v[0] <= '6') return v[0] - '0';
  return Error{src.where(f.line, f.column) +
               " (category): the category must be a number from 1 to 6, not " + show(f.text)};
}

// The asked mark: "Y", "N", or empty for a blank mark (not asked either).
Result<char> viewed_field(const CsvField& f, const RecordSource& src) {
  const std::string_view v = value_of(f);
  if (v.empty()) return ' ';
  if (v.size() == 1 && (v[0] == 'Y' || v[0] == 'N')) return v[0];
  return Error{src.where(f.line, f.column) +
               " (viewed): the asked mark must be Y, N or empty, not " + show(f.text) +
               " (the game counts only a capital Y as asked)"};
}

// The fields of a header row that are kept: a question file has 7 or 8 columns, so every column
// after the eighth is a fault, and the first few of them say enough.
constexpr std::size_t kHeaderFields = 4 * kCsvColumns.size();

// Reads the questions of a source of question records, the header row first, collecting the
// errors and warnings as it goes.
class QuestionReader {
 public:
  QuestionReader(RecordSource& source, const CsvOptions& options, QuestionSink& sink,
                 RepeatIndex* repeats, const HeaderHint& hint)
      : source_(source),
        strict_(options.strict),
        sink_(sink),
        repeats_(repeats),
        hint_(hint),
        delimiter_(options.delimiter) {}

  QuestionReport read() {
    CsvRecord header;
    if (!source_.next(header, kHeaderFields)) {
      error(source_.unterminated().empty() ? source_.name() + ": the file is empty (no header row)"
                                           : source_.unterminated());
      return std::move(out_);
    }
    if (!read_header(header)) {
      // Without a usable header the rows cannot be read; a quoted field left open is still
      // worth knowing.
      for (CsvRecord rest; source_.next(rest, 1);) {
      }
      if (!source_.unterminated().empty()) error(source_.unterminated());
      return std::move(out_);
    }
    read_rows();
    if (!source_.unterminated().empty()) error(source_.unterminated());
    if (out_.errors.empty() && out_.questions == 0) {
      error(source_.name() + ": the file holds no questions");
    }
    return std::move(out_);
  }

 private:
  void error(std::string e) { add_listed(out_.errors, out_.errors_unlisted, std::move(e)); }
  std::size_t errors_so_far() const { return out_.errors.size() + out_.errors_unlisted; }

  // Finds which column holds which value; false, with the reasons among the errors, when the
  // header row cannot be used.
  bool read_header(const CsvRecord& header) {
    // Read with another separator than the file's, a header row is one long unknown column,
    // and that is what to say first; the columns it lacks then go without saying.
    const bool wrong_separator =
        hint_.seems && *hint_.seems != delimiter_ && hint_.known < kCsvColumns.size() - 1;
    if (wrong_separator) {
      error(source_.where(header.line, 1) + ": the header row seems to use " +
            delimiter_words(*hint_.seems) + " as separators, not " + delimiter_words(delimiter_) +
            ": " + delimiter_option(*hint_.seems) + " reads it");
    }
    bool ok = header.errors.empty() && !wrong_separator;
    if (header.dropped > 0) {
      const std::size_t columns = header.fields.size() + header.dropped;
      error(source_.where(header.line, 1) + ": the header row has " + std::to_string(columns) +
            " columns; a question file has " + std::to_string(kCsvColumns.size() - 1) + " or " +
            std::to_string(kCsvColumns.size()));
      ok = false;
    }
    for (const std::string& e : header.errors) error(e);
    for (std::size_t k = 0; k < header.fields.size(); ++k) {
      if (!take_column(header.fields[k], k)) ok = false;
    }
    for (std::size_t role = 0; role < kCsvColumns.size(); ++role) {
      if (!seen_[role] && role != kOptionalColumn) {
        if (!wrong_separator) {
          error(source_.where(header.line, 1) + ": the header row has no column " +
                std::string(kCsvColumns[role]));
        }
        ok = false;
      }
    }
    header_fields_ = header.fields.size();
    return ok;
  }

  // Takes the header field `h`, column `k`, as the column of the value it names.
  bool take_column(const CsvField& h, std::size_t k) {
    const std::string label = lower_ascii(trim(h.text));
    const auto it = std::find(kCsvColumns.begin(), kCsvColumns.end(), label);
    const std::string at = source_.where(h.line, h.column);
    if (it == kCsvColumns.end()) {
      error(at + ": unknown column " + show(h.text) +
            " (the columns are question, answer_a, answer_b, answer_c, answer_d, correct, "
            "category and, if wanted, viewed)");
      return false;
    }
    const auto role = static_cast<std::size_t>(it - kCsvColumns.begin());
    if (seen_[role]) {
      error(at + ": the column " + label + " appears twice");
      return false;
    }
    seen_[role] = true;
    column_of_[role] = k;
    return true;
  }

  void read_rows() {
    CsvRecord rec;
    StoredQuestion q;
    // A record with more fields than the header is wrong whatever they hold: one more than the
    // header is kept, to know that, and the rest are only counted.
    while (source_.next(rec, header_fields_ + 1)) {
      q.viewed = 'N';
      if (!read_question(rec, q)) continue;
      warn(q, rec);
      // Once there are errors nothing will be written: the questions need not go anywhere.
      if (out_.errors.empty() && out_.errors_unlisted == 0) sink_.add(q, rec.line);
      ++out_.questions;
    }
  }

  // Reads the values of a record into `q`; false when the record has errors.
  bool read_question(const CsvRecord& rec, StoredQuestion& q) {
    const std::size_t errors_before = errors_so_far();
    for (const std::string& e : rec.errors) error(e);
    if (rec.fields.size() != header_fields_) {
      error(source_.where(rec.line, 1) + ": " + std::to_string(rec.fields.size() + rec.dropped) +
            " fields, but the header row has " + std::to_string(header_fields_));
      return false;
    }
    for (std::size_t role = 0; role < kCsvColumns.size(); ++role) {
      if (seen_[role]) read_value(role, rec.fields[column_of_[role]], q);
    }
    return errors_so_far() == errors_before;
  }

  // Reads the value of `role` from its field into `q`, or notes why it cannot be read.
  void read_value(std::size_t role, const CsvField& f, StoredQuestion& q) {
    if (std::optional<std::string> bad = bad_utf8(f, source_)) {
      // The first says what to do when the file is in another charset.
      if (!utf8_hint_given_) {
        *bad += "; if the file is in another charset, give it: --encoding windows-1252 (or " +
                std::string("iso-8859-1, iso-8859-15, cp437)");
        utf8_hint_given_ = true;
      }
      error(*bad);
      return;
    }
    if (role < 5) {
      std::string* texts[] = {&q.question, &q.answers[0], &q.answers[1], &q.answers[2],
                              &q.answers[3]};
      if (std::optional<Error> e = text_field(f, kCsvColumns[role], source_,
                                              TextRules{strict_, &out_.folded}, *texts[role])) {
        error(std::move(e->text));
      }
    } else if (role == 5) {
      take(correct_field(f, source_), q.correct);
    } else if (role == 6) {
      take(category_field(f, source_), q.category);
    } else {
      take(viewed_field(f, source_), q.viewed);
    }
  }

  template <typename T>
  void take(Result<T> value, T& into) {
    if (value) {
      into = std::move(*value);
    } else {
      error(value.error());
    }
  }

  // What the game would show cut short, and repeats, are worth knowing but no reason to stop.
  void warn(const StoredQuestion& q, const CsvRecord& rec) {
    const std::size_t ordinal = out_.questions;
    const CsvField& qf = rec.fields[column_of_[0]];
    auto at = [&] { return source_.where(qf.line, qf.column); };
    for (const std::string& w : question_problems(q.question)) {
      out_.warnings.add(warning_key(ordinal, WarningKind::Question),
                        at().append(" (question): ").append(w));
    }
    for (const std::string& w :
         answer_problems({q.answers[0], q.answers[1], q.answers[2], q.answers[3]})) {
      out_.warnings.add(warning_key(ordinal, WarningKind::Answers),
                        source_.where(rec.line, 1) + ": " + w);
    }
    if (repeats_ == nullptr) return;
    if (const std::optional<std::int64_t> first =
            repeats_->seen(q.question, ordinal, qf.line, qf.column)) {
      out_.warnings.add(
          warning_key(ordinal, WarningKind::Repeat),
          at() + " (question): the same question as on line " + std::to_string(*first));
    }
  }

  RecordSource& source_;
  bool strict_;
  QuestionSink& sink_;
  RepeatIndex* repeats_;
  HeaderHint hint_;
  char delimiter_;
  bool utf8_hint_given_ = false;
  QuestionReport out_;
  // Which column holds which value, for the values whose column the header row has.
  std::array<std::size_t, kCsvColumns.size()> column_of_{};
  std::array<bool, kCsvColumns.size()> seen_{};
  std::size_t header_fields_ = 0;
};

// The questions met so far, by the form they are compared in, to find repeats: all in memory,
// for a list that is kept in memory anyway.
class RepeatsInMemory final : public RepeatIndex {
 public:
  std::optional<std::int64_t> seen(std::string_view question, std::size_t /*ordinal*/,
                                   std::int64_t line, std::int64_t /*column*/) override {
    const auto [it, fresh] = first_.emplace(repeat_key(question), line);
    if (fresh) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::int64_t> first_;
};

// Keeps the questions in a list, with the lines they begin on.
class ListSink final : public QuestionSink {
 public:
  explicit ListSink(CsvQuestions& into) : into_(into) {}
  void add(const StoredQuestion& q, std::int64_t line) override {
    into_.questions.push_back(q);
    into_.lines.push_back(static_cast<int>(line));
  }
  void restart() override {
    into_.questions.clear();
    into_.lines.clear();
  }

 private:
  CsvQuestions& into_;
};

}  // namespace

namespace {

std::string delimiter_option(char delimiter) {
  if (delimiter == '\t') return "--delimiter tab";
  return std::string("--delimiter '") + delimiter + "'";
}

// Where byte `offset` of a text in a single-byte charset stands: line and column from 1.
std::pair<int, int> byte_position(std::string_view text, std::size_t offset) {
  int line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      if (text[i] == '\r' && i + 1 < offset && text[i + 1] == '\n') ++i;
      ++line;
      line_start = i + 1;
    }
  }
  return {line, static_cast<int>(offset - line_start + 1)};
}

}  // namespace

// The number of header fields that name a column of a question file, read with `delimiter`.
std::size_t known_labels(std::string_view text, char delimiter) {
  CsvReader reader(text, "", delimiter);
  CsvRecord header;
  if (!reader.next(header, kHeaderFields)) return 0;
  std::size_t known = 0;
  for (const CsvField& f : header.fields) {
    const std::string label = lower_ascii(trim(f.text));
    if (std::find(kCsvColumns.begin(), kCsvColumns.end(), label) != kCsvColumns.end()) ++known;
  }
  return known;
}

char detect_delimiter(std::string_view utf8_text) {
  char best = ',';
  std::size_t best_known = 0;
  for (char d : kDelimiters) {
    const std::size_t known = known_labels(utf8_text, d);
    if (known > best_known) {
      best = d;
      best_known = known;
    }
  }
  return best;
}

std::optional<char> delimiter_in_header(std::string_view utf8_text) {
  std::array<std::size_t, kDelimiters.size()> counts{};
  bool quoted = false;
  for (char c : utf8_text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    const std::size_t k = kDelimiters.find(c);
    if (k != std::string_view::npos) ++counts[k];
  }
  const auto most = std::max_element(counts.begin(), counts.end());
  if (*most == 0) return std::nullopt;
  return kDelimiters[static_cast<std::size_t>(most - counts.begin())];
}

std::string delimiter_words(char delimiter) {
  switch (delimiter) {
    case ',':
      return "commas";
    case ';':
      return "semicolons";
    case '\t':
      return "tabs";
    default:
      return std::string("\"") + delimiter + "\"";
  }
}

Result<std::string> csv_text_in_utf8(std::string_view text, std::string_view name,
                                     Charset charset) {
  const std::string file(name);
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
    return Error{file +
                 ": the file is in UTF-16 (it begins with a UTF-16 byte order mark), which is "
                 "not read; save it as CSV in UTF-8, or in another charset and give --encoding"};
  }
  if (charset == Charset::Utf8) return std::string(text);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    return Error{file + ": the file begins with a UTF-8 byte order mark, so it is UTF-8, not " +
                 std::string(charset_name(charset)) + "; leave out --encoding"};
  }
  CharsetResult r = decode_charset(text, charset);
  if (r.bad_offset) {
    const auto [line, column] = byte_position(text, *r.bad_offset);
    return Error{where(name, line, column) + ": " + r.what};
  }
  return std::move(r.utf8);
}

void ListedMessages::add(std::uint64_t key, std::string message) {
  if (listed_.size() < kListedMessages) {
    const auto at =
        std::upper_bound(listed_.begin(), listed_.end(), key,
                         [](std::uint64_t k, const std::pair<std::uint64_t, std::string>& e) {
                           return k < e.first;
                         });
    listed_.insert(at, {key, std::move(message)});
    return;
  }
  ++unlisted_;
  if (key >= listed_.back().first) return;
  // It comes before the last one listed, which is counted instead.
  listed_.pop_back();
  const auto at = std::upper_bound(
      listed_.begin(), listed_.end(), key,
      [](std::uint64_t k, const std::pair<std::uint64_t, std::string>& e) { return k < e.first; });
  listed_.insert(at, {key, std::move(message)});
}

std::vector<std::string> ListedMessages::texts() const {
  std::vector<std::string> out;
  out.reserve(listed_.size());
  for (const auto& e : listed_) out.push_back(e.second);
  return out;
}

QuestionReport read_questions(RecordSource& source, const CsvOptions& options, QuestionSink& sink,
                              RepeatIndex* repeats, const HeaderHint& hint) {
  return QuestionReader(source, options, sink, repeats, hint).read();
}

CsvQuestions read_question_csv(std::string_view text, std::string_view name,
                               const CsvOptions& options) {
  std::string converted;
  if (options.charset != Charset::Utf8 || text.substr(0, 1) == "\xFF" ||
      text.substr(0, 1) == "\xFE") {
    Result<std::string> utf8 = csv_text_in_utf8(text, name, options.charset);
    if (!utf8) {
      CsvQuestions bad;
      bad.errors.push_back(utf8.error());
      return bad;
    }
    converted = std::move(*utf8);
    text = converted;
  }
  CsvOptions o = options;
  o.delimiter = options.delimiter != 0 ? options.delimiter : detect_delimiter(text);
  const HeaderHint hint{delimiter_in_header(text), known_labels(text, o.delimiter)};
  CsvQuestions out;
  out.delimiter = o.delimiter;
  CsvReader records(text, name, o.delimiter);
  ListSink sink(out);
  RepeatsInMemory repeats;
  QuestionReport report =
      read_questions(records, o, sink, options.report_repeats ? &repeats : nullptr, hint);
  out.folded = report.folded;
  out.errors = std::move(report.errors);
  out.errors_unlisted = report.errors_unlisted;
  out.warnings = report.warnings.texts();
  out.warnings_unlisted = report.warnings.unlisted();
  if (!out.errors.empty()) {
    out.questions.clear();
    out.lines.clear();
  }
  return out;
}

}  // namespace zt::tools
