// SPDX-License-Identifier: MIT
// Reading workbooks: the ZIP archive through libzip, its XML parts through expat.
//
// libzip checks the archive's central directory against its entries (ZIP_CHECKCONS) and reads
// an entry as a stream, so a part is unpacked a block at a time. expat parses a block at a time
// too and calls back for each element; with namespaces on, the element names carry their
// namespace, so that a file that uses other prefixes than the usual ones reads the same. A part
// with a document type declaration is refused: no workbook needs one, and without it no entity
// can be declared, let alone expanded.
#include "tools/workbook/workbook.h"

#include <expat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "tools/lib_text.h"

namespace zt::tools {

std::string column_letters(std::uint32_t column) {
  std::string out;
  while (column > 0) {
    const std::uint32_t d = (column - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + d));
    column = (column - 1) / 26;
  }
  return out;
}

bool looks_like_zip(std::string_view head) {
  return head.substr(0, 4) == std::string_view("PK\x03\x04", 4) ||
         head.substr(0, 4) == std::string_view("PK\x05\x06", 4);
}

namespace {

// The line of the parser's error: Expat 2.9 (Debian 13) deprecates the XML_Size form for its
// 64-bit one, which Expat 2.5 (Debian 12) does not have.
std::uint64_t error_line(XML_Parser parser) {
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 9)
  return XML_GetCurrentLineNumber64(parser);
#else
  return XML_GetCurrentLineNumber(parser);
#endif
}

constexpr std::size_t kBlock = std::size_t{64} << 10;

std::string mib(std::uint64_t bytes) {
  if (bytes < (std::uint64_t{1} << 20)) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes >> 20) + " MiB";
}

// ---- The archive --------------------------------------------------------------------------

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

// One part of the archive, read as a stream with its limits kept.
class Part {
 public:
  Part(zip_t* zip, zip_uint64_t index, std::string name, const WorkbookLimits& limits,
       std::string file)
      : name_(std::move(name)), file_(std::move(file)), limits_(limits) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, index, 0, &st) != 0) {
      error_ = where() + "cannot be read (" + std::string(zip_strerror(zip)) + ")";
      return;
    }
    if ((st.valid & ZIP_STAT_SIZE) != 0) declared_ = st.size;
    if ((st.valid & ZIP_STAT_COMP_SIZE) != 0) packed_ = st.comp_size;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
      error_ = where() + "is encrypted (save the workbook without a password)";
      return;
    }
    if (const std::string why = too_large(declared_); !why.empty()) {
      error_ = why;
      return;
    }
    file_ptr_.reset(zip_fopen_index(zip, index, 0));
    if (!file_ptr_) {
      error_ = where() + "cannot be unpacked (" + std::string(zip_strerror(zip)) + ")";
    }
  }

  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }

  // Up to `n` bytes into `buf`; 0 at the end, -1 on an error (error() says).
  std::int64_t read(char* buf, std::size_t n) {
    if (!error_.empty()) return -1;
    const zip_int64_t got = zip_fread(file_ptr_.get(), buf, n);
    if (got < 0) {
      error_ = where() + "is damaged (" + std::string(zip_file_strerror(file_ptr_.get())) + ")";
      return -1;
    }
    read_ += static_cast<std::uint64_t>(got);
    if (const std::string why = too_large(read_); !why.empty()) {
      error_ = why;
      return -1;
    }
    return got;
  }

 private:
  std::string where() const {
    return file_ + ": the part " + safe_excerpt(name_) + " of the workbook ";
  }

  // Why `size` unpacked bytes are too many for this part, if they are.
  std::string too_large(std::uint64_t size) const {
    if (size > limits_.part_bytes) {
      return where() + "unpacks to more than " + mib(limits_.part_bytes) +
             ", more than any question list needs: it is refused";
    }
    if (size > (std::uint64_t{1} << 20) && packed_ > 0 && size / packed_ > limits_.ratio) {
      return where() + "unpacks to more than " + std::to_string(limits_.ratio) +
             " times its packed size (a zip bomb, or no workbook of a spreadsheet program): it is "
             "refused";
    }
    return {};
  }

  std::string name_;
  std::string file_;
  WorkbookLimits limits_;
  std::unique_ptr<zip_file_t, ZipFileCloser> file_ptr_;
  std::uint64_t declared_ = 0;
  std::uint64_t packed_ = 0;
  std::uint64_t read_ = 0;
  std::string error_;
};

// ---- XML ----------------------------------------------------------------------------------

// Namespaces, as expat joins them to the local name ("URI|name").
constexpr std::string_view kOdsTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0|";
constexpr std::string_view kOdsText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0|";
constexpr std::string_view kOdsOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0|";
constexpr std::string_view kXlsxMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main|";
constexpr std::string_view kXlsxStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main|";
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships|";
constexpr std::string_view kRelStrictNs =
    "http://purl.oclc.org/ooxml/officeDocument/relationships|";
