// SPDX-License-Identifier: MIT
// The CSV import of the question-library tool: RFC 4180 quoting, the conversion to code page
// 437, errors that name line and column, and an output file that appears whole or not at all.
#include "tools/csv_import.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "questions/dbf.h"
#include "tests/questions/dbf_test_support.h"

namespace zt {
namespace {

using testing::read_bytes;
using testing::run_program;
using testing::TempDir;
using testing::write_bytes;

const std::string kHeader = "question,answer_a,answer_b,answer_c,answer_d,correct,category\n";

// The names in a directory, to see that nothing was left behind.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator gives the names in no fixed order, so they are sorted before being compared with
  // a literal list. The sort goes by character code: "Q.dat" comes before "q.csv".
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A character field in a DBF record has a fixed width and is filled with blanks, so expected
// values need the same filling. The width counts bytes, which are also characters in code page
// 437. A string longer than `width` would be cut without notice, so pass only text that fits.
std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// The header here is shuffled, in mixed case and with blanks around one name, so the values land
// in the right fields only if columns are matched by name. The lines end in CRLF, and the empty
// one between the records must not count as a question.
TEST(CsvImport, ImportsQuotedFieldsAndCodePage437Text) {
  TempDir dir;
  const std::string csv =
      std::string("\xEF\xBB\xBF") +  // a byte order mark, as spreadsheets write it
      "category, CORRECT ,question,answer_d,answer_c,answer_b,answer_a\r\n"
      "3,b,\"Who said \"\"Caf\xC3\xA9\"\", then left?\",d,c,\"b, with a comma\",  a\r\n"
      "\r\n"
      "6,D,Plain question   ,\xE2\x94\x80\xE2\x94\x80,\xC2\xBD," +
      std::string(40, 'x') + "  ,y\r\n";  // trailing blanks are not counted against the width
  write_bytes(dir.file("q.csv"), csv);
  Result<std::size_t> n = tools::import_csv(dir.file("q.csv"), dir.file("Q.dat"));
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 2u);
  // The exact list also shows that no temporary file stays beside the output.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Q.dat", "q.csv"}));

