// SPDX-License-Identifier: MIT
// Interoperation with other dBASE readers and writers: files the engine writes read back the
// same in shapelib's dbfdump and Python's dbfread, and files shapelib writes open in the engine.
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "questions/dbf.h"
#include "tests/questions/dbf_test_support.h"
#include "text/cp437.h"
#include "text/trim.h"

namespace zt {
namespace {

using testing::make_question_file;
using testing::Row;
using testing::run_program;
using testing::TempDir;

// Strips only the space character, so tabs, NULs and code page 437 bytes at the ends stay. A
// string of blanks alone comes back empty, which is how a blank VIEWED compares equal on both
// sides.
std::string trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Leaves leading blanks in place, so a reader that lost them would fail the comparison in the
// dbfread test.
std::string trim_right(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// The order must match the array in field_of(): index i names the field there and the column here,
// and the loops run i from 0 to 7 over both.
const char* const kFields[] = {"QUESTION", "ANSWER_A", "ANSWER_B", "ANSWER_C",
                               "ANSWER_D", "CORRECT",  "CATEGORY", "VIEWED"};

// Rows with blanks at both ends, code page 437 letters and box characters, commas and quotes.
std::vector<Row> sample_rows() {
  std::vector<Row> rows;
  Row a;
  // In code page 437 byte 0x82 is é and 0x8C is î. The text also has a comma, an apostrophe and
  // double quotes, and two blanks at each end to show what a reader trims.
  a.question = "  Who said \"Caf\x82 au lait, s'il vous pla\x8Ct\"?  ";
  a.a = "  M\x81ller";
  // The literal is split because a hex escape takes in as many hex digits as follow: in one piece,
  // the "e" after \xE1 would become part of the escape.
  a.b =
      "Stra\xE1"
      "e, 5\xAB";
  a.c = "\xC4\xC4 box \xC4\xC4";
  a.d = "d";
  a.correct = "c";
  a.category = "6";
  a.viewed = "Y";
  rows.push_back(a);
  Row b;
  // 128 and 40 characters fill QUESTION and ANSWER_A completely, so these fields have no padding
  // between them and the next field. A reader that is off by one byte shows it here.
  b.question = std::string(128, 'Q');
  b.a = std::string(40, 'a');
  b.b = "b";
  b.c = "c";
  b.d = "d";
  b.correct = "A";
  b.category = "1";
  b.viewed = " ";
  rows.push_back(b);
  for (int i = 0; i < 40; ++i) {
    Row r;
    r.question = "Question number " + std::to_string(i) + ", with a comma";
    r.a = "x";
    r.b = "y";
    r.c = "z";
    r.d = "w";
    r.correct = "D";
    // Categories run 1 to 6 and start over: i = 5 gives 6, i = 6 gives 1.
    r.category = std::to_string(i % 6 + 1);
    rows.push_back(r);
  }
  return rows;
}

// Returns a copy of the i-th value in the order of kFields. There is no range check, so i must be
// 0 to 7.
std::string field_of(const Row& r, int i) {
  const std::string* v[] = {&r.question, &r.a,       &r.b,        &r.c,
                            &r.d,        &r.correct, &r.category, &r.viewed};
  return *v[i];
}

// dbfdump -m -r: "Record: n" and then one "NAME: value" line per field.
std::vector<std::map<std::string, std::string>> parse_dbfdump(const std::string& out) {
  // Walks the text line by line. A last line without a newline ends at the end of the text, and
  // pos then goes one past it, which ends the loop.
  std::vector<std::map<std::string, std::string>> records;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    // rfind with position 0 tests only the start of the line. Whatever comes before the first such
    // line is dropped, because there is no record to put it in yet.
    if (line.rfind("Record: ", 0) == 0) {
      records.emplace_back();
    } else if (!records.empty()) {
      // Splits at the first ": ", so a value that contains one itself stays whole, and "VIEWED: "
      // gives an empty value. Lines without the separator are skipped.
      const std::size_t colon = line.find(": ");
      if (colon != std::string::npos)
        records.back()[line.substr(0, colon)] = line.substr(colon + 2);
    }
  }
  return records;
}

const char* const kPython = "/usr/bin/python3";

// The import runs in a child process: a missing module makes Python exit with a status other than
// 0, and the tests that need it are skipped instead of failing.
bool have_dbfread() {
  const auto r = run_program({kPython, "-c", "import dbfread"});
  return r.started && r.status == 0;
}

TEST(DbfInterop, ShapelibReadsWhatTheEngineWrites) {
  TempDir dir;
  // shapelib replaces any extension by ".dbf", so the file is given that one.
  const std::string path = dir.file("quiz.dbf");
  const std::vector<Row> rows = sample_rows();
  make_question_file(path, rows);

  const auto dump = run_program({"dbfdump", "-m", "-r", path});
  if (!dump.started) GTEST_SKIP() << "shapelib's dbfdump is not installed";
  ASSERT_EQ(dump.status, 0);
  const auto records = parse_dbfdump(dump.out);
  // Has to stop the test on a mismatch, since the loop below indexes records by the row number.
  ASSERT_EQ(records.size(), rows.size());
  for (std::size_t n = 0; n < rows.size(); ++n) {
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE("record " + std::to_string(n + 1) + " field " + kFields[i]);
      // Checked before at(), which would throw for a name the dump lacks and hide which field was
      // missing. The trace above gives the record, counted from 1, and the field.
      ASSERT_TRUE(records[n].count(kFields[i]));
      // shapelib trims blanks at both ends; compare after the same trimming.
      EXPECT_EQ(trim(records[n].at(kFields[i])), trim(field_of(rows[n], i)));
    }
  }
}

TEST(DbfInterop, DbfreadReadsWhatTheEngineWrites) {
  // Asked first, so a machine without the module skips before any file is made.
  if (!have_dbfread()) GTEST_SKIP() << "Python's dbfread is not installed";
  TempDir dir;
  const std::string path = dir.file("quiz.dat");
  const std::vector<Row> rows = sample_rows();
  make_question_file(path, rows);
  // The engine's own replace must keep the file readable too.
  {
    // The inner scope ends the table's life before Python reads the file. Record 2 is rows[1],
    // whose VIEWED is blank, so the replace really changes a byte.
    auto t = dbf::Table::open(path, question_requirements());
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_TRUE(t->go(2));
    ASSERT_TRUE(t->replace({"VIEWED", "Y"}));
    ASSERT_TRUE(t->close());
  }
  std::vector<Row> expected = rows;
  expected[1].viewed = "Y";

  const char* script =
      "import json, sys\n"
      "from dbfread import DBF\n"
      "t = DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict')\n"
      "out = {'version': t.header.dbversion, 'codepage': t.header.language_driver,\n"
      "       'fields': [[f.name, f.type, f.length, f.decimal_count] for f in t.fields],\n"
      "       'records': [dict(r) for r in t]}\n"
      "print(json.dumps(out))\n";
  const auto r = run_program({kPython, "-c", script, path});
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.status, 0);
  const auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["version"], 3);
  EXPECT_EQ(j["codepage"], 1);
  ASSERT_EQ(j["fields"].size(), 8u);
  // The expected names, types and widths come from the schema the engine itself uses, so a change
  // of the schema needs no change here as long as it keeps eight fields.
  const auto schema = question_schema();
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(j["fields"][i][0], schema[i].name);
    // The type is one char, which JSON would compare as a number; as a string of length 1 it
    // matches the one-letter text Python printed.
    EXPECT_EQ(j["fields"][i][1], std::string(1, schema[i].type));
    EXPECT_EQ(j["fields"][i][2], schema[i].width);
  }
  ASSERT_EQ(j["records"].size(), expected.size());
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const auto& rec = j["records"][n];
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE("record " + std::to_string(n + 1) + " field " + kFields[i]);
      // CATEGORY is a numeric field without decimals, so dbfread returns an integer: the row's
      // text "6" must come back as the number 6.
      if (std::string(kFields[i]) == "CATEGORY") {
        EXPECT_EQ(rec[kFields[i]], std::stoi(field_of(expected[n], i)));
      } else {
        // dbfread trims trailing blanks only; code page 437 decoded to Unicode.
        EXPECT_EQ(rec[kFields[i]], cp437_to_utf8(trim_right(field_of(expected[n], i))));
      }
    }
  }
}

