// SPDX-License-Identifier: MIT
// Fuzz target for the workbook reader (.ods, .xlsx) and the questions read from its rows.
//
// The first byte of the input says what the rest is: 0, a whole archive as a file holds it
// (the ZIP layer: central directory, local headers, packed data); 1, the content.xml of an
// OpenDocument spreadsheet; 2, the parts of a workbook of Office Open XML, its sheet, its shared
// strings and its styles, cut apart at NUL bytes. The parts are packed into an archive here, so
// that the fuzzer works on the XML rather than on the checksums of the packing.
//
// Rules checked:
// - reading ends, with rows or with a message, never both a fault and more rows after it;
// - rows come in rising order, from 1 to the last row a spreadsheet has; the cells of a row in
//   rising columns from A to XFD, each with text, none longer than the limit of a cell, the
//   text of a row and of the sheet within their limits however often the file repeats them;
// - a message begins with the file's name, holds nothing that acts on a terminal and is of
//   readable length;
// - the questions read from the rows fit the question file (texts not empty, within their
//   widths, no trailing blanks; right answer A to D; category 1 to 6; asked mark Y, N or
//   blank), or there are errors and no questions.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_text.h"
#include "tools/workbook/sheet_questions.h"
#include "tools/workbook/workbook.h"

namespace {

using zt::fuzz::check_message;
using zt::fuzz::show;
using zt::tools::WorkbookLimits;

constexpr std::string_view kName = "quiz.xlsx";

struct Part {
  const char* name;
  std::string data;
};

// The parts packed into a ZIP archive by libzip, in memory.
std::string archive_of(const std::vector<Part>& parts) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* z = src == nullptr ? nullptr : zip_open_from_source(src, ZIP_TRUNCATE, &err);
  std::string out;
  if (z != nullptr) {
    zip_source_keep(src);
    for (const Part& p : parts) {
      zip_source_t* s = zip_source_buffer(z, p.data.data(), p.data.size(), 0);
      if (s != nullptr && zip_file_add(z, p.name, s, 0) < 0) zip_source_free(s);
    }
    if (zip_close(z) == 0 && zip_source_open(src) == 0) {
      zip_stat_t st;
      if (zip_source_stat(src, &st) == 0) {
        out.resize(st.size);
        const zip_int64_t got = zip_source_read(src, out.data(), st.size);
        out.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
      }
      zip_source_close(src);
    } else {
      zip_discard(z);
    }
  }
  if (src != nullptr) zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

std::string workbook_of(std::string_view data) {
  if (data.empty()) return {};
  const unsigned mode = static_cast<unsigned char>(data[0]) % 3;
  const std::string_view rest = data.substr(1);
  if (mode == 0) return std::string(rest);
  if (mode == 1) {
    return archive_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                       {"content.xml", std::string(rest)}});
  }
  std::vector<std::string> pieces(3);
  std::size_t k = 0;
  for (char c : rest) {
    if (c == '\0' && k < 2) {
      ++k;
    } else {
      pieces[k] += c;
    }
  }
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  return archive_of(
      {{"xl/workbook.xml",
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"" +
            rel + "\"><sheets><sheet name=\"Quiz\" r:id=\"rId1\"/></sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" +
            rel +
            "/worksheet\" Target=\"s.xml\"/>"
            "<Relationship Id=\"rId2\" Type=\"" +
            rel +
            "/sharedStrings\" Target=\"t.xml\"/>"
            "<Relationship Id=\"rId3\" Type=\"" +
            rel +
            "/styles\" Target=\"y.xml\"/>"
            "</Relationships>"},
       {"xl/s.xml", pieces[0]},
       {"xl/t.xml", pieces[1]},
       {"xl/y.xml", pieces[2]}});
}

// Small limits, so that an input of a few kilobytes can reach them.
WorkbookLimits small_limits() {
  WorkbookLimits l;
  l.part_bytes = std::uint64_t{1} << 20;
  l.strings_bytes = std::uint64_t{64} << 10;
  l.cell_bytes = 4096;
  l.row_bytes = std::uint64_t{64} << 10;
  l.sheet_bytes = std::uint64_t{64} << 10;
  return l;
}