constexpr std::string_view kPackageRels =
    "http://schemas.openxmlformats.org/package/2006/relationships|";

// The local name of a namespaced name when it is in namespace `ns`; empty otherwise.
std::string_view local_in(std::string_view name, std::string_view ns) {
  if (name.substr(0, ns.size()) != ns) return {};
  return name.substr(ns.size());
}

// The local name in the main namespace of a .xlsx part (transitional or strict).
std::string_view xlsx_local(std::string_view name) {
  std::string_view l = local_in(name, kXlsxMain);
  return l.empty() ? local_in(name, kXlsxStrict) : l;
}

// The value of attribute `name` (namespaced as expat gives it, or plain), if present.
std::optional<std::string_view> attribute(const XML_Char** attrs, std::string_view name) {
  for (const XML_Char** a = attrs; *a != nullptr; a += 2) {
    if (name == a[0]) return std::string_view(a[1]);
  }
  return std::nullopt;
}

// The handlers of one part. Each is told the element's full name.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view name, const XML_Char** attrs) = 0;
  virtual void end(std::string_view name) = 0;
  virtual void text(std::string_view chars) = 0;
  // A fault found by a handler stops the parse: the text to tell.
  std::string fault;
};

// Parses one part, a block at a time, into a handler. feed() parses the next block; the handler
// may have more to give after each.
class XmlPart {
 public:
  XmlPart(std::unique_ptr<Part> part, XmlHandler& handler, std::string file)
      : part_(std::move(part)), handler_(handler), file_(std::move(file)) {
    parser_ = XML_ParserCreateNS(nullptr, '|');
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlPart::on_start, &XmlPart::on_end);
    XML_SetCharacterDataHandler(parser_, &XmlPart::on_text);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlPart::on_doctype);
  }
  XmlPart(const XmlPart&) = delete;
  XmlPart& operator=(const XmlPart&) = delete;
  ~XmlPart() { XML_ParserFree(parser_); }

  // Parses the next block; false at the end of the part or on an error (error() says).
  bool feed() {
    if (done_) return false;
    if (!part_->error().empty()) return fail(part_->error());
    buf_.resize(kBlock);
    const std::int64_t got = part_->read(buf_.data(), buf_.size());
    if (got < 0) return fail(part_->error());
    const bool last = got == 0;
    if (XML_Parse(parser_, buf_.data(), static_cast<int>(got), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      if (!doctype_.empty()) return fail(doctype_);
      if (!handler_.fault.empty()) return fail(handler_.fault);
      return fail(file_ + ": the part " + safe_excerpt(part_->name()) +
                  " of the workbook is not well-formed XML (" +
                  XML_ErrorString(XML_GetErrorCode(parser_)) + " at its line " +
                  std::to_string(error_line(parser_)) + ")");
    }
    if (last) done_ = true;
    return !last;
  }

  // Parses the whole part; false on an error.
  bool run() {
    while (feed()) {
    }
    return error_.empty();
  }

  const std::string& error() const { return error_; }

 private:
  bool fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    done_ = true;
    return false;
  }

  void stop_if_faulted() {
    if (!handler_.fault.empty()) XML_StopParser(parser_, XML_FALSE);
  }

  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char** attrs) {
    auto* p = static_cast<XmlPart*>(self);
    p->handler_.start(name, attrs);
    p->stop_if_faulted();
  }
  static void XMLCALL on_end(void* self, const XML_Char* name) {
    auto* p = static_cast<XmlPart*>(self);
    p->handler_.end(name);
    p->stop_if_faulted();
  }
  static void XMLCALL on_text(void* self, const XML_Char* s, int len) {
    auto* p = static_cast<XmlPart*>(self);
    p->handler_.text(std::string_view(s, static_cast<std::size_t>(len)));
    p->stop_if_faulted();
  }
  static void XMLCALL on_doctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                 int) {
    auto* p = static_cast<XmlPart*>(self);
    p->doctype_ = p->file_ + ": the part " + safe_excerpt(p->part_->name()) +
                  " of the workbook holds a document type declaration, which no workbook "
                  "has: it is refused";
    XML_StopParser(p->parser_, XML_FALSE);
  }

  std::unique_ptr<Part> part_;
  XmlHandler& handler_;
  std::string file_;
  XML_Parser parser_ = nullptr;
  std::string buf_;
  bool done_ = false;
  std::string doctype_;
  std::string error_;
};

// ---- Rows as they are found ---------------------------------------------------------------

// What a cell of a row costs besides its text, counted against the limits of a row and of the
// sheet, so that a sheet of many tiny cells is held to them too.
constexpr std::uint64_t kCellRoom = 16;

// Collects the cells of the row being read and hands out complete rows, a row repeated by the
// file (an .ods file writes equal rows once with a count) as often as it is repeated. Keeps the
// limits on the text of a cell, of a row and of the sheet.
class RowQueue {
 public:
  RowQueue(const WorkbookLimits& limits, std::string where)
      : limits_(limits), where_(std::move(where)) {}

