// SPDX-License-Identifier: MIT
// The workbook reader: cells as the spreadsheet shows them, the rows and columns they stand in,
// and broken or hostile workbooks refused with a message that says what is wrong.
#include "tools/workbook/workbook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/tools/tool_support.h"

namespace zt {
namespace {

using tools::CellKind;
using tools::SheetRow;
using tools::Workbook;
using tools::WorkbookLimits;

// One entry of an archive, its path inside the ZIP and its raw bytes. Lists of these go through
// zip_of, directly or by way of ods and xlsx, and come back as the bytes of a whole workbook.
// Those bytes are either opened in memory with Workbook::open_bytes or written to a temporary
// folder for zunktriv-lib to read, so the tests need no sample files on disk. Entries are stored
// in the order of the list, and nothing checks that they make a sound workbook, which lets a test
// leave out a part or break one.
struct Entry {
  std::string name;
  std::string data;
};

// A ZIP archive of these entries, made in memory by libzip.
std::string zip_of(const std::vector<Entry>& entries) {
  // The libzip calls here are not checked for failure: an error would show only as odd bytes in
  // the test that uses them. The same err serves the creation of the buffer and the opening, and
  // is released at the end.
  zip_error_t err;
  zip_error_init(&err);
  // An empty buffer that libzip owns and grows: it takes the place of a file on disk, and the
  // finished archive is read back out of it.
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  // The open archive takes over src, and zip_close gives up that hold. This extra reference keeps
  // the buffer alive past the close, so that it can still be read; the zip_source_free below
  // releases it.
  zip_source_keep(src);
  for (const Entry& e : entries) {
    // libzip keeps a pointer to the data, not a copy, and the last argument 0 tells it not to free
    // it. The entries must therefore outlive zip_close, which they do as the caller's vector. The
    // loop goes by reference for the same reason: a copy of e would be gone before the data is
    // read.
    zip_source_t* s = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    zip_file_add(z, e.name.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  // Only here are the entries packed and the archive written into src; before this call the buffer
  // holds nothing to read.
  zip_close(z);
  zip_source_open(src);
  // The size is known only after the close, so the string is sized from the stat and then filled
  // in one read.
  zip_stat_t st;
  zip_source_stat(src, &st);
  std::string out(st.size, '\0');
  zip_source_read(src, out.data(), st.size);
  zip_source_close(src);
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

// The three prefixes the test tables use, declared once on the root element. A namespace-aware
// reader knows an element by these URIs, so a prefix that is missing here would leave the test's
// markup unbound.
constexpr const char* kOdsNs =
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";

// An .ods file whose spreadsheet body is `tables`.
std::string ods(const std::string& tables) {
  // The mimetype entry comes first, as OpenDocument packages have it, and names the document as a
  // spreadsheet. The tables are pasted in without escaping, so a caller can pass a comment, an
  // unclosed element or nothing at all to make a broken body.
  return zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                 {"content.xml", std::string("<?xml version=\"1.0\"?><office:document-content ") +
                                     kOdsNs + "><office:body><office:spreadsheet>" + tables +
                                     "</office:spreadsheet></office:body>"
                                     "</office:document-content>"}});
}

// An .xlsx file of one sheet, `sheet_data` inside <sheetData>, with these shared strings and
// the cell styles' number formats (numFmtId of each xf, and custom formats).
std::string xlsx(const std::string& sheet_data, const std::string& strings = "",
                 const std::string& styles = "") {
  // The default namespace of the workbook, sheet, strings and styles parts; rel is the stem both
  // of the relationship types and of the r: prefix.
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // The parts form a chain: _rels/.rels points to xl/workbook.xml, whose sheet "Quiz" has r:id
  // rId2, which the workbook's own relationships resolve to worksheets/sheet1.xml, relative to
  // xl/. Changing an id or a path in one place breaks the lookup in the next. The strings and
  // styles parts are written even when empty, so a cell that names string 7 meets a present but
  // empty table.
  std::vector<Entry> e = {
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           rel +
           "/officeDocument\" Target=\"xl/workbook.xml\"/>"
           "</Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                              "\"><sheets><sheet name=\"Quiz\" sheetId=\"1\" r:id=\"rId2\"/>"
                              "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId2\" Type=\"" +
           rel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId3\" Type=\"" +
           rel +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
           "<Relationship Id=\"rId4\" Type=\"" +
           rel +
           "/styles\" Target=\"styles.xml\"/>"
           "</Relationships>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns=\"" + main + "\"><sheetData>" + sheet_data + "</sheetData></worksheet>"},
      {"xl/sharedStrings.xml", "<sst xmlns=\"" + main + "\">" + strings + "</sst>"},
      {"xl/styles.xml", "<styleSheet xmlns=\"" + main + "\">" + styles + "</styleSheet>"},
  };
  return zip_of(e);
}

// The rows of the first sheet (or `sheet`), as "row: A=text B=text", a date cell marked (date).
std::vector<std::string> rows_of(const std::string& bytes, const std::string& sheet = "",
                                 std::string* error = nullptr) {
  // A workbook that does not open gives an empty list, the same as a sheet without rows; only the
  // error tells them apart, so a test that expects no rows should pass one.
  std::vector<std::string> out;
  Result<Workbook> book = Workbook::open_bytes(bytes, "w", sheet);
  if (!book) {
    if (error != nullptr) *error = book.error();
    return out;
  }
  // One SheetRow is reused for all rows. The loop ends both at the end of the sheet and on a
  // failure, and rows read before a failure stay in the result.
  for (SheetRow r; book->next(r);) {
    std::string line = std::to_string(r.row) + ":";
    for (const tools::SheetCell& c : r.cells) {
      // The column comes from the cell, not from its place in the list, so a skipped cell shows as
      // a gap in the letters: "1: A=a   b D=D" has nothing in B and C.
      line += " " + tools::column_letters(c.column) + "=" + c.text;
      if (c.kind == CellKind::Date) line += "(date)";
    }
    out.push_back(line);
  }
  // Set on success too, which clears a message left from an earlier call: an empty string here
  // means the sheet was read to its end.
  if (error != nullptr) *error = book->error();
  return out;
}

// Each case gives show_number a value, a format code and a format id. With an empty code the id
// picks a built-in format, as 10 turns 0.125 into "12.50%"; the custom codes here come with 164,
// where custom ids begin.
TEST(Workbook, NumbersShowAsTheSpreadsheetShowsThem) {
  struct Case {
    double value;
    std::uint32_t id;
    std::string code;
    std::string shown;
    CellKind kind;
  };
  // The General cases pin the rounding: 0.1 + 0.2 is slightly above 0.3 as a double and must still
  // show as "0.3", and a third is cut to ten digits. Day 46085 is 4 March 2026: day 46023 is 1
  // January, and 62 days follow. Day 59 is 28 February 1900, the last day before the 29 February
  // that the 1900 system counts though that year had none, so dates on either side of it need a
  // different offset.
  const std::vector<Case> cases = {
      {0.75, 0, "", "0.75", CellKind::Number},
      {3, 0, "", "3", CellKind::Number},
      {1.0 / 3, 0, "", "0.3333333333", CellKind::Number},
      {0.1 + 0.2, 0, "", "0.3", CellKind::Number},
      {-12, 0, "General", "-12", CellKind::Number},
      {0.5, 9, "", "50%", CellKind::Number},
      {0.125, 10, "", "12.50%", CellKind::Number},
      {1234.5, 4, "", "1,234.50", CellKind::Number},
      {1234567, 3, "", "1,234,567", CellKind::Number},
      {12.5, 164, "0.000", "12.500", CellKind::Number},
      {12.5, 164, "\"EUR \"0.00", "EUR 12.50", CellKind::Number},
      {46085, 14, "", "3/4/2026", CellKind::Date},
      {46085, 164, "MM/DD/YY", "03/04/26", CellKind::Date},
      {46085, 164, "DD.MM.YYYY", "04.03.2026", CellKind::Date},
      {46085, 164, "D-MMM", "4-Mar", CellKind::Date},
      {46085, 164, "[$-409]MMMM D, YYYY;@", "March 4, 2026", CellKind::Date},
      {59, 14, "", "2/28/1900", CellKind::Date},
      {0.5, 20, "", "12:00", CellKind::Time},
      {0.75, 164, "h:mm AM/PM", "6:00 PM", CellKind::Time},
      {1.5, 164, "[h]:mm:ss", "12:00:00", CellKind::Time},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.empty() ? "format " + std::to_string(c.id) : c.code);
    const tools::ShownNumber s = tools::show_number(c.value, c.code, c.id, false);
    EXPECT_EQ(s.text, c.shown);
    EXPECT_EQ(s.kind, c.kind);
  }
  // In the 1904 system day 0 is 1 January 1904. The years 1904 and 1905 take 366 and 365 days,
  // which leaves 269 of the 1000: 27 September 1906.
  EXPECT_EQ(tools::show_number(1000, "", 14, true).text, "9/27/1906") << "the 1904 system";
  // Letters count from 1 with no zero digit: 28 is 26 + 2, so "AB", and 16384 is 24 * 676 + 6 * 26
  // + 4, so "XFD", the last column of an .xlsx sheet.
  EXPECT_EQ(tools::column_letters(1), "A");
  EXPECT_EQ(tools::column_letters(28), "AB");
  EXPECT_EQ(tools::column_letters(16384), "XFD");
}

// The row and column numbers must come out right although the file stores runs: a repeat count
// stands for many cells or rows, and empty ones are counted but not reported.
TEST(Workbook, OdsCellsAsShownInTheirRowsAndColumns) {
  const std::string cell = "<table:table-cell office:value-type=\"string\"><text:p>";
  const std::string end = "</text:p></table:table-cell>";
  // In "Quiz", row 1 has two empty cells by repeat, which puts D in column 4. Three empty rows
  // follow, so the repeated pair lands on rows 5 and 6. In row 7 the covered cell uses up column
  // B, the annotation's text is left out, and paragraphs and line breaks become newlines. The two
  // typed spaces collapse into one and text:s adds two, giving three. The last row stands for over
  // a billion empty cells, which a reader must skip by count rather than walk through.
  const std::string table =
      "<table:table table:name=\"Notes\"><table:table-row>" + cell + "not this" + end +
      "</table:table-row></table:table>"
      "<table:table table:name=\"Quiz\">"
      "<table:table-column table:number-columns-repeated=\"3\"/>"
      "<table:table-row>" +
      cell + "a  <text:s text:c=\"2\"/>b" + end +
      "<table:table-cell table:number-columns-repeated=\"2\"/>" + cell + "D" + end +
      "</table:table-row>"
      "<table:table-row table:number-rows-repeated=\"3\"><table:table-cell/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"2\">"
      "<table:table-cell table:number-columns-repeated=\"2\" office:value-type=\"float\" "
      "office:value=\"0.5\"><text:p>0.50</text:p></table:table-cell></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"date\" "
      "office:date-value=\"2027-03-04\"><text:p>03/04/27</text:p></table:table-cell>"
      "<table:covered-table-cell/>"
      "<table:table-cell><office:annotation><text:p>a comment</text:p></office:annotation>"
      "<text:p>two</text:p><text:p>lines<text:line-break/>three</text:p></table:table-cell>"
      "</table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048570\"><table:table-cell "
      "table:number-columns-repeated=\"1024\"/></table:table-row>"
      "</table:table>";
  std::string error;
  EXPECT_EQ(rows_of(ods(table), "Quiz", &error),
            (std::vector<std::string>{"1: A=a   b D=D", "5: A=0.50 B=0.50", "6: A=0.50 B=0.50",
                                      "7: A=03/04/27(date) C=two\nlines\nthree"}));
  EXPECT_EQ(error, "");
  // With no sheet named, the first one is read, here "Notes". Asking for "Quiz" above shows that
  // the name, not the position, decides.
  EXPECT_EQ(rows_of(ods(table)), (std::vector<std::string>{"1: A=not this"})) << "the first sheet";
  rows_of(ods(table), "Answers", &error);
  EXPECT_EQ(error,
            "w: the workbook has no sheet named \"Answers\" (its sheets: \"Notes\", \"Quiz\")");
}

// Three lookups are covered: a t="s" cell holds an index into the shared strings, an s attribute
// an index into cellXfs, and that xf's numFmtId leads to a built-in or custom format.
TEST(Workbook, XlsxCellsThroughSharedStringsAndNumberFormats) {
  // String 1 is split into runs that must be joined to "Rich text", while the phonetic guide "fu"
  // in rPh is no part of the shown text. String 2 keeps its outer blanks.
  const std::string strings =
      "<si><t>Question</t></si>"
      "<si><r><t>Rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh><t>fu</t></rPh></si>"
      "<si><t xml:space=\"preserve\"> blank </t></si>";
  // The xf in cellStyleXfs is there to be ignored: counting it would shift each index by one. As
  // it is, s="1" gives format 164 and 46085 shows as 03/04/26, s="2" gives built-in 10 and 12.50%,
  // and s="0" gives a custom code that is plain General.
  const std::string styles =
      "<numFmts><numFmt numFmtId=\"164\" formatCode=\"MM/DD/YY\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"General\"/></numFmts>"
      "<cellStyleXfs><xf numFmtId=\"164\"/></cellStyleXfs>"
      "<cellXfs><xf numFmtId=\"165\"/><xf numFmtId=\"164\"/><xf numFmtId=\"10\"/></cellXfs>";
  // Row 2 and cell B1 are absent, so positions must come from the r attributes. The formula cell
  // shows its stored value, not the formula, and the error cell shows its error text.
  const std::string data =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c><c r=\"B3\" s=\"1\"><v>46085</v></c>"
      "<c r=\"C3\" s=\"2\"><v>0.125</v></c><c r=\"D3\" t=\"b\"><v>1</v></c>"
      "<c r=\"E3\" t=\"inlineStr\"><is><t>inline</t></is></c>"
      "<c r=\"F3\" t=\"str\"><f>A1</f><v>formula</v></c><c r=\"G3\" s=\"0\"><v>3</v></c>"
      "<c r=\"H3\" t=\"e\"><v>#DIV/0!</v></c></row>";
  std::string error;
  EXPECT_EQ(rows_of(xlsx(data, strings, styles), "", &error),
            (std::vector<std::string>{"1: A=Question C=Rich text",
                                      "3: A= blank  B=03/04/26(date) C=12.50% D=TRUE E=inline "
                                      "F=formula G=3 H=#DIV/0!"}));
  EXPECT_EQ(error, "");
}

TEST(Workbook, BrokenWorkbooksAreRefusedWithAClearMessage) {
  // Small limits let a few megabytes of test data pass them: the 3 MiB of blanks below is over the
  // 1 MiB allowed for a part. The limits not set here keep their defaults.
  WorkbookLimits small;
  small.part_bytes = std::uint64_t{1} << 20;
  small.strings_bytes = std::uint64_t{64} << 10;
  const std::string spaces(std::size_t{3} << 20, ' ');
  std::string many_strings;
  for (int i = 0; many_strings.size() < (std::size_t{80} << 10); ++i)
    many_strings += "<si><t>string " + std::to_string(i) + "</t></si>";
  struct Case {
    std::string what;
    std::string bytes;
    std::string error;
    // Another message as good, where libzip's versions differ (empty: none).
    std::string or_error = {};
  };
  const std::vector<Case> cases = {
      {"not a ZIP archive", "question,answer_a\n", "w: not a workbook: the file is no ZIP archive"},
      // libzip 1.7 (Debian 12) finds no archive in it, 1.11 (Debian 13) a truncated one.
      {"a cut ZIP archive", ods("<table:table/>").substr(0, 60), "w: not a workbook",
       "w: the workbook is a damaged ZIP archive (Possibly truncated"},
      {"a ZIP archive without a sheet", zip_of({{"readme.txt", "hello"}}),
       "w: a ZIP archive, but no workbook: it holds no sheet of an .ods or .xlsx file"},
      {"an OpenDocument text",
       zip_of({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}}),
       "w: an OpenDocument file, but no spreadsheet (application/vnd.oasis.opendocument.text)"},
      {"a spreadsheet with no table", ods(""), "w: the workbook holds no sheet"},
      {"a workbook whose sheet part is missing",
       zip_of({{"xl/workbook.xml",
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                "<sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
               {"xl/_rels/workbook.xml.rels", "<Relationships/>"}}),
       "w: the sheet \"S\" points to no part"},
      {"XML that is not well-formed", ods("<table:table table:name=\"Q\"><table:table-row>"),
       "w: the part content.xml of the workbook is not well-formed XML"},
      {"a document type declaration",
       zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
               {"content.xml", "<!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>"}}),
       "holds a document type declaration, which no workbook has: it is refused"},
      {"a part that unpacks beyond the limit", ods("<!--" + spaces + "-->"),
       "w: the part content.xml of the workbook unpacks to more than 1 MiB"},
      {"shared strings beyond the limit", xlsx("", many_strings),
       "w: the shared strings hold more than 64 KiB of text"},
      {"a shared string the workbook does not have",
       xlsx("<row r=\"2\"><c r=\"B2\" t=\"s\"><v>7</v></c></row>"),
       "w, sheet Quiz, row 2, column B: the cell names a shared string the workbook does not "
       "have"},
  };
  // A fault can show up at opening or only while rows are read, as with the missing shared string
  // in row 2, so a workbook that opens is read to its end before its error is taken. If nothing is
  // refused the error stays empty and the substring check fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<Workbook> book = Workbook::open_bytes(c.bytes, "w", "", small);
    std::string error = book ? "" : book.error();
    if (book) {
      for (SheetRow r; book->next(r);) {
      }
      error = book->error();
    }
    if (c.or_error.empty()) {
      EXPECT_THAT(error, ::testing::HasSubstr(c.error));
    } else {
      EXPECT_THAT(
          error, ::testing::AnyOf(::testing::HasSubstr(c.error), ::testing::HasSubstr(c.or_error)));
    }
  }
}