TEST(DbfInterop, TheEngineOpensWhatShapelibWrites) {
  TempDir dir;
  // shapelib names its files itself: ".dbf" it is.
  const std::string path = dir.file("quiz.dbf");
  // -s takes a name and a width, -n a name, a width and a number of decimals. The widths 100 and
  // 30 differ from the engine's own 128 and 40, so the engine must take them from the header.
  auto made =
      run_program({"dbfcreate", path, "-s", "QUESTION", "100", "-s", "ANSWER_A", "30",     "-s",
                   "ANSWER_B",  "30", "-s", "ANSWER_C", "30",  "-s", "ANSWER_D", "30",     "-s",
                   "CORRECT",   "1",  "-n", "CATEGORY", "2",   "0",  "-s",       "VIEWED", "1"});
  if (!made.started) GTEST_SKIP() << "shapelib's dbfcreate is not installed";
  ASSERT_EQ(made.status, 0);
  ASSERT_EQ(run_program({"dbfadd", path, "  Who is it?  ", "Alpha", " Beta", "Gamma ", "Delta", "b",
                         "3", "N"})
                .status,
            0);
  ASSERT_EQ(run_program({"dbfadd", path, "Second", "a", "b", "c", "d", "D", "12", "Y"}).status, 0);

  auto t = dbf::Table::open(path, question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_EQ(t->count(), 2u);
  ASSERT_TRUE(t->go(1));
  // 14 characters and 86 blanks make the width of 100, and 5 and 25 below make 30: the engine
  // returns the padding and the leading blanks as stored.
  EXPECT_EQ(*t->field("QUESTION"), std::string("  Who is it?  ").append(86, ' '));
  EXPECT_EQ(*t->field("ANSWER_B"), std::string(" Beta").append(25, ' '));
  EXPECT_EQ(*t->field("CORRECT"), "b");
  EXPECT_EQ(*t->numeric("CATEGORY"), 3);
  ASSERT_TRUE(t->go(2));
  EXPECT_EQ(*t->numeric("CATEGORY"), 12);
  EXPECT_EQ(*t->field("VIEWED"), "Y");
  // Both replaces go to record 2, where the pointer still stands. Its "12" shrinks to "4", so the
  // old digits must be gone when shapelib reads the field.
  ASSERT_TRUE(t->replace({"VIEWED", "N"}));
  ASSERT_TRUE(t->replace({"CATEGORY", "4"}));
  ASSERT_TRUE(t->close());

  // What the engine changed reads back in shapelib.
  const auto dump = run_program({"dbfdump", "-m", "-r", path});
  ASSERT_EQ(dump.status, 0);
  const auto records = parse_dbfdump(dump.out);
  ASSERT_EQ(records.size(), 2u);
  // The dump's list counts from 0, so records[1] is record 2. Record 1 is looked at as well, to
  // see that the writes next to it left it alone.
  EXPECT_EQ(trim(records[1].at("VIEWED")), "N");
  EXPECT_EQ(trim(records[1].at("CATEGORY")), "4");
  EXPECT_EQ(trim(records[0].at("QUESTION")), "Who is it?");
}

}  // namespace
}  // namespace zt