  std::string fault;

  void begin_row(std::uint32_t row) {
    row_.row = row;
    row_.cells.clear();
    row_bytes_ = 0;
  }
  // Adds a cell `repeat` times from `column`; false when a limit is broken (fault says).
  bool add_cell(std::uint32_t column, std::string text, CellKind kind, std::uint32_t repeat) {
    if (text.empty()) return true;
    if (!row_.cells.empty() && column <= row_.cells.back().column) {
      return fail("row " + std::to_string(row_.row) + ": the cell of column " +
                  column_letters(column) + " comes after the one of column " +
                  column_letters(row_.cells.back().column) + " (is the file damaged?)");
    }
    if (column > kMaxSheetColumns)
      return fail("row " + std::to_string(row_.row) +
                  ": a cell beyond the last column a spreadsheet has");
    repeat = std::min<std::uint32_t>(repeat, kMaxSheetColumns - column + 1);
    if (text.size() > limits_.cell_bytes) {
      return fail("row " + std::to_string(row_.row) + ", column " + column_letters(column) +
                  ": the cell holds more than " + std::to_string(limits_.cell_bytes >> 10) +
                  " KiB of text, more than any question needs");
    }
    // A cell costs its room in the row besides its text.
    row_bytes_ += (text.size() + kCellRoom) * repeat;
    if (row_bytes_ > limits_.row_bytes) {
      return fail("row " + std::to_string(row_.row) + ": the row holds more than " +
                  mib(limits_.row_bytes) + " of text, more than any question needs");
    }
    for (std::uint32_t k = 0; k + 1 < repeat; ++k)
      row_.cells.push_back(SheetCell{column + k, text, kind});
    row_.cells.push_back(SheetCell{column + repeat - 1, std::move(text), kind});
    return true;
  }
  // Ends the row, which the file repeats `repeat` times; false when a limit is broken.
  bool end_row(std::uint32_t repeat) {
    if (row_.cells.empty()) return true;
    if (row_.row > kMaxSheetRows) return fail("a row beyond the last row a spreadsheet has");
    if (row_.row <= last_row_) {
      return fail("row " + std::to_string(row_.row) + " comes after row " +
                  std::to_string(last_row_) + " (is the file damaged?)");
    }
    repeat = std::min<std::uint32_t>(repeat, kMaxSheetRows - row_.row + 1);
    sheet_bytes_ += row_bytes_ * repeat;
    if (sheet_bytes_ > limits_.sheet_bytes) {
      return fail("the sheet holds more than " + mib(limits_.sheet_bytes) +
                  " of text, more than any question list needs");
    }
    last_row_ = row_.row + repeat - 1;
    ready_.push_back(Pending{std::move(row_), repeat});
    row_ = SheetRow{};
    return true;
  }

  bool empty() const { return ready_.empty(); }
  // Takes the next row; the queue must not be empty.
  void take(SheetRow& out) {
    Pending& p = ready_.front();
    if (p.repeat > 1) {
      out = p.row;
      ++p.row.row;
      --p.repeat;
      return;
    }
    out = std::move(p.row);
    ready_.pop_front();
  }

 private:
  bool fail(const std::string& why) {
    if (fault.empty()) fault = where_ + why;
    return false;
  }
  struct Pending {
    SheetRow row;
    std::uint32_t repeat = 1;
  };
  WorkbookLimits limits_;
  std::string where_;
  SheetRow row_;
  std::uint32_t last_row_ = 0;  // the last row with text handed on, repeats counted
  std::uint64_t row_bytes_ = 0;
  std::uint64_t sheet_bytes_ = 0;
  std::deque<Pending> ready_;
};

// A count attribute ("number-rows-repeated"): from 1 up, at most `max`.
std::uint32_t count_of(std::optional<std::string_view> v, std::uint32_t max) {
  if (!v) return 1;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return 1;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > max) return max;
  }
  return n == 0 ? 1 : static_cast<std::uint32_t>(n);
}

// A number attribute (a style's index, a format's id): 0 when missing or not a number, at most
// `max`.
std::uint32_t number_of(std::optional<std::string_view> v, std::uint32_t max) {
  if (!v || v->empty()) return 0;
  std::uint64_t n = 0;
  for (char c : *v) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > max) return max;
  }
  return static_cast<std::uint32_t>(n);
}

// ---- OpenDocument -------------------------------------------------------------------------

// The cells of one table of content.xml. Text is taken from the paragraphs of a cell, which
// hold what the cell shows; annotations (comments) and anything else inside a cell are left out.
class OdsSheet : public XmlHandler {
 public:
  OdsSheet(std::string sheet, const WorkbookLimits& limits, std::string file)
      : wanted_(std::move(sheet)), rows_(limits, ""), file_(std::move(file)) {}

  RowQueue& rows() { return rows_; }
  bool found() const { return found_; }
  const std::string& name() const { return name_; }
  const std::vector<std::string>& names() const { return names_; }
  bool finished() const { return finished_; }