void check_rows(const std::string& bytes) {
  const WorkbookLimits limits = small_limits();
  zt::Result<zt::tools::Workbook> book = zt::tools::Workbook::open_bytes(bytes, kName, "", limits);
  if (!book) {
    check_message(book.error(), kName, "the error");
    return;
  }
  std::uint32_t last_row = 0;
  std::uint64_t sheet = 0;
  std::size_t rows = 0;
  for (zt::tools::SheetRow r; book->next(r);) {
    ZT_FUZZ_CHECK(r.row > last_row && r.row <= zt::tools::kMaxSheetRows,
                  "row " + std::to_string(r.row) + " after " + std::to_string(last_row));
    last_row = r.row;
    ZT_FUZZ_CHECK(!r.cells.empty(), "a row without a cell, row " + std::to_string(r.row));
    std::uint32_t last_column = 0;
    std::uint64_t row_bytes = 0;
    for (const zt::tools::SheetCell& c : r.cells) {
      ZT_FUZZ_CHECK(c.column > last_column && c.column <= zt::tools::kMaxSheetColumns,
                    "column " + std::to_string(c.column) + " after " + std::to_string(last_column));
      last_column = c.column;
      ZT_FUZZ_CHECK(!c.text.empty() && c.text.size() <= limits.cell_bytes,
                    "a cell of " + std::to_string(c.text.size()) + " bytes: " + show(c.text));
      row_bytes += c.text.size() + 16;  // the room of a cell, as the reader counts it
    }
    ZT_FUZZ_CHECK(row_bytes <= limits.row_bytes, "a row of " + std::to_string(row_bytes));
    sheet += row_bytes;
    ZT_FUZZ_CHECK(sheet <= limits.sheet_bytes, "a sheet of " + std::to_string(sheet));
    ZT_FUZZ_CHECK(++rows <= zt::tools::kMaxSheetRows, "more rows than a sheet has");
  }
  if (!book->error().empty()) check_message(book->error(), kName, "the error");
  zt::tools::SheetRow after;
  ZT_FUZZ_CHECK(!book->next(after), "a row after the end");
}

void check_questions(const std::string& bytes) {
  zt::tools::CsvOptions options;
  options.seed = 1;
  const zt::tools::SheetQuestions read =
      zt::tools::read_sheet_questions(bytes, std::string(kName), "", options);
  for (const std::string& e : read.errors) check_message(e, kName, "an error");
  for (const std::string& w : read.warnings) check_message(w, kName, "a warning");
  for (const std::string& n : read.notes) check_message(n, kName, "a note");
  ZT_FUZZ_CHECK(read.errors.empty() || read.questions.empty(), "errors and questions");
  ZT_FUZZ_CHECK(read.questions.size() == read.rows.size(), "a question without its row");
  for (std::size_t i = 0; i < read.questions.size(); ++i) {
    const zt::tools::QuestionView q = read.questions[i];
    const std::string at = "the question of row " + std::to_string(read.rows[i]);
    ZT_FUZZ_CHECK(!q.question.empty() && q.question.size() <= 128 && q.question.back() != ' ',
                  at + ": " + show(q.question));
    for (std::string_view a : q.answers) {
      ZT_FUZZ_CHECK(a.size() <= 40 && (a.empty() || a.back() != ' '), at + ": " + show(a));
    }
    ZT_FUZZ_CHECK(q.correct >= 'A' && q.correct <= 'D',
                  at + ": the letter " + show({&q.correct, 1}));
    ZT_FUZZ_CHECK(!q.answers[static_cast<std::size_t>(q.correct - 'A')].empty(),
                  at + ": the right answer is empty");
    ZT_FUZZ_CHECK(q.category >= 1 && q.category <= 6,
                  at + ": category " + std::to_string(q.category));
    ZT_FUZZ_CHECK(q.viewed == 'Y' || q.viewed == 'N' || q.viewed == ' ', at + ": the mark");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes =
      workbook_of(std::string_view(reinterpret_cast<const char*>(data), size));
  check_rows(bytes);
  check_questions(bytes);
  return 0;
}