  auto t = dbf::Table::open(dir.file("Q.dat"), question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_EQ(t->count(), 2u);
  ASSERT_TRUE(t->go(1));
  // Doubled quotes inside a quoted field come out as single ones, and the two UTF-8 bytes of
  // U+00E9 become the one byte 0x82.
  EXPECT_EQ(*t->field("QUESTION"), padded("Who said \"Caf\x82\", then left?", 128));
  EXPECT_EQ(*t->field("ANSWER_A"), padded("  a", 40)) << "leading blanks are kept";
  EXPECT_EQ(*t->field("ANSWER_B"), padded("b, with a comma", 40));
  EXPECT_EQ(*t->field("CORRECT"), "B") << "stored in upper case";
  // The category is a numeric field two wide, filled with blanks on the left, not on the right as
  // text is.
  EXPECT_EQ(*t->field("CATEGORY"), " 3");
  // The CSV has no such column; the importer supplies the value itself.
  EXPECT_EQ(*t->field("VIEWED"), "N");
  ASSERT_TRUE(t->go(2));
  EXPECT_EQ(*t->field("QUESTION"), padded("Plain question", 128));
  // Two U+2500 characters, six bytes in UTF-8, are stored as two bytes 0xC4; in the next check
  // U+00BD becomes 0xAB.
  EXPECT_EQ(*t->field("ANSWER_D"), padded("\xC4\xC4", 40));
  EXPECT_EQ(*t->field("ANSWER_C"), padded("\xAB", 40));
  // The CSV field has 42 characters, 40 letters and two blanks. It is accepted because the blanks
  // at the end are dropped before the width is checked, and it then fills the field exactly.
  EXPECT_EQ(*t->field("ANSWER_B"), std::string(40, 'x'));
}

TEST(CsvImport, RefusesBadInputNamingLineAndColumn) {
  struct Case {
    const char* what;
    std::string csv;
    // A part of the expected message, not all of it, so a case may give just the words that matter
    // to it.
    std::string reason;
  };
  const std::string ok_row = "Q?,a,b,c,d,A,1\n";
  // Columns count characters from 1, and an opening quote takes one too: in `"Price in` the quote
  // is column 1 and the blank after "in" is column 10, so the snowman is at 11. Errors about a
  // single character point at that character; those about a whole field point at its start, and a
  // wrong number of fields is reported at column 1.
  const std::vector<Case> cases = {
      {"character outside code page 437", kHeader + ok_row + "Q?,a,b \xE3\x81\x82,c,d,A,1\n",
       "line 3, column 8 (answer_b): the character U+3042 (\xE3\x81\x82) is not in code page 437"},
      {"same, inside a quoted field on its second line",
       kHeader + "\"Q?\",a,\"b\n\xE2\x82\xAC\",c,d,A,1\n",
       "line 2, column 10 (answer_b): a line break inside the field"},
      {"snowman", kHeader + "\"Price in \xE2\x98\x83?\",a,b,c,d,A,1\n",
       "line 2, column 11 (question): the character U+2603 (\xE2\x98\x83) is not in code page "
       "437"},
      {"question too long", kHeader + std::string(129, 'q') + ",a,b,c,d,A,1\n",
       "line 2, column 1 (question): 129 characters, more than the 128"},
      {"answer too long in characters, not bytes",
       kHeader + "Q?,a,b,c," +
           [] {
             // Builds 41 characters that take 82 bytes. The message must say 41, since the limit
             // of 40 applies to characters.
             std::string s;
             for (int i = 0; i < 41; ++i) s += "\xC3\xA9";
             return s;
           }() +
           ",A,1\n",
       "line 2, column 10 (answer_d): 41 characters, more than the 40"},
      {"invalid UTF-8", kHeader + "Q?,a,\xFF,c,d,A,1\n",
       "line 2, column 6: not valid UTF-8 (byte 0xFF)"},
      {"overlong UTF-8", kHeader + "Q?,\xC0\xAF,b,c,d,A,1\n", "line 2, column 4: not valid UTF-8"},
      {"tab", kHeader + "Q?,a\tb,b,c,d,A,1\n",
       "line 2, column 5 (answer_a): the control character U+0009"},
      {"unclosed quote", kHeader + ok_row + "\"Q?,a,b,c,d,A,1\n",
       "line 3, column 1: the quoted field"},
      {"quote inside an unquoted field", kHeader + "Q\"?,a,b,c,d,A,1\n",
       "line 2, column 2: a quote inside a field"},
      {"text after a closing quote", kHeader + "\"Q\"?,a,b,c,d,A,1\n",
       "line 2, column 4: text after"},
      {"too few fields", kHeader + "Q?,a,b,c,d,A\n",
       "line 2, column 1: 6 fields, but the header row has 7"},
      {"too many fields", kHeader + "Q?,a,b,c,d,A,1,\n", "8 fields"},
      {"far too many fields, counted though not kept",
       kHeader + "Q?,a,b,c,d,A,1" + std::string(993, ',') + "\n",
       "line 2, column 1: 1000 fields, but the header row has 7"},
      {"empty right answer", kHeader + "Q?,a,   ,c,d,B,1\n",
       "line 2, column 6 (answer_b): the field is empty, and it is the right answer"},
      {"empty question", kHeader + "  ,a,b,c,d,B,1\n",
       "line 2, column 1 (question): the field is empty"},
      {"right answer E", kHeader + "Q?,a,b,c,d,E,1\n",
       "line 2, column 12 (correct): the right answer must be A, B, C or D (or 1 to 4, or the "
       "text of one of the answers), not \"E\""},
      {"right answer as a word", kHeader + "Q?,a,b,c,d,AB,1\n", "not \"AB\""},
      {"escape in a message is shown, not sent", kHeader + "Q?,a,b,c,d,\x1B[2J,1\n",
       "not \"\\e[2J\""},
      {"category 7", kHeader + "Q?,a,b,c,d,A,7\n",
       "(category): the category must be a number from 1 to 6 or its name, not \"7\""},
      {"category 1.5", kHeader + "Q?,a,b,c,d,A,1.5\n", "not \"1.5\""},
      {"a misspelt column is not used, and the one meant is missing",
       "question,answer_a,answer_b,answer_c,answer_d,correct,categroy\nQ?,a,b,c,d,A,1\n",
       "line 1, column 1: the header row has no column category"},
      {"missing column", "question,answer_a,answer_b,answer_c,answer_d,correct\nQ?,a,b,c,d,A\n",
       "line 1, column 1: the header row has no column category"},
      {"column twice", "question,answer_a,answer_b,answer_c,answer_d,correct,category,Question\n",
       "the column question appears twice"},
      {"empty file", "", "the file is empty"},
      {"header only", kHeader, "holds no questions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that the list of names at the end can show only what this
    // import left.
    TempDir dir;
    write_bytes(dir.file("q.csv"), c.csv);
    Result<std::size_t> n = tools::import_csv(dir.file("q.csv"), dir.file("Q.dat"));
    // A failed ASSERT leaves the whole test, not just this turn of the loop, so the cases after it
    // do not run. It has to come before `error()` is read, which makes sense only for a failed
    // result.
    ASSERT_FALSE(n.ok());
    EXPECT_NE(n.error().find(c.reason), std::string::npos) << n.error();
    // `rfind` with position 0 can match only at the start, so this checks that the message begins
    // with the path of the CSV.
    EXPECT_EQ(n.error().rfind(dir.file("q.csv"), 0), 0u) << n.error();
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"q.csv"}) << "left something behind";
  }
}

// The steps share one Q.dat and depend on their order: an import without the option is refused,
// one with it replaces the file, and a failing one with it must leave the file just written.
TEST(CsvImport, KeepsAnExistingFileUnlessToldToReplaceIt) {
  TempDir dir;
  write_bytes(dir.file("q.csv"), kHeader + "Q?,a,b,c,d,A,1\nR?,a,b,c,d,B,2\n");
  // This is not a DBF table, so the file can be opened as one further down only if it was really
  // replaced.
  write_bytes(dir.file("Q.dat"), "precious");
  Result<std::size_t> n = tools::import_csv(dir.file("q.csv"), dir.file("Q.dat"));
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.error().find("exists already"), std::string::npos) << n.error();
  EXPECT_EQ(read_bytes(dir.file("Q.dat")), "precious");