  void start(std::string_view name, const XML_Char** attrs) override {
    ++depth_;
    if (skip_ > 0) return;
    if (in_paragraph_ > 0) return paragraph_start(name, attrs);
    if (in_cell_) {
      if (name == std::string(kOdsText) + "p" || name == std::string(kOdsText) + "h") {
        if (paragraphs_++ > 0) cell_ += '\n';
        in_paragraph_ = depth_;
        space_run_ = true;
      } else {
        skip_ = depth_;
      }
      return;
    }
    const std::string_view t = local_in(name, kOdsTable);
    if (t == "table") {
      if (active_) return skip_from_here();  // a table inside a table: not cells of this sheet
      table_start(attrs);
    } else if (!active_) {
      return;
    } else if (t == "table-row") {
      row_repeat_ = count_of(attribute(attrs, std::string(kOdsTable) + "number-rows-repeated"),
                             kMaxSheetRows);
      column_ = 1;
      rows_.begin_row(row_);
    } else if (t == "table-cell" || t == "covered-table-cell") {
      cell_start(attrs);
    }
  }

  void end(std::string_view name) override {
    const int depth = depth_--;
    if (skip_ > 0) {
      if (depth == skip_) skip_ = 0;
      return;
    }
    if (in_paragraph_ > 0) {
      if (depth == in_paragraph_) in_paragraph_ = 0;
      return;
    }
    const std::string_view t = local_in(name, kOdsTable);
    if (in_cell_ && (t == "table-cell" || t == "covered-table-cell")) {
      in_cell_ = false;
      if (!rows_.add_cell(column_, std::move(cell_), kind_, cell_repeat_)) fault = rows_.fault;
      column_ = column_ + std::min(cell_repeat_, kMaxSheetColumns);
      cell_.clear();
    } else if (active_ && t == "table-row") {
      if (!rows_.end_row(row_repeat_)) fault = rows_.fault;
      row_ += row_repeat_;
      if (row_ > kMaxSheetRows + 1) row_ = kMaxSheetRows + 1;
    } else if (active_ && t == "table") {
      active_ = false;
      finished_ = true;
    }
  }

  void text(std::string_view chars) override {
    if (skip_ > 0 || in_paragraph_ == 0 || finished_) return;
    // Blanks, tabs and line ends in the text of a paragraph are one blank; more blanks are
    // written as <text:s/>, and a blank at the start of the paragraph is dropped.
    for (char c : chars) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        if (!space_run_) cell_ += ' ';
        space_run_ = true;
      } else {
        cell_ += c;
        space_run_ = false;
      }
    }
    if (cell_.size() > cell_limit_) cell_.resize(cell_limit_);  // the queue reports it
  }

 private:
  void skip_from_here() { skip_ = depth_; }

  void table_start(const XML_Char** attrs) {
    const std::string name(attribute(attrs, std::string(kOdsTable) + "name").value_or(""));
    names_.push_back(name);
    if (finished_ || found_) return skip_from_here();
    if (!wanted_.empty() && name != wanted_) return skip_from_here();
    found_ = true;
    active_ = true;
    name_ = name;
    row_ = 1;
  }

  void cell_start(const XML_Char** attrs) {
    in_cell_ = true;
    cell_.clear();
    paragraphs_ = 0;
    cell_repeat_ = count_of(attribute(attrs, std::string(kOdsTable) + "number-columns-repeated"),
                            kMaxSheetColumns);
    const std::string_view type =
        attribute(attrs, std::string(kOdsOffice) + "value-type").value_or("string");
    kind_ = type == "date"      ? CellKind::Date
            : type == "time"    ? CellKind::Time
            : type == "boolean" ? CellKind::Boolean
            : type == "string"  ? CellKind::Text
                                : CellKind::Number;
  }

  void paragraph_start(std::string_view name, const XML_Char** attrs) {
    const std::string_view t = local_in(name, kOdsText);
    if (t == "s") {
      const std::uint32_t n = count_of(attribute(attrs, std::string(kOdsText) + "c"), 1024);
      cell_.append(n, ' ');
      space_run_ = false;
    } else if (t == "tab") {
      cell_ += '\t';
      space_run_ = false;
    } else if (t == "line-break") {
      cell_ += '\n';
      space_run_ = true;
    } else if (t == "note" || t == "ruby-text" || !local_in(name, kOdsOffice).empty()) {
      skip_ = depth_;  // notes, annotations: not what the cell shows
    }
    if (cell_.size() > cell_limit_) cell_.resize(cell_limit_);
  }

  std::string wanted_;
  RowQueue rows_;
  std::string file_;
  std::vector<std::string> names_;
  std::string name_;
  bool found_ = false;
  bool active_ = false;
  bool finished_ = false;
  int depth_ = 0;
  int skip_ = 0;
  int in_paragraph_ = 0;
  bool in_cell_ = false;
  bool space_run_ = true;
  std::size_t paragraphs_ = 0;
  std::string cell_;
  std::size_t cell_limit_ = std::size_t{1} << 20;
  CellKind kind_ = CellKind::Text;
  std::uint32_t row_ = 1;
  std::uint32_t row_repeat_ = 1;
  std::uint32_t column_ = 1;
  std::uint32_t cell_repeat_ = 1;
};