// A part whose header claims a small size but that unpacks to much more is stopped by what comes
// out, not by what the archive says.
TEST(Workbook, APartThatLiesAboutItsSizeIsStoppedAtTheLimit) {
  // The 4 MiB of blanks pack into very little, and lie in an XML comment, so the size of the part
  // is all there is to refuse.
  const std::string body = "<!--" + std::string(std::size_t{4} << 20, ' ') + "-->";
  std::string bytes = ods(body);
  // The uncompressed size of content.xml: in its local header (offset 22 from "PK\3\4") and in
  // the central directory (offset 24 from "PK\1\2").
  const std::string size4(reinterpret_cast<const char*>("\x00\x01\x00\x00"), 4);
  // The name stands in the archive twice, once after each header. The distance back to the
  // signature tells which: a local header is 30 bytes long before the name, a central one 46. A
  // hit at another distance is left alone.
  for (std::size_t at = bytes.find("content.xml"); at != std::string::npos;
       at = bytes.find("content.xml", at + 1)) {
    const std::size_t local = bytes.rfind(std::string("PK\x03\x04", 4), at);
    const std::size_t central = bytes.rfind(std::string("PK\x01\x02", 4), at);
    if (central != std::string::npos && at - central == 46)
      bytes.replace(central + 24, 4, size4);
    else if (local != std::string::npos && at - local == 30)
      bytes.replace(local + 22, 4, size4);
  }
  WorkbookLimits limits;
  limits.part_bytes = std::uint64_t{1} << 20;
  // Blanks pack so tightly that the check on the packing ratio could refuse the part first; this
  // lifts it out of the way so that the size limit is what answers.
  limits.ratio = 1u << 30;
  Result<Workbook> book = Workbook::open_bytes(bytes, "w", "", limits);
  std::string error = book ? "" : book.error();
  if (book) {
    for (SheetRow r; book->next(r);) {
    }
    error = book->error();
  }
  EXPECT_THAT(error, ::testing::HasSubstr("unpacks to more than 1 MiB"));
}

