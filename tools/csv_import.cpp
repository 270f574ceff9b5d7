// SPDX-License-Identifier: MIT
// Importing questions from CSV.
#include "tools/csv_import.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <unordered_map>

#include "questions/dbf.h"
#include "questions/question_schema.h"
#include "text/ascii_words.h"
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

// Adds `n` bytes to a field's text, up to kMaxFieldBytes: a longer field keeps its beginning, cut
// where a character ends, and is marked cut.
void add_text(CsvField* f, const char* bytes, std::size_t n) {
  if (f == nullptr || f->cut) return;
  if (f->text.size() + n <= kMaxFieldBytes) {
    f->text.append(bytes, n);
    return;
  }
  std::size_t keep = kMaxFieldBytes - f->text.size();
  while (keep > 0 && is_utf8_continuation(static_cast<unsigned char>(bytes[keep]))) --keep;
  f->text.append(bytes, keep);
  f->cut = true;
}

}  // namespace

CsvReader::CsvReader(ByteSource& bytes, char delimiter, std::string_view name)
    : in_(bytes), name_(name), delimiter_(delimiter) {
  make_stops();
}

CsvReader::CsvReader(std::string_view text, char delimiter, std::string_view name)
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
  if (in_.look(1) == 0) return;
  const char b = in_.peek();
  if (static_cast<unsigned char>(b) < 0x80 && b != '\n' && b != '\r') {
    in_.skip(1);
    ++column_;
    return;
  }
  const std::size_t n = in_.look(4);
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
    // The same stops, eight bytes at a time: a byte up to CR (line breaks, and a tab that may
    // separate), the quote and the separator when they stop the run (else a line break again),
    // and a byte that is not ASCII. A word that holds one is taken a byte at a time.
    const auto quote = static_cast<unsigned char>(stop_at_quote ? '"' : '\n');
    const auto sep = static_cast<unsigned char>(
        stop_at_delimiter && static_cast<unsigned char>(delimiter) < 0x80 ? delimiter : '\n');
    std::size_t i = 0;
    std::int64_t columns = 0;
    bool stopped = false;
    while (i < safe) {
      const std::size_t from = i;
      for (;;) {
        i = ascii::first_stop(std::string_view(p, safe), i, ascii::RunStops{'\r' + 1, quote, sep});
        // A tab or another control byte that stops nothing is taken, and the run goes on.
        if (i >= safe || static_cast<unsigned char>(p[i]) >= 0x80 ||
            stops[static_cast<unsigned char>(p[i])])
          break;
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

// Takes the most common field at once where it lies whole in what is visible: ASCII text without
// control bytes, quoted or not (without a quote written twice), ended by the separator or a line
// break. False, having taken nothing, for any other field, which read_plain() and read_quoted()
// take as they take this one: the same text, one column a byte.
bool CsvReader::take_simple(CsvField& f) {
  const char* p = in_.data();
  const std::size_t n = in_.visible();
  if (static_cast<unsigned char>(delimiter_) >= 0x80) return false;
  const bool quoted = n > 0 && p[0] == '"';
  const std::size_t from = quoted ? 1 : 0;
  // Where the text ends: at a quote, a byte up to CR, a byte that is not ASCII, or (not quoted)
  // the separator.
  const auto sep = static_cast<unsigned char>(quoted ? '"' : delimiter_);
  const std::size_t i =
      ascii::first_stop(std::string_view(p, n), from, ascii::RunStops{'\r' + 1, '"', sep});
  const std::size_t len = i - from;
  if (i >= n || len > kMaxFieldBytes) return false;
  // What follows the text, or the quote that closes it, must end the field.
  const std::size_t end = quoted ? i + 1 : i;
  if (quoted && p[i] != '"') return false;
  if (end >= n || (p[end] != delimiter_ && p[end] != '\n' && p[end] != '\r')) return false;
  f.text.clear();  // (clear and append: lighter than assign, which allows for overlap)
  f.text.append(p + from, len);
  f.quoted = quoted;
  in_.skip(end);
  column_ += static_cast<std::int64_t>(end);
  return true;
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

std::string CsvReader::where(std::int64_t line, std::int64_t column) const {
  return where_in(record_, line, column);
}

std::string CsvReader::where_in(std::int64_t record, std::int64_t line, std::int64_t column) const {
  return name_ + ", record " + std::to_string(record) + ", line " + std::to_string(line) +
         ", column " + std::to_string(column);
}

// Keeps the first `used` fields of `record`; the texts of the others go to the pool, to be used
// again.
void CsvReader::keep_fields(CsvRecord& record, std::size_t used) {
  for (std::size_t k = used; k < record.fields.size() && pool_.size() < 64; ++k)
    pool_.push_back(std::move(record.fields[k].text));
  record.fields.resize(used);
}

namespace {

// Starts a record afresh, its fields aside.
void restart(CsvRecord& record) {
  record.line = 1;
  record.errors.clear();
  record.dropped = 0;
}

}  // namespace

bool CsvReader::next(CsvRecord& record, std::size_t max_fields) {
  // The fields the record has are filled anew, the room of their texts used again.
  std::size_t used = 0;
  restart(record);
  // The record being read is the next one: the messages of its form name it.
  record_ = returned_ + 1;
  if (!started_) {
    started_ = true;
    if (in_.look(3) >= 3 && std::string_view(in_.data(), 3) == "\xEF\xBB\xBF") in_.skip(3);
  }
  // A field beyond the limit is read into this one, which each such field uses again.
  CsvField spare;
  auto new_field = [&]() -> CsvField& {
    CsvField* f = &spare;
    if (used >= max_fields) {
      ++record.dropped;
    } else if (used < record.fields.size()) {
      f = &record.fields[used++];
    } else {
      f = &record.fields.emplace_back();
      ++used;
      if (!pool_.empty()) {
        f->text = std::move(pool_.back());
        pool_.pop_back();
      }
    }
    f->text.clear();
    f->doubled.clear();
    f->quoted = false;
    f->cut = false;
    f->date = false;
    return *f;
  };
  while (!in_.at_end()) {
    if (used == 0 && record.dropped == 0) record.line = line_;
    CsvField& f = new_field();
    const bool kept = &f != &spare;
    f.line = line_;
    f.column = column_;
    if (take_simple(f)) {
      // Read whole; the separator after it, when another field follows on the line, taken here
      // as step() takes it.
      const char* after = in_.data();
      if (in_.visible() >= 2 && after[0] == delimiter_ && after[1] != '\n' && after[1] != '\r') {
        in_.skip(1);
        ++column_;
        continue;
      }
    } else if (in_.peek() == '"') {
      read_quoted(f, kept ? &record.errors : nullptr);
      if (!unterminated_.empty()) {
        keep_fields(record, 0);
        restart(record);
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
    const bool blank_line = used == 1 && record.dropped == 0 && record.fields[0].text.empty() &&
                            !record.fields[0].quoted;
    if (!in_.at_end()) step();  // the line break
    if (!blank_line) {
      keep_fields(record, used);
      returned_ = record_;
      return true;
    }
    used = 0;
    restart(record);
  }
  keep_fields(record, 0);
  return false;
}

CsvParse parse_csv(std::string_view text, std::string_view name, char delimiter) {
  CsvParse out;
  CsvReader reader(text, delimiter, name);
  CsvRecord record;
  while (reader.next(record)) out.records.push_back(std::move(record));
  out.unterminated = reader.unterminated();
  return out;
}

namespace {

std::string_view trim(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

// The fields of a header row that are kept: columns that no role takes are allowed (a notes
// column), but a header row of more is surely no question list's.
constexpr std::size_t kHeaderFields = 256;

// A record as the rules read it: its fields, and their places as the source names them.
class RecordRow final : public InputRow {
 public:
  explicit RecordRow(const RecordSource& source) : source_(source) {}
  void set(const CsvRecord& rec, std::size_t width) {
    rec_ = &rec;
    size_ = width;
    texts_.clear();
    date_cells_ = false;
    for (const CsvField& f : rec.fields) {
      texts_.emplace_back(f.text);
      date_cells_ = date_cells_ || f.date;
    }
  }
  std::string place(std::size_t k, std::optional<std::size_t> at) const override {
    if (k >= rec_->fields.size()) {
      return source_.where(rec_->line, static_cast<std::int64_t>(k) + 1);
    }
    const CsvField& f = rec_->fields[k];
    if (at) {
      CsvChars chars(f);
      for (CsvChar c; chars.next(c);) {
        if (c.offset == *at) return source_.where(c.line, c.column);
      }
    }
    return source_.where(f.line, f.column);
  }
  std::string row_place() const override { return source_.where_row(rec_->line); }
  bool date_cell(std::size_t k) const override {
    return k < rec_->fields.size() && rec_->fields[k].date;
  }

 private:
  const RecordSource& source_;
  const CsvRecord* rec_ = nullptr;
};

// Reads the questions of a source of question records, the header row first, collecting the
// errors and warnings as it goes. The form of the records (their fields, quoting faults) is the
// source's; what they mean is the rules' (question_rows.h).
class QuestionReader {
 public:
  QuestionReader(RecordSource& source, const CsvOptions& options, QuestionSink& sink,
                 RepeatIndex* repeats, const HeaderHint& hint)
      : source_(source),
        strict_(options.strict),
        sink_(sink),
        repeats_(repeats),
        hint_(hint),
        delimiter_(options.delimiter),
        rules_(source.name(), options),
        row_(source) {}

  QuestionReport read() {
    CsvRecord header;
    if (!source_.next(header, kHeaderFields)) {
      error(source_.unterminated().empty() ? source_.name() + ": the file is empty (no header row)"
                                           : source_.unterminated());
      return finish();
    }
    if (!read_header(header)) {
      // Without a usable header the rows cannot be read; a quoted field left open is still
      // worth knowing.
      for (CsvRecord rest; source_.next(rest, 1);) {
      }
      if (!source_.unterminated().empty()) error(source_.unterminated());
      return finish();
    }
    read_rows();
    if (!source_.unterminated().empty()) error(source_.unterminated());
    if (std::optional<std::string> lean = rules_.finish()) warn(UINT64_MAX, std::move(*lean));
    if (errors_so_far() == 0 && out_.questions == 0 && rules_.messages().skipped_count() == 0) {
      error(source_.name() + ": the file holds no questions");
    }
    return finish();
  }

 private:
  void error(std::string e) { rules_.error(std::move(e)); }
  std::size_t errors_so_far() const { return rules_.messages().error_count(); }

  // A warning, or with --strict an error.
  void warn(std::uint64_t key, std::string w) {
    if (strict_) {
      error(std::move(w) + " (an error with --strict)");
    } else {
      out_.warnings.add(key, std::move(w));
    }
  }

  QuestionReport finish() {
    RowMessages& m = rules_.messages();
    out_.errors = std::move(m.errors);
    out_.errors_unlisted = m.errors_unlisted;
    out_.notes = std::move(m.notes);
    out_.notes_unlisted = m.notes_unlisted;
    out_.skipped = std::move(m.skipped);
    out_.skipped_unlisted = m.skipped_unlisted;
    out_.folded = rules_.folded();
    out_.shuffled = rules_.shuffled();
    out_.seed = rules_.seed();
    return std::move(out_);
  }

  // Finds which column holds which value; false, with the reasons among the errors, when the
  // header row cannot be used.
  bool read_header(const CsvRecord& header) {
    // Read with another separator than the file's, a header row is one long unknown column,
    // and that is what to say first; the columns it lacks then go without saying.
    const bool wrong_separator = hint_.seems && *hint_.seems != delimiter_ && hint_.known < 2;
    if (wrong_separator) {
      error(source_.where(header.line, 1) + ": the header row seems to use " +
            delimiter_words(*hint_.seems) + " as separators, not " + delimiter_words(delimiter_) +
            ": " + delimiter_option(*hint_.seems) + " reads it");
      return false;
    }
    bool ok = header.errors.empty();
    if (header.dropped > 0) {
      error(source_.where(header.line, 1) + ": the header row has " +
            std::to_string(header.fields.size() + header.dropped) + " columns, more than " +
            std::to_string(kHeaderFields) + ": is it a question list?");
      ok = false;
    }
    for (const std::string& e : header.errors) error(e);
    if (!ok) return false;
    header_fields_ = header.fields.size();
    // A sheet's header row ends at its last cell with text.
    while (!source_.fixed_width() && header_fields_ > 0 &&
           trim(header.fields[header_fields_ - 1].text).empty())
      --header_fields_;
    row_.set(header, header_fields_);
    return rules_.header(row_);
  }

  void read_rows() {
    CsvRecord rec;
    std::vector<std::string> warnings;
    const bool fixed = source_.fixed_width();
    std::size_t beyond = 0;  // rows of a sheet with text right of the header's columns
    std::int64_t first_beyond = 0;
    // A record with more fields than the header is wrong whatever they hold: one more than the
    // header is kept, to know that, and the rest are only counted.
    while (source_.next(rec, fixed ? header_fields_ + 1 : header_fields_)) {
      const bool wrong_width = fixed && rec.fields.size() != header_fields_;
      std::vector<std::string> faults;
      if (!rec.errors.empty() || wrong_width) faults = rec.errors;
      if (wrong_width) {
        faults.push_back(source_.where(rec.line, 1) + ": " +
                         std::to_string(rec.fields.size() + rec.dropped) +
                         " fields, but the header row has " + std::to_string(header_fields_));
      }
      if (!fixed) {
        if (rec.dropped > 0 && beyond++ == 0) first_beyond = rec.line;
        // A row with nothing under the header (only a note beside the table) is no question.
        if (std::all_of(rec.fields.begin(), rec.fields.end(),
                        [](const CsvField& f) { return trim(f.text).empty(); }))
          continue;
      }
      if (!faults.empty()) {
        rules_.refuse(source_.where_row(rec.line), std::move(faults));
        continue;
      }
      row_.set(rec, header_fields_);
      warnings.clear();
      const StoredQuestion* q = rules_.row(row_, warnings);
      if (q == nullptr) continue;
      const std::size_t ordinal = out_.questions;
      for (std::string& w : warnings)
        warn(warning_key(ordinal, WarningKind::Question), std::move(w));
      find_repeat(*q, rec, ordinal);
      // Once there are errors nothing will be written: the questions need not go anywhere.
      if (errors_so_far() == 0) sink_.add(*q, rec.line);
      ++out_.questions;
    }
    if (beyond > 0) {
      rules_.note(source_.name() + ": " + std::to_string(beyond) +
                  (beyond == 1 ? " row has" : " rows have") +
                  " text right of the header row's last column (the first " +
                  source_.refer(first_beyond) + "): it is not used");
    }
  }

  void find_repeat(const StoredQuestion& q, const CsvRecord& rec, std::size_t ordinal) {
    if (repeats_ == nullptr) return;
    const std::size_t k = rules_.question_column();
    const CsvField* qf = k < rec.fields.size() ? &rec.fields[k] : nullptr;
    const std::int64_t line = qf != nullptr ? qf->line : rec.line;
    const std::int64_t column = qf != nullptr ? qf->column : 1;
    if (const std::optional<std::int64_t> first =
            repeats_->seen(q.question, ordinal, line, column)) {
      warn(warning_key(ordinal, WarningKind::Repeat), source_.where(line, column) +
                                                          " (question): the same question as " +
                                                          source_.refer(*first));
    }
  }

  RecordSource& source_;
  bool strict_;
  QuestionSink& sink_;
  RepeatIndex* repeats_;
  HeaderHint hint_;
  char delimiter_;
  QuestionRules rules_;
  RecordRow row_;
  QuestionReport out_;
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
  CsvReader reader(text, delimiter, "");
  CsvRecord header;
  if (!reader.next(header, kHeaderFields)) return 0;
  std::size_t known = 0;
  for (const CsvField& f : header.fields) {
    if (known_label(trim(f.text))) ++known;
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
  // A header in names no layout knows (one that --columns maps) is cut where it has the most
  // separators.
  if (best_known == 0) return delimiter_in_header(utf8_text).value_or(',');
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

Result<std::string> csv_text_in_utf8(std::string_view text, Charset charset,
                                     std::string_view name) {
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

void QuestionMessages::take(QuestionReport&& report) {
  folded = report.folded;
  errors = std::move(report.errors);
  errors_unlisted = report.errors_unlisted;
  warnings = report.warnings.texts();
  warnings_unlisted = report.warnings.unlisted();
  notes = std::move(report.notes);
  notes_unlisted = report.notes_unlisted;
  skipped = std::move(report.skipped);
  skipped_unlisted = report.skipped_unlisted;
  shuffled = report.shuffled;
  seed = report.seed;
}

CsvQuestions read_question_csv(std::string_view text, std::string_view name,
                               const CsvOptions& options) {
  std::string converted;
  if (options.charset != Charset::Utf8 || text.substr(0, 1) == "\xFF" ||
      text.substr(0, 1) == "\xFE") {
    Result<std::string> utf8 = csv_text_in_utf8(text, options.charset, name);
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
  CsvReader records(text, o.delimiter, name);
  ListSink sink(out);
  RepeatsInMemory repeats;
  out.take(read_questions(records, o, sink, options.report_repeats ? &repeats : nullptr, hint));
  if (!out.errors.empty()) {
    out.questions.clear();
    out.lines.clear();
  }
  return out;
}

}  // namespace zt::tools