// ---- Office Open XML ----------------------------------------------------------------------

// The relationships of a part: id to target, and the target of the first of a type.
class RelsReader : public XmlHandler {
 public:
  std::map<std::string, std::pair<std::string, std::string>> by_id;  // id -> (type, target)
  void start(std::string_view name, const XML_Char** attrs) override {
    if (local_in(name, kPackageRels) != "Relationship") return;
    const std::string id(attribute(attrs, "Id").value_or(""));
    by_id[id] = {std::string(attribute(attrs, "Type").value_or("")),
                 std::string(attribute(attrs, "Target").value_or(""))};
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}

  std::optional<std::string> target_of_type(std::string_view type_end) const {
    for (const auto& [id, v] : by_id) {
      const std::string& type = v.first;
      if (type.size() >= type_end.size() &&
          type.compare(type.size() - type_end.size(), type_end.size(), type_end) == 0)
        return v.second;
    }
    return std::nullopt;
  }
};

struct SheetEntry {
  std::string name;
  std::string rel_id;
};

class WorkbookXmlReader : public XmlHandler {
 public:
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  void start(std::string_view name, const XML_Char** attrs) override {
    const std::string_view l = xlsx_local(name);
    if (l == "sheet") {
      std::optional<std::string_view> id = attribute(attrs, std::string(kRelNs) + "id");
      if (!id) id = attribute(attrs, std::string(kRelStrictNs) + "id");
      sheets.push_back(
          {std::string(attribute(attrs, "name").value_or("")), std::string(id.value_or(""))});
    } else if (l == "workbookPr") {
      const std::string_view v = attribute(attrs, "date1904").value_or("false");
      date1904 = v == "1" || v == "true";
    }
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}
};

// The number formats of the cell styles: style index to format id, and the codes of the formats
// the file defines.
class StylesReader : public XmlHandler {
 public:
  std::vector<std::uint32_t> xf_format;
  std::map<std::uint32_t, std::string> codes;
  void start(std::string_view name, const XML_Char** attrs) override {
    const std::string_view l = xlsx_local(name);
    if (l == "cellXfs") in_xfs_ = true;
    if (l == "numFmt") {
      const std::uint32_t id = number_of(attribute(attrs, "numFmtId"), 1u << 20);
      codes[id] = std::string(attribute(attrs, "formatCode").value_or("")).substr(0, 256);
    } else if (l == "xf" && in_xfs_ && xf_format.size() < 65536) {
      xf_format.push_back(number_of(attribute(attrs, "numFmtId"), 1u << 20));
    }
  }
  void end(std::string_view name) override {
    if (xlsx_local(name) == "cellXfs") in_xfs_ = false;
  }
  void text(std::string_view) override {}

 private:
  bool in_xfs_ = false;
};

// The shared strings, kept whole up to the limit: a cell of the sheet names one by its index.
class StringsReader : public XmlHandler {
 public:
  StringsReader(const WorkbookLimits& limits, std::string where)
      : limits_(limits), where_(std::move(where)) {}
  std::vector<std::string> strings;

  void start(std::string_view name, const XML_Char**) override {
    ++depth_;
    if (skip_ > 0) return;
    const std::string_view l = xlsx_local(name);
    if (l == "si") {
      // Each string costs its room in the list besides its text.
      total_ += sizeof(std::string);
      if (total_ > limits_.strings_bytes) {
        fault = where_ + "the shared strings hold more than " + mib(limits_.strings_bytes) +
                " of text, more than any question list needs: the workbook is refused";
        return;
      }
      strings.emplace_back();
      in_si_ = true;
    } else if (in_si_ && (l == "rPh" || l == "phoneticPr")) {
      skip_ = depth_;  // phonetic guides: not shown in the cell
    } else if (in_si_ && l == "t") {
      in_t_ = true;
    }
  }
  void end(std::string_view name) override {
    const int depth = depth_--;
    if (skip_ > 0) {
      if (depth == skip_) skip_ = 0;
      return;
    }
    const std::string_view l = xlsx_local(name);
    if (l == "t") in_t_ = false;
    if (l == "si") in_si_ = false;
  }
  void text(std::string_view chars) override {
    if (!in_t_ || skip_ > 0 || strings.empty()) return;
    total_ += chars.size();
    if (total_ > limits_.strings_bytes) {
      fault = where_ + "the shared strings hold more than " + mib(limits_.strings_bytes) +
              " of text, more than any question list needs: the workbook is refused";
      return;
    }
    std::string& s = strings.back();
    if (s.size() + chars.size() > limits_.cell_bytes) {
      fault = where_ + "a shared string holds more than " +
              std::to_string(limits_.cell_bytes >> 10) +
              " KiB of text, more than any question needs: the workbook is refused";
      return;
    }
    s += chars;
  }