// googletest makes a new fixture for each test, so each has its own folder and can reuse names
// such as q.ods without seeing another test's files.
class WorkbookTool : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir_.file(name); }
  testing::TempDir dir_;
};

// A workbook is an input like a CSV file for import, check, merge and --append.
TEST_F(WorkbookTool, EveryCommandThatReadsRowsReadsASheet) {
  const std::string cell = "<table:table-cell office:value-type=\"string\"><text:p>";
  const std::string end = "</text:p></table:table-cell>";
  auto row = [&](const std::vector<std::string>& cells) {
    std::string r = "<table:table-row>";
    for (const std::string& c : cells) r.append(cell).append(c).append(end);
    return r + "</table:table-row>";
  };
  testing::write_bytes(
      file("q.ods"),
      ods("<table:table table:name=\"Quiz\">" +
          row({"Question", "Correct", "Wrong 1", "Wrong 2", "Wrong 3", "Category"}) +
          row({"Capital of France?", "Paris", "Lyon", "Nice", "Metz", "Personnel Files"}) +
          row({"Largest planet?", "Jupiter", "Mars", "Venus", "Earth", "6"}) + "</table:table>"));
  // The same question as row 3 of the sheet, with the answers in another order and another letter
  // as the correct one.
  testing::write_bytes(file("q.csv"),
                       "question,answer_a,answer_b,answer_c,answer_d,correct,category\n"
                       "Largest planet?,Mars,Venus,Earth,Jupiter,D,6\n");
  // The count of 2 leaves out the heading row, although the messages about rows do count it.
  const testing::ToolRun checked = testing::run_tool({"check", file("q.ods")});
  EXPECT_EQ(checked.status, 0) << testing::describe(checked);
  EXPECT_THAT(checked.out, ::testing::HasSubstr("2 questions (sheet Quiz), no problems found"));
  // Three questions go in and one is a repeat, so two are written. The CSV file is named first, so
  // its copy stays and the sheet's is left out.
  const testing::ToolRun merged =
      testing::run_tool({"merge", file("q.csv"), file("q.ods"), "-o", file("M.dat")});
  EXPECT_EQ(merged.status, 0) << testing::describe(merged);
  EXPECT_THAT(merged.err, ::testing::HasSubstr(file("q.ods") +
                                               ", sheet Quiz, row 3: the same "
                                               "question as " +
                                               file("q.csv") + ", line 2; left out"));
  EXPECT_THAT(merged.out, ::testing::HasSubstr("2 questions from 2 files"));
  // Appending does not drop repeats: both questions are already in M.dat, and 2 + 2 makes the 4
  // the message reports.
  const testing::ToolRun appended =
      testing::run_tool({"import", file("q.ods"), "--append", "-o", file("M.dat")});
  EXPECT_EQ(appended.status, 0) << testing::describe(appended);
  EXPECT_THAT(appended.out, ::testing::HasSubstr("2 questions added to " + file("M.dat") +
                                                 ", which now holds 4"));
  const testing::ToolRun missing =
      testing::run_tool({"import", file("q.ods"), "--sheet", "Round 2", "-o", file("N.dat")});
  EXPECT_EQ(missing.status, 65);
  EXPECT_THAT(missing.err, ::testing::HasSubstr("has no sheet named \"Round 2\" (its sheets: "
                                                "\"Quiz\")"));
}