  n = tools::import_csv(dir.file("q.csv"), dir.file("Q.dat"), tools::ImportOptions{true});
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, 2u);
  auto t = dbf::Table::open(dir.file("Q.dat"), question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->count(), 2u);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Q.dat", "q.csv"}));

  // A bad CSV never touches the file it would have replaced.
  const std::string before = read_bytes(dir.file("Q.dat"));
  // X is no valid right answer. Replacing is allowed in this call, so the refusal comes from the
  // data and not from the existing file.
  write_bytes(dir.file("bad.csv"), kHeader + "Q?,a,b,c,d,X,1\n");
  EXPECT_FALSE(
      tools::import_csv(dir.file("bad.csv"), dir.file("Q.dat"), tools::ImportOptions{true}).ok());
  EXPECT_EQ(read_bytes(dir.file("Q.dat")), before);
}

TEST(CsvImport, TheDemoQuestionSetImportsAndPlays) {
  const std::string csv = std::string(ZT_SOURCE_DIR) + "/data/questions.csv";
  if (!std::filesystem::exists(csv)) GTEST_SKIP() << "no demo question set";
  TempDir dir;
  Result<std::size_t> n = tools::import_csv(csv, dir.file("ZUNKTRIV.dat"));
  ASSERT_TRUE(n.ok()) << n.error();
  // Without this check an empty set would satisfy the comparison of counts below.
  EXPECT_GT(*n, 0u);
  auto t = dbf::Table::open(dir.file("ZUNKTRIV.dat"), question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->count(), *n);

  // The build's copy, when it was built, holds the same records.
  const std::string built = std::string(ZT_BINARY_DIR) + "/data/ZUNKTRIV.dat";
  if (std::filesystem::exists(built)) {
    const std::string a = read_bytes(built);
    const std::string b = read_bytes(dir.file("ZUNKTRIV.dat"));
    ASSERT_EQ(a.size(), b.size());
    // Bytes 1 to 3 of a DBF header hold the date of the last update, which differs when the build
    // ran on another day. The comparison therefore starts at byte 4, leaving out the version byte
    // 0 as well.
    EXPECT_EQ(a.substr(4), b.substr(4)) << "same header after the date, same records";
  }
}

TEST(CsvImport, TheCommandReportsByItsExitStatus) {
  const std::string tool = std::string(ZT_BINARY_DIR) + "/bin/zunktriv-lib";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "zunktriv-lib is not built";
  TempDir dir;
  write_bytes(dir.file("q.csv"), kHeader + "Q?,a,b,c,d,A,1\n");
  write_bytes(dir.file("bad.csv"), kHeader + "Q?,a,b,c,d,A,9\n");
  // This run must come first: it creates Q.dat, and the same command repeated below then fails
  // because the file exists.
  EXPECT_EQ(run_program({tool, "import", dir.file("q.csv"), "-o", dir.file("Q.dat")}).status, 0);
  // The BSD sysexits statuses: 73 the output cannot be created, 65 bad data, 64 usage.
  EXPECT_EQ(run_program({tool, "import", dir.file("q.csv"), "-o", dir.file("Q.dat")}).status, 73);
  // Category 9 is out of range. R.dat does not exist yet, so the status can come only from the
  // data.
  EXPECT_EQ(run_program({tool, "import", dir.file("bad.csv"), "-o", dir.file("R.dat")}).status, 65);
  EXPECT_FALSE(std::filesystem::exists(dir.file("R.dat")));
  EXPECT_EQ(run_program({tool}).status, 64);
  // An output is named but no CSV to read, which counts as wrong usage, and no S.dat may appear.
  EXPECT_EQ(run_program({tool, "import", "-o", dir.file("S.dat")}).status, 64);
  EXPECT_FALSE(std::filesystem::exists(dir.file("S.dat")));
}

}  // namespace
}  // namespace zt