 private:
  WorkbookLimits limits_;
  std::string where_;
  std::uint64_t total_ = 0;
  int depth_ = 0;
  int skip_ = 0;
  bool in_si_ = false;
  bool in_t_ = false;
};

// The cells of a worksheet part.
class XlsxSheet : public XmlHandler {
 public:
  XlsxSheet(const WorkbookLimits& limits, const std::vector<std::string>& strings,
            const StylesReader& styles, bool date1904)
      : rows_(limits, ""), strings_(strings), styles_(styles), date1904_(date1904) {}

  RowQueue& rows() { return rows_; }

  void start(std::string_view name, const XML_Char** attrs) override {
    const std::string_view l = xlsx_local(name);
    if (l == "row") {
      const std::optional<std::string_view> r = attribute(attrs, "r");
      row_ = r ? count_of(r, kMaxSheetRows + 1) : row_ + 1;
      rows_.begin_row(row_);
      column_ = 0;
      in_row_ = true;
    } else if (l == "c" && in_row_) {
      cell_start(attrs);
    } else if (in_cell_ && (l == "v" || (l == "t" && in_is_ && !in_rph_))) {
      in_value_ = true;
    } else if (in_cell_ && l == "is") {
      in_is_ = true;
    } else if (in_is_ && l == "rPh") {
      in_rph_ = true;
    }
  }

  void end(std::string_view name) override {
    const std::string_view l = xlsx_local(name);
    if (l == "v" || l == "t") {
      in_value_ = false;
    } else if (l == "rPh") {
      in_rph_ = false;
    } else if (l == "is") {
      in_is_ = false;
    } else if (l == "c" && in_cell_) {
      in_cell_ = false;
      cell_end();
    } else if (l == "row" && in_row_) {
      in_row_ = false;
      if (!rows_.end_row(1)) fault = rows_.fault;
    }
  }

  void text(std::string_view chars) override {
    if (!in_value_) return;
    if (value_.size() + chars.size() > (std::size_t{1} << 20)) return;  // the queue reports it
    value_ += chars;
  }

 private:
  void cell_start(const XML_Char** attrs) {
    in_cell_ = true;
    value_.clear();
    const std::optional<std::string_view> r = attribute(attrs, "r");
    std::uint32_t col = 0;
    if (r) {
      for (char c : *r) {
        if (c < 'A' || c > 'Z') break;
        col = col * 26 + static_cast<std::uint32_t>(c - 'A' + 1);
        if (col > kMaxSheetColumns) break;
      }
    }
    column_ = col > 0 ? col : column_ + 1;
    type_ = std::string(attribute(attrs, "t").value_or("n"));
    style_ = number_of(attribute(attrs, "s"), 1u << 20);
  }

  void cell_end() {
    std::string text;
    CellKind kind = CellKind::Text;
    if (type_ == "s") {
      std::size_t at = 0;
      bool number = !value_.empty() && value_.size() <= 9;
      for (char c : value_) {
        number = number && c >= '0' && c <= '9';
        if (number) at = at * 10 + static_cast<std::size_t>(c - '0');
      }
      if (!number || at >= strings_.size()) {
        fault = "row " + std::to_string(row_) + ", column " + column_letters(column_) +
                ": the cell names a shared string the workbook does not have";
        return;
      }
      text = strings_[at];
    } else if (type_ == "inlineStr" || type_ == "str") {
      text = value_;
    } else if (type_ == "b") {
      text = value_ == "1" ? "TRUE" : "FALSE";
      kind = CellKind::Boolean;
    } else if (type_ == "e") {
      text = value_;
      kind = CellKind::Error;
    } else if (type_ == "d") {
      text = value_;
      kind = CellKind::Date;
    } else if (!value_.empty()) {
      char* endp = nullptr;
      const double v = std::strtod(value_.c_str(), &endp);
      if (endp == value_.c_str() || *endp != '\0') {
        text = value_;
      } else {
        const std::uint32_t id = style_ < styles_.xf_format.size() ? styles_.xf_format[style_] : 0;
        const auto code = styles_.codes.find(id);
        const ShownNumber shown = show_number(
            v, code == styles_.codes.end() ? std::string_view() : code->second, id, date1904_);
        text = shown.text;
        kind = shown.kind;
      }
    }
    if (!rows_.add_cell(column_, std::move(text), kind, 1)) fault = rows_.fault;
  }

  RowQueue rows_;
  const std::vector<std::string>& strings_;
  const StylesReader& styles_;
  bool date1904_ = false;
  std::uint32_t row_ = 0;
  std::uint32_t column_ = 0;
  bool in_row_ = false;
  bool in_cell_ = false;
  bool in_value_ = false;
  bool in_is_ = false;
  bool in_rph_ = false;
  std::string type_;
  std::uint32_t style_ = 0;
  std::string value_;
};