// A cell the spreadsheet keeps as a date, where a text was typed, is warned of as such: the rows
// of a sheet say which of their cells are dates, and the check of each row reads that.
TEST_F(WorkbookTool, ADateCellOfASheetIsWarnedOf) {
  const std::string cell = "<table:table-cell office:value-type=\"string\"><text:p>";
  const std::string end = "</text:p></table:table-cell>";
  const std::string date =
      "<table:table-cell office:value-type=\"date\" office:date-value=\"2027-03-04\">"
      "<text:p>03/04/27</text:p></table:table-cell>";
  // The last cell is passed as ready markup, since a date cell needs other attributes than the
  // text cells; left empty, it adds nothing. Six texts and the date fill columns A to G, so the
  // date is answer_d.
  auto row = [&](const std::vector<std::string>& cells, const std::string& last = "") {
    std::string r = "<table:table-row>";
    for (const std::string& c : cells) r.append(cell).append(c).append(end);
    return r + last + "</table:table-row>";
  };
  testing::write_bytes(
      file("d.ods"),
      ods("<table:table table:name=\"Quiz\">" +
          row({"question", "correct", "category", "answer_a", "answer_b", "answer_c", "answer_d"}) +
          row({"Which fraction is three quarters?", "A", "6", "1/2", "2/3", "4/5"}, date) +
          row({"Largest planet?", "B", "6", "Mars", "Jupiter", "Venus", "Earth"}) +
          "</table:table>"));
  // The date is a warning and not an error: the import still ends with 0. Row 3 has only text
  // cells and must not be mentioned, which shows the date marks do not carry over from one row to
  // the next.
  const testing::ToolRun imported =
      testing::run_tool({"import", file("d.ods"), "-o", file("D.dat")});
  EXPECT_EQ(imported.status, 0) << testing::describe(imported);
  EXPECT_THAT(imported.err, ::testing::HasSubstr("row 2, column G (answer_d): the spreadsheet "
                                                 "keeps this cell as a date or time, shown as "
                                                 "\"03/04/27\""));
  EXPECT_THAT(imported.err, ::testing::Not(::testing::HasSubstr("row 3")));
}

// Through the tool, with its real limits: a zip bomb and a huge shared-strings part are refused
// before they take memory.
TEST_F(WorkbookTool, AZipBombAndHugeSharedStringsAreRefusedInBoundedMemory) {
  testing::ToolOptions measured;
  measured.measure = true;
  // A run that opens no workbook gives the memory the program needs just to start; it is taken off
  // the later figures so that the limit covers only the reading.
  const testing::ToolRun base = testing::run_tool({"--version"}, measured);
  // Built until the markup reaches 70 MiB. The running number makes each string different, so none
  // can be stored once for many; the reserve avoids regrowing so large a string.
  std::string strings;
  strings.reserve(std::size_t{70} << 20);
  for (std::uint64_t i = 0; strings.size() < (std::size_t{70} << 20); ++i) {
    strings += "<si><t>A question that is not short " + std::to_string(i * 7919 % 1000003) + " " +
               std::to_string(i) + "</t></si>";
  }
  struct Case {
    std::string what;
    std::string bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a zip bomb", ods("<!--" + std::string(std::size_t{200} << 20, ' ') + "-->"),
       "times its packed size (a zip bomb, or no workbook of a spreadsheet program): it is "
       "refused"},
      {"huge shared strings", xlsx("", strings),
       "the shared strings hold more than 64 MiB of text, more than any question list needs: the "
       "workbook is refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases use the name q.xlsx, although the first is built as an .ods archive.
    testing::write_bytes(file("q.xlsx"), c.bytes);
    const testing::ToolRun r =
        testing::run_tool({"import", file("q.xlsx"), "-o", file("Q.dat")}, measured);
    EXPECT_EQ(r.status, 65) << r.err;
    EXPECT_THAT(r.err, ::testing::HasSubstr(c.error));
    // A refused import must leave no question file behind.
    EXPECT_FALSE(std::filesystem::exists(file("Q.dat")));
    const long growth_mb = (r.max_rss_kb - base.max_rss_kb) / 1024;
    std::cout << "[ figure   ] " << c.what << ": " << c.bytes.size() / 1024 << " KiB packed, "
              << growth_mb << " MB of memory above the start\n";
    // The bomb unpacks to 200 MiB, so a reader that held the whole part before refusing it would
    // go over this bound.
    EXPECT_LT(growth_mb, 160) << "memory beyond the limits";
  }
}

}  // namespace
}  // namespace zt