// A part name resolved against the folder of the part that points to it ("xl/" and
// "worksheets/sheet1.xml" give "xl/worksheets/sheet1.xml"; "/xl/x.xml" is absolute).
std::string resolve(const std::string& folder, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::vector<std::string> parts;
  std::string path = folder + target;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    const std::string seg = path.substr(from, slash - from);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    from = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

}  // namespace

// ---- The workbook -------------------------------------------------------------------------

struct Workbook::Impl {
  std::string file;
  WorkbookLimits limits;
  std::string bytes;  // the archive, when it is held in memory
  std::unique_ptr<zip_t, ZipCloser> zip;
  bool ods = false;
  std::string sheet;
  std::string error;
  bool ended = false;

  // .ods
  std::unique_ptr<OdsSheet> ods_sheet;
  // .xlsx
  std::vector<std::string> strings;
  StylesReader styles;
  std::unique_ptr<XlsxSheet> xlsx_sheet;

  std::unique_ptr<XmlPart> xml;  // the sheet's part, being read

  std::optional<zip_uint64_t> locate(const std::string& name) const {
    const zip_int64_t i = zip_name_locate(zip.get(), name.c_str(), 0);
    if (i < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(i);
  }

  std::unique_ptr<Part> part(const std::string& name) const {
    const std::optional<zip_uint64_t> i = locate(name);
    if (!i) return nullptr;
    return std::make_unique<Part>(zip.get(), *i, name, limits, file);
  }

  // Reads a whole small part into a handler.
  Status read_part(const std::string& name, XmlHandler& handler, bool needed) {
    std::unique_ptr<Part> p = part(name);
    if (!p) {
      if (!needed) return {};
      return Error{file + ": the workbook has no part " + safe_excerpt(name) +
                   " (is the file damaged?)"};
    }
    XmlPart x(std::move(p), handler, file);
    if (!x.run()) return Error{x.error()};
    return {};
  }

  std::string mimetype() const {
    std::unique_ptr<Part> p = part("mimetype");
    if (!p || !p->error().empty()) return {};
    std::string buf(128, '\0');
    const std::int64_t got = p->read(buf.data(), buf.size());
    if (got <= 0) return {};
    buf.resize(static_cast<std::size_t>(got));
    return buf;
  }

  Status open_ods(std::string_view wanted) {
    ods = true;
    std::unique_ptr<Part> content = part("content.xml");
    if (!content) {
      return Error{file + ": the OpenDocument file has no content.xml (is the file damaged?)"};
    }
    ods_sheet = std::make_unique<OdsSheet>(std::string(wanted), limits, file);
    xml = std::make_unique<XmlPart>(std::move(content), *ods_sheet, file);
    // Read on to the sheet, so that a missing one is told at once.
    while (!ods_sheet->found()) {
      if (!xml->feed()) {
        if (!xml->error().empty()) return Error{xml->error()};
        return Error{no_sheet(wanted, ods_sheet->names())};
      }
    }
    sheet = ods_sheet->name();
    return {};
  }

  std::string no_sheet(std::string_view wanted, const std::vector<std::string>& names) const {
    if (names.empty()) return file + ": the workbook holds no sheet";
    std::string list;
    for (const std::string& n : names)
      list += (list.empty() ? "\"" : ", \"") + safe_excerpt(n) + "\"";
    return file + ": the workbook has no sheet named \"" + safe_excerpt(wanted) +
           "\" (its sheets: " + list + ")";
  }

  Status open_xlsx(std::string_view wanted) {
    RelsReader root;
    if (Status s = read_part("_rels/.rels", root, false); !s) return s;
    const std::string main =
        resolve("", root.target_of_type("/officeDocument").value_or("xl/workbook.xml"));
    const std::string folder =
        main.find('/') == std::string::npos ? "" : main.substr(0, main.rfind('/') + 1);
    const std::string main_rels = folder + "_rels/" + main.substr(folder.size()) + ".rels";
    WorkbookXmlReader wb;
    if (Status s = read_part(main, wb, true); !s) return s;
    RelsReader rels;
    if (Status s = read_part(main_rels, rels, true); !s) return s;
    if (wb.sheets.empty()) return Error{file + ": the workbook holds no sheet"};
    const SheetEntry* chosen = nullptr;
    std::vector<std::string> names;
    for (const SheetEntry& e : wb.sheets) {
      names.push_back(e.name);
      if (chosen == nullptr && (wanted.empty() || e.name == wanted)) chosen = &e;
    }
    if (chosen == nullptr) return Error{no_sheet(wanted, names)};
    const auto rel = rels.by_id.find(chosen->rel_id);
    if (rel == rels.by_id.end()) {
      return Error{file + ": the sheet \"" + safe_excerpt(chosen->name) +
                   "\" points to no part (is the file damaged?)"};
    }
    if (std::optional<std::string> st = rels.target_of_type("/styles")) {
      if (Status s = read_part(resolve(folder, *st), styles, false); !s) return s;
    }
    if (std::optional<std::string> ss = rels.target_of_type("/sharedStrings")) {
      StringsReader reader(limits, file + ": ");
      if (Status s = read_part(resolve(folder, *ss), reader, false); !s) return s;
      strings = std::move(reader.strings);
    }
    const std::string sheet_part = resolve(folder, rel->second.second);
    std::unique_ptr<Part> p = part(sheet_part);
    if (!p)
      return Error{file + ": the workbook has no part " + safe_excerpt(sheet_part) +
                   " for the sheet \"" + safe_excerpt(chosen->name) + "\" (is the file damaged?)"};
    sheet = chosen->name;
    xlsx_sheet = std::make_unique<XlsxSheet>(limits, strings, styles, wb.date1904);
    xml = std::make_unique<XmlPart>(std::move(p), *xlsx_sheet, file);
    return {};
  }

  Status open_archive(zip_source_t* src, std::string_view wanted) {
    zip_error_t err;
    zip_error_init(&err);
    zip.reset(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!zip) {
      zip_source_free(src);
      const int code = zip_error_code_zip(&err);
      zip_error_fini(&err);
      if (code == ZIP_ER_NOZIP) {
        return Error{file +
                     ": not a workbook: the file is no ZIP archive (an .ods or .xlsx file "
                     "is one; is it a CSV file under another name?)"};
      }
      return Error{file + ": the workbook is a damaged ZIP archive (" + zip_error_text(code) + ")"};
    }
    zip_error_fini(&err);
    const std::string mt = mimetype();
    if (mt.rfind("application/vnd.oasis.opendocument.spreadsheet", 0) == 0) return open_ods(wanted);
    if (!mt.empty() && mt.rfind("application/vnd.oasis.opendocument.", 0) == 0) {
      return Error{file + ": an OpenDocument file, but no spreadsheet (" + safe_excerpt(mt) + ")"};
    }
    if (locate("xl/workbook.xml") || locate("_rels/.rels")) return open_xlsx(wanted);
    if (locate("content.xml")) return open_ods(wanted);
    return Error{file +
                 ": a ZIP archive, but no workbook: it holds no sheet of an .ods or .xlsx "
                 "file"};
  }

  RowQueue& queue() { return ods ? ods_sheet->rows() : xlsx_sheet->rows(); }

  bool next(SheetRow& row) {
    // After a fault no row follows, not even one read before it in the same block.
    if (!error.empty()) return false;
    while (queue().empty()) {
      if (ended) return false;
      if (ods && ods_sheet->finished()) {
        ended = true;
        return false;
      }
      const bool more = xml->feed();
      if (!xml->error().empty()) {
        const std::string& fault = ods ? ods_sheet->fault : xlsx_sheet->fault;
        error =
            fault.empty() ? xml->error() : file + ", sheet " + safe_excerpt(sheet) + ", " + fault;
        ended = true;
        return false;
      }
      if (!more && queue().empty()) {
        ended = true;
        return false;
      }
    }
    queue().take(row);
    return true;
  }
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Result<Workbook> Workbook::open(int fd, std::string_view name, const std::string& sheet,
                                const WorkbookLimits& limits) {
  auto impl = std::make_unique<Impl>();
  impl->file = name;
  impl->limits = limits;
  const int own = ::dup(fd);
  if (own < 0) return Error{std::string(name) + ": cannot read the workbook"};
  zip_error_t err;
  zip_error_init(&err);
  // libzip reads from its own descriptor at offsets it seeks to, so the caller's is left alone.
  zip_source_t* src = zip_source_filep_create(fdopen(own, "rb"), 0, -1, &err);
  zip_error_fini(&err);
  if (src == nullptr) {
    ::close(own);
    return Error{std::string(name) + ": cannot read the workbook"};
  }
  if (Status s = impl->open_archive(src, sheet); !s) return Error{s.error()};
  return Workbook(std::move(impl));
}

Result<Workbook> Workbook::open_bytes(std::string bytes, std::string_view name,
                                      const std::string& sheet, const WorkbookLimits& limits) {
  auto impl = std::make_unique<Impl>();
  impl->file = name;
  impl->limits = limits;
  impl->bytes = std::move(bytes);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &err);
  zip_error_fini(&err);
  if (src == nullptr) return Error{std::string(name) + ": cannot read the workbook"};
  if (Status s = impl->open_archive(src, sheet); !s) return Error{s.error()};
  return Workbook(std::move(impl));
}

std::string_view Workbook::format() const {
  return impl_->ods ? "OpenDocument spreadsheet" : "Office Open XML workbook";
}
const std::string& Workbook::sheet_name() const {
  return impl_->sheet;
}
bool Workbook::next(SheetRow& row) {
  return impl_->next(row);
}
const std::string& Workbook::error() const {
  return impl_->error;
}

}  // namespace zt::tools
