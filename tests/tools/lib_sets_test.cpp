// SPDX-License-Identifier: MIT
// End-to-end tests of zunktriv-lib as question writers use it: CSV files as spreadsheets save
// them (other separators, other charsets, typographic punctuation), every encoding of the Open
// Trivia Database, merging sets and adding to a file, and the conventions of the command line.
#include <gtest/gtest.h>
#include <array>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "questions/dbf.h"
#include "questions/question_schema.h"
#include "tests/tools/tool_support.h"

namespace zt {
namespace {

using testing::describe;
using testing::lines_of;
using testing::make_question_file;
using testing::numbered_rows;
using testing::read_bytes;
using testing::Row;
using testing::run_tool;
using testing::TempDir;
using testing::ToolRun;
using testing::without_date;
using testing::write_bytes;

// The literal ends in a line feed, so rows can be appended to it directly, and an expected export
// is this string followed by its rows. The asked mark comes last, so a row here ends in Y, N or
// nothing after its seventh comma.
const std::string kHeader8 =
    "question,answer_a,answer_b,answer_c,answer_d,correct,category,viewed\n";

// GoogleTest builds a new fixture object for each test, so each has a temporary directory of its
// own. Several tests count the entries of that directory to show that nothing extra was written: a
// file added to such a test also changes the number it has to expect.
class SetsTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so a build without the program reports
  // skipped tests instead of a failure for each command that could not be started.
  void SetUp() override {
    if (!std::filesystem::exists(testing::tool_path())) GTEST_SKIP() << "zunktriv-lib is not built";
  }
  // Gives the full path, for what the test itself reads and writes. Tests that run the tool inside
  // the directory pass it bare names instead, because its messages repeat a name as it was given
  // and the expected texts then stay free of the temporary path.
  std::string file(const std::string& name) const { return dir_.file(name); }
  // The CSV export of a question file.
  std::string exported(const std::string& name) const {
    // Without -o the export goes to standard output, from where it is returned. The check below is
    // an EXPECT because ASSERT macros only work in functions that return void; after a failed
    // export the caller still gets whatever was printed, and its own comparison then fails as
    // well.
    const ToolRun r = run_tool({"export", file(name)});
    EXPECT_EQ(r.status, 0) << describe(r);
    return r.out;
  }
  // Every line of standard error begins as the tool's messages do.
  static void expect_prefixed(const ToolRun& r) {
    // rfind with position 0 can match only at the start of the line, so this is a starts-with
    // test. A message that ran on to a second line without the prefix would fail here.
    for (const std::string& line : lines_of(r.err))
      EXPECT_EQ(line.rfind("zunktriv-lib: ", 0), 0u) << line;
  }
  TempDir dir_;
};

// --- CSV files as spreadsheets write them ---

TEST_F(SetsTest, SeparatorsAndCharsetsOfSpreadsheetsReadAsTheSameQuestions) {
  // The same two questions, as a spreadsheet saves them in several locales.
  const std::string expected = kHeader8 +
                               "Caf\xC3\xA9 or th\xC3\xA9?,\xC3\xA0 la carte,\xC3\xBC"
                               "ber,\xC2\xBD,\xC3\xB1,B,2,N\n"
                               "\"Plain, with a comma?\",a,b,c,d,D,6,Y\n";
  // One spreadsheet dialect: the bytes of the file and the options needed to read them. The
  // expected export is not part of the case, since it is the same for all of them.
  struct Case {
    std::string what, csv;
    std::vector<std::string> options;
    std::string said;  // what the report adds
  };
  // The accented letters are single bytes that depend on the charset: the e with an acute accent
  // is 0xE9 in Windows-1252 and ISO-8859-1 but 0x82 in code page 437. Literals are split after
  // escapes such as \xFC because the letters b and e that follow are hexadecimal digits and would
  // be taken into the escape. The comma question needs no quotes where semicolons or tabs
  // separate, yet the export quotes it.
  const std::vector<Case> cases = {
      {"UTF-8, commas",
       kHeader8 + "Caf\xC3\xA9 or th\xC3\xA9?,\xC3\xA0 la carte,\xC3\xBC"
                  "ber,\xC2\xBD,\xC3\xB1,B,2,N\n\"Plain, with a comma?\",a,b,c,d,D,6,Y\n",
       {},
       ""},
      {"Windows-1252, semicolons, CR LF",
       "question;answer_a;answer_b;answer_c;answer_d;correct;category;viewed\r\n"
       "Caf\xE9 or th\xE9?;\xE0 la carte;\xFC"
       "ber;\xBD;\xF1;B;2;N\r\nPlain, with a comma?;a;b;c;d;D;6;Y\r\n",
       {"--encoding", "windows-1252"},
       " (separated by semicolons)"},
      {"ISO-8859-1, tabs",
       "question\tanswer_a\tanswer_b\tanswer_c\tanswer_d\tcorrect\tcategory\tviewed\n"
       "Caf\xE9 or th\xE9?\t\xE0 la carte\t\xFC"
       "ber\t\xBD\t\xF1\tB\t2\tN\nPlain, with a comma?\ta\tb\tc\td\tD\t6\tY\n",
       {"--encoding", "ISO-8859-1"},
       " (separated by tabs)"},
      {"code page 437, semicolons given",
       "question;answer_a;answer_b;answer_c;answer_d;correct;category;viewed\n"
       "Caf\x82 or th\x82?;\x85 la carte;\x81"
       "ber;\xAB;\xA4;B;2;N\n\"Plain, with a comma?\";a;b;c;d;D;6;Y\n",
       {"--encoding", "cp437", "--delimiter", ";"},
       " (separated by semicolons)"},
  };
  for (const Case& c : cases) {
    // Adds the name of the case to any failure below, which would otherwise give only a line that
    // all the cases share.
    SCOPED_TRACE(c.what);
    write_bytes(file("q.csv"), c.csv);
    // The file of the previous case has to go first: an import without --force refuses an output
    // that exists, and the second case would fail for that reason alone.
    std::filesystem::remove(file("Q.dat"));
    // The order matters to the check run below, which edits this list by position: the command is
    // at 0, the input at 1, the output option and its value at 2 and 3, and the options of the
    // case come after them.
    std::vector<std::string> args = {"import", file("q.csv"), "-o", file("Q.dat")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run_tool(args);
    ASSERT_EQ(r.status, 0) << describe(r);
    // The separator is reported whenever it is not the comma, whether it was found from the header
    // row, as in the second and third cases, or given with --delimiter, as in the last.
    EXPECT_EQ(r.out, "2 questions written to " + file("Q.dat") + c.said + "\n");
    EXPECT_EQ(exported("Q.dat"), expected);
    // check reads the CSV as import does, and writes nothing.
    args[0] = "check";
    // Takes out elements 2 and 3, the output option and its value. For the second case, import
    // q.csv -o Q.dat --encoding windows-1252 becomes check q.csv --encoding windows-1252, so both
    // commands read the file under the same options.
    args.erase(args.begin() + 2, args.begin() + 4);
    const ToolRun checked = run_tool(args);
    EXPECT_EQ(checked.status, 0) << describe(checked);
    EXPECT_NE(checked.out.find(": 2 questions"), std::string::npos) << describe(checked);
  }
}

// Each case fails for one reason, and its whole first message is compared, position and advice
// included. A change to the wording of the tool therefore has to be made here too.
TEST_F(SetsTest, CsvThatCannotBeReadSaysWhereAndWhatToGive) {
  struct Case {
    std::string what, csv;
    std::vector<std::string> options;
    std::string message;  // the first line of standard error, after "zunktriv-lib: q.csv"
  };
  // Seven columns, without the asked mark, separated by semicolons. Most cases that use it give no
  // --delimiter, so the tool has to find the separator from this row before it can report what is
  // wrong further down.
  const std::string semi = "question;answer_a;answer_b;answer_c;answer_d;correct;category\n";
  const std::vector<Case> cases = {
      {"Windows-1252 read as UTF-8",
       semi + "Q?;a;b;c;d;A;1\nCaf\xE9?;a;b;c;d;A;1\n",
       {},
       ", record 3, line 3, column 4: not valid UTF-8 (byte 0xE9); if the file is in another "
       "charset, give "
       "it: --encoding windows-1252 (or iso-8859-1, iso-8859-15, cp437)"},
      {"a separator given that the file does not use",
       semi + "Q?;a;b;c;d;A;1\n",
       {"--delimiter", ","},
       ", record 1, line 1, column 1: the header row seems to use semicolons as separators, not "
       "commas: "
       "--delimiter ';' reads it"},
      {"a header in another language, its separator found all the same",
       "Frage;Antwort A;Antwort B;Antwort C;Antwort D;richtig;Kategorie\n",
       {},
       ", record 1, line 1, column 1: the header row has no column question, answer_a, "
       "answer_b, answer_c, answer_d, correct, category (the layouts: question, answer_a to "
       "answer_d, correct, category; Question, Answer 1 to Answer 4, Correct answer, Category; "
       "Question, Correct, Wrong 1 to Wrong 3, Category; or --columns)"},
      {"curly quotes with --strict",
       kHeader8 + "Who said \xE2\x80\x9Chi\xE2\x80\x9D?,a,b,c,d,A,1,N\n",
       {"--strict"},
       ", record 2, line 2, column 10 (question): the character U+201C (\xE2\x80\x9C) is not in "
       "code page "
       "437 (without --strict it is written as \"\"\")"},
      {"a character with no plain form",
       kHeader8 + "Which kana is \xE3\x81\x82?,a,b,c,d,A,1,N\n",
       {},
       ", record 2, line 2, column 15 (question): the character U+3042 (\xE3\x81\x82) is not in "
       "code page "
       "437"},
      {"a byte Windows-1252 leaves undefined",
       semi + "Q?;a;b\x81;c;d;A;1\n",
       {"--encoding", "windows-1252"},
       ", line 2, column 7: the byte 0x81 is not a character of Windows-1252"},
      {"a Windows-1252 quote read as ISO-8859-1",
       semi + "\x93Q\x94?;a;b;c;d;A;1\n",
       {"--encoding", "iso-8859-1"},
       ", line 2, column 1: the byte 0x93 is a control character in ISO-8859-1 (if the file is "
       "Windows-1252, --encoding windows-1252 reads it)"},
      {"UTF-16",
       std::string("\xFF\xFEq\0u\0", 6),
       {},
       ": the file is in UTF-16 (it begins with a UTF-16 byte order mark), which is not read; "
       "save it as CSV in UTF-8, or in another charset and give --encoding"},
      {"UTF-8 said to be Windows-1252",
       "\xEF\xBB\xBF" + kHeader8 + "Q?,a,b,c,d,A,1,N\n",
       {"--encoding", "windows-1252"},
       ": the file begins with a UTF-8 byte order mark, so it is UTF-8, not Windows-1252; leave "
       "out --encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(file("q.csv"), c.csv);
    // Bare names, with the directory of the test as the working directory, so the messages begin
    // with "q.csv" whatever the temporary path is.
    std::vector<std::string> args = {"import", "q.csv", "-o", "Q.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run_tool(args, dir_.path());
    // Status 65 stands for input that cannot be used. The check command below answers 1 for the
    // same file, since finding a problem is what it was asked to do.
    EXPECT_EQ(r.status, 65) << describe(r);
    // The next line takes the first element of the split text, which does not exist when nothing
    // was printed, so the test has to stop here in that case.
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(lines_of(r.err)[0], "zunktriv-lib: q.csv" + c.message) << describe(r);
    expect_prefixed(r);
    // No output file may exist after a refused import, not even an empty or partial one.
    EXPECT_FALSE(std::filesystem::exists(file("Q.dat")));
    // check finds the same, on standard output, and says import would write nothing.
    args[0] = "check";
    args.erase(args.begin() + 2, args.begin() + 4);
    const ToolRun checked = run_tool(args, dir_.path());
    EXPECT_EQ(checked.status, 1) << describe(checked);
    // The findings are the result of check, so they come on standard output and without the name
    // of the program; otherwise the text is the one import gave.
    EXPECT_EQ(lines_of(checked.out)[0], "q.csv" + c.message) << describe(checked);
    EXPECT_NE(checked.out.find("import would write nothing"), std::string::npos);
  }
}

// Covers the replacements in both import paths: the same string goes in once through a CSV and
// once through JSON, and the question has to come out alike.
TEST_F(SetsTest, TypographicPunctuationIsWrittenPlainAsTheOpenTriviaDatabaseDoes) {
  // The same characters in a CSV and in an Open Trivia Database response give the same texts.
  const std::string typographic =
      "\xE2\x80\x9C"
      "Curly\xE2\x80\x9D \xE2\x80\x98single\xE2\x80\x99 \xE2\x80\x93 en \xE2\x80\x94 "
      "em\xE2\x80\xA6 "
      "6\xC3\x97"
      "7 soft\xC2\xAD"
      "hyphen";
  // This is the text as the export quotes it: the field holds quotation marks, so it is wrapped in
  // a pair and each inner one is doubled, which gives three in a row at the start. The ellipsis
  // has become three dots, the multiplication sign an x, and the soft hyphen is gone.
  const std::string plain = "\"\"\"Curly\"\" 'single' - en - em... 6x7 softhyphen\"";
  write_bytes(file("q.csv"), kHeader8 + typographic + ",a,b,c,d,A,1,N\n");
  const ToolRun r = run_tool({"import", file("q.csv"), "-o", file("Q.dat")});
  ASSERT_EQ(r.status, 0) << describe(r);
  // The nine are two double and two single curly quotes, the en dash, the em dash, the ellipsis,
  // the multiplication sign and the soft hyphen. A character that is dropped counts like one that
  // is replaced.
  EXPECT_EQ(r.out, "1 question written to " + file("Q.dat") +
                       "; 9 typographic characters written in plain form\n");
  EXPECT_EQ(exported("Q.dat"), kHeader8 + plain + ",a,b,c,d,A,1,N\n");

  // The text can be put between the JSON quotes without escaping because it holds no straight
  // quotation mark and no backslash.
  write_bytes(file("q.json"), R"({"response_code":0,"results":[{"type":"multiple","question":")" +
                                  typographic +
                                  R"(","correct_answer":"a","incorrect_answers":["b","c","d"]}]})");
  const ToolRun j = run_tool({"import", "--opentdb", file("q.json"), "--category", "1", "--seed",
                              "3", "-o", file("J.dat")});
  ASSERT_EQ(j.status, 0) << describe(j);
  // Only the question is compared, by cutting the row to the length of the expected text: where
  // the right answer lands among the four depends on the seed. Index 1 skips the header row.
  EXPECT_EQ(lines_of(exported("J.dat"))[1].substr(0, plain.size()), plain);
}

// --- the Open Trivia Database's encodings ---

// A response of the database in the form its documentation gives, with each text encoded as
// `encode` says; the question is the documentation's example sentence.
std::string response(const std::string& encode) {
  // The five texts and the type of one question in encoded form. Every branch below fills in the
  // same question, so that the imports can be compared byte for byte.
  struct Texts {
    std::string type, question, right;
    std::array<std::string, 3> wrong;
  };
  // "Don't forget that π = 3.14 & doesn't equal 3."
  Texts t;
  // The two URL forms differ in the blank, which is %20 here and a plus sign in urlLegacy. The
  // answer 2+2 therefore has its plus written as %2B, and 100% has its percent sign as %25:
  // decoding a text twice, or not at all, would show in the result.
  if (encode == "url3986") {
    t = {"multiple",
         "Don%27t%20forget%20that%20%CF%80%20%3D%203.14%20%26%20doesn%27t%20equal%203.",
         "Yes%2C%20it%20is%20true",
         {"2%2B2", "100%25", "%E2%80%9Cnone%E2%80%9D"}};
  } else if (encode == "urlLegacy") {
    t = {"multiple",
         "Don%27t+forget+that+%CF%80+%3D+3.14+%26+doesn%27t+equal+3.",
         "Yes%2C+it+is+true",
         {"2%2B2", "100%25", "%E2%80%9Cnone%E2%80%9D"}};
  } else if (encode == "base64") {
    t = {"bXVsdGlwbGU=",
         "RG9uJ3QgZm9yZ2V0IHRoYXQgz4AgPSAzLjE0ICYgZG9lc24ndCBlcXVhbCAzLg==",
         "WWVzLCBpdCBpcyB0cnVl",
         {"Misy", "MTAwJQ==", "4oCcbm9uZeKAnQ=="}};
  } else {
    // Any other name, "default" among them, gives HTML character references. The plus and the
    // percent sign stand as they are in this form, so a tool that tried URL decoding on it would
    // spoil them.
    t = {"multiple",
         "Don&#039;t forget that &pi; = 3.14 &amp; doesn&#039;t equal 3.",
         "Yes, it is true",
         {"2+2", "100%", "&ldquo;none&rdquo;"}};
  }
  // Puts the response together by plain concatenation. None of the encoded texts holds a quotation
  // mark or a backslash, so no JSON escaping is needed; a text added above has to keep to that.
  return R"({"response_code":0,"results":[{"type":")" + t.type +
         R"(","difficulty":"easy","category":"General","question":")" + t.question +
         R"(","correct_answer":")" + t.right + R"(","incorrect_answers":[")" + t.wrong[0] +
         R"(",")" + t.wrong[1] + R"(",")" + t.wrong[2] + R"("]}]})";
}

TEST_F(SetsTest, EveryEncodingOfTheDatabaseGivesTheSameFile) {
  write_bytes(file("default.json"), response("default"));
  // This file is the reference for all the others. Category and seed have to be the same in each
  // import of the test, since both decide bytes of the record.
  ASSERT_EQ(run_tool({"import", "--opentdb", file("default.json"), "--category", "4", "--seed", "9",
                      "-o", file("default.dat")})
                .status,
            0);
  const std::vector<std::string> rows = lines_of(exported("default.dat"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].rfind("Don't forget that \xCF\x80 = 3.14 & doesn't equal 3.,", 0), 0u)
      << rows[1];
  // The curly quotes of the answer become straight ones, and the export then wraps the field and
  // doubles them: three marks on each side.
  EXPECT_NE(rows[1].find("\"\"\"none\"\"\""), std::string::npos) << rows[1];
  for (const std::string encode : {"url3986", "urlLegacy", "base64"}) {
    SCOPED_TRACE(encode);
    write_bytes(file(encode + ".json"), response(encode));
    // Told from the data, and given.
    for (const bool given : {false, true}) {
      // Both rounds write to the same path, so --force is needed for the second to replace the
      // file of the first.
      std::vector<std::string> args = {
          "import", "--opentdb", file(encode + ".json"), "--category", "4", "--seed",
          "9",      "-o",        file(encode + ".dat"),  "--force"};
      if (given) args.insert(args.end(), {"--encoding", encode});
      const ToolRun r = run_tool(args);
      ASSERT_EQ(r.status, 0) << describe(r);
      std::string expected = "1 question written to " + file(encode + ".dat");
      // The report names the encoding in the same words whether the tool worked it out or was
      // told, so one expected text serves both rounds.
      expected.append(" (category 4, seed 9, encoding ").append(encode).append(")\n");
      EXPECT_EQ(r.out, expected);
      // The header of the table holds the date of its last update. It is left out of the
      // comparison so that two imports on either side of midnight still agree.
      EXPECT_EQ(without_date(read_bytes(file(encode + ".dat"))),
                without_date(read_bytes(file("default.dat"))));
    }
  }
}

// The tool may work out an encoding by itself, but it has to refuse when the evidence conflicts or
// when a text does not decode, and write no file in either case.
TEST_F(SetsTest, ResponsesWhoseEncodingIsUnclearOrWrongAreRefused) {
  struct Case {
    std::string what, json;
    std::vector<std::string> options;
    std::string message;
  };
  const std::string b64 = response("base64");
  const std::string plain = response("default");
  // The first case joins two responses: the base64 one loses its closing "]}", then come a comma
  // and the plain one from its first question on, which brings its own closing. The result is
  // valid JSON whose two types disagree. In the last case the final percent sign has one digit
  // after it instead of two.
  const std::vector<Case> cases = {
      {"base64 and plain types in one response",
       b64.substr(0, b64.size() - 2) + "," + plain.substr(plain.find("{\"type\"")),
       {},
       ": cannot tell how the texts are encoded: the types of some questions are in base64, of "
       "others not; give --encoding (html, urlLegacy, url3986 or base64)"},
      {"base64 read as HTML",
       b64,
       {"--encoding", "html"},
       ": question 1: the type is \"bXVsdGlwbGU=\", not \"multiple\" or \"boolean\" (the response "
       "is in base64: --encoding base64 reads it)"},
      {"a text that is not base64",
       R"({"response_code":0,"results":[{"type":"bXVsdGlwbGU=","question":"not base64!",)"
       R"("correct_answer":"YQ==","incorrect_answers":["Yg==","Yw==","ZA=="]}]})",
       {},
       ": question 1: the question \"not base64!\" is not valid base64"},
      {"a broken percent escape",
       R"({"response_code":0,"results":[{"type":"multiple","question":"Q%3F%2","correct_answer":)"
       R"("a%20b","incorrect_answers":["b","c","d"]}]})",
       {},
       ": question 1: the question \"Q%3F%2\" is not valid URL encoding (a \"%\" without two "
       "hexadecimal digits after it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(file("r.json"), c.json);
    std::vector<std::string> args = {"import", "--opentdb", "r.json", "--category",
                                     "1",      "-o",        "R.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run_tool(args, dir_.path());
    EXPECT_EQ(r.status, 65) << describe(r);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(lines_of(r.err)[0], "zunktriv-lib: r.json" + c.message) << describe(r);
    EXPECT_FALSE(std::filesystem::exists(file("R.dat")));
  }
}

// --- merge and append ---

TEST_F(SetsTest, MergeDropsRepeatsAndKeepsOrClearsTheMarks) {
  // Questions 1 and 3 are marked as asked, question 2 is not, so the merged file shows whether
  // each mark came along with its own record.
  make_question_file(file("a.dat"), numbered_rows(3, {1, 3}));
  // Question 2 again (another case and blanks), a new one, and a repeat within the CSV.
  write_bytes(file("b.csv"), kHeader8 +
                                 "  QUESTION   2,x,y,z,w,B,5,N\n"
                                 "New one?,a,b,c,d,C,4,Y\n"
                                 "new ONE?,a,b,c,d,C,4,N\n");
  const ToolRun r = run_tool({"merge", "a.dat", "b.csv", "-o", "M.dat"}, dir_.path());
  ASSERT_EQ(r.status, 0) << describe(r);
  // Three records and three rows make six questions; two repeats leave four. The comparison
  // ignores case and extra blanks, and it reaches across the inputs as well as within one of them.
  EXPECT_EQ(r.out, "4 questions from 2 files written to M.dat; 2 repeated questions left out\n");
  EXPECT_EQ(r.err,
            "zunktriv-lib: warning: b.csv, line 2: the same question as a.dat, record 2; left out\n"
            "zunktriv-lib: warning: b.csv, line 4: the same question as b.csv, line 3; left out\n");
  EXPECT_EQ(exported("M.dat"), kHeader8 +
                                   "Question 1,A1,B1,C1,D1,A,1,Y\n"
                                   "Question 2,A2,B2,C2,D2,A,2,N\n"
                                   "Question 3,A3,B3,C3,D3,A,3,Y\n"
                                   "New one?,a,b,c,d,C,4,Y\n");

  // The marks cleared; an existing output kept without --force; the input never replaced.
  EXPECT_EQ(run_tool({"merge", "a.dat", "b.csv", "-o", "M.dat"}, dir_.path()).status, 73);
  // The inputs are swapped here, and the first one read wins: question 2 now comes from the CSV
  // with its own answers and its odd blanks, which the export has to quote because they stand at
  // the start of the field.
  const ToolRun cleared =
      run_tool({"merge", "b.csv", "a.dat", "--clear-marks", "-o", "M.dat", "-f"}, dir_.path());
  ASSERT_EQ(cleared.status, 0) << describe(cleared);
  EXPECT_EQ(exported("M.dat"), kHeader8 +
                                   "\"  QUESTION   2\",x,y,z,w,B,5,N\n"
                                   "New one?,a,b,c,d,C,4,N\n"
                                   "Question 1,A1,B1,C1,D1,A,1,N\n"
                                   "Question 3,A3,B3,C3,D3,A,3,N\n");
  const std::string a_before = read_bytes(file("a.dat"));
  // The option -f allows an existing output to be replaced, but not one that is also an input of
  // the merge.
  const ToolRun same = run_tool({"merge", "a.dat", "b.csv", "-o", "a.dat", "-f"}, dir_.path());
  EXPECT_EQ(same.status, 73) << describe(same);
  EXPECT_EQ(read_bytes(file("a.dat")), a_before);

  // A bad input: every problem named, nothing written.
  write_bytes(file("bad.csv"), kHeader8 + "Q?,a,b,c,d,E,1,N\n");
  const ToolRun bad = run_tool({"merge", "a.dat", "bad.csv", "-o", "N.dat"}, dir_.path());
  EXPECT_EQ(bad.status, 65) << describe(bad);
  // Column 12 is the letter E: "Q?" and its comma take columns 1 to 3, the four answers with their
  // commas 4 to 11.
  EXPECT_NE(bad.err.find("bad.csv, record 2, line 2, column 12 (correct)"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file("N.dat")));
}

// An append has to leave the existing records, the field list and the lock byte as they were,
// which is checked on the raw bytes and not only through an export.
TEST_F(SetsTest, AppendAddsToTheFileAndKeepsWhatItHad) {
  make_question_file(file("Q.dat"), numbered_rows(3, {2}));
  std::string image = read_bytes(file("Q.dat"));
  image[0] = '\xFD';  // locked, as the game leaves it
  write_bytes(file("Q.dat"), image);
  write_bytes(file("more.csv"), kHeader8 + "Fourth?,a,b,c,d,D,6,N\nquestion 1,x,y,z,w,A,1,N\n");

  const ToolRun r = run_tool({"import", "more.csv", "--append", "-o", "Q.dat"}, dir_.path());
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.out,
            "2 questions added to Q.dat, which now holds 5 (the file is locked, as the "
            "game leaves it)\n");
  // Unlike a merge, an append keeps a repeated question and only warns, so the count in the report
  // includes it.
  EXPECT_EQ(r.err,
            "zunktriv-lib: warning: more.csv, line 3: the same question as record 1 of Q.dat; "
            "appended all the same\n");
  const std::string after = read_bytes(file("Q.dat"));
  EXPECT_EQ(after[0], '\xFD') << "it stays locked";
  // A dBASE III header is 32 bytes, then 32 for each field, then one byte that ends the list. With
  // the eight fields of the schema that is 32 + 256 + 1 = 289, the offset of the first record.
  const std::size_t header = 32 + 32 * question_schema().size() + 1;
  // Starts at 1 for the deletion flag in front of the fields; the loop then adds the width of each
  // of them.
  std::size_t record = 1;
  for (const dbf::FieldSpec& f : question_schema()) record += static_cast<std::size_t>(f.width);
  const std::size_t records = 3 * record;
  // The records it had, byte for byte; only the count and the date of the header change.
  EXPECT_EQ(after.substr(header, records), image.substr(header, records));
  // The comparison starts at byte 8 because the bytes before it may differ: byte 0 is the version,
  // 1 to 3 the date and 4 to 7 the record count. The header and record lengths and the field list
  // lie after it and must not move.
  EXPECT_EQ(after.substr(8, header - 8), image.substr(8, header - 8));
  // Byte 4 is the lowest byte of the little-endian count, which is enough for five records.
  EXPECT_EQ(static_cast<unsigned char>(after[4]), 5u);
  EXPECT_EQ(exported("Q.dat"), kHeader8 +
                                   "Question 1,A1,B1,C1,D1,A,1,N\n"
                                   "Question 2,A2,B2,C2,D2,A,2,Y\n"
                                   "Question 3,A3,B3,C3,D3,A,3,N\n"
                                   "Fourth?,a,b,c,d,D,6,N\n"
                                   "question 1,x,y,z,w,A,1,N\n");
  // The two entries are Q.dat and more.csv, so a temporary copy or a backup left by the append
  // would be counted.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2)
      << "left something behind";

  // Open Trivia Database questions are added the same way.
  write_bytes(file("q.json"), response("base64"));
  const ToolRun j = run_tool(
      {"import", "--opentdb", "q.json", "--category", "2", "--append", "-o", "Q.dat"}, dir_.path());
  ASSERT_EQ(j.status, 0) << describe(j);
  // Five records, the one just added and the header row make seven lines. No seed was given, so
  // the place of the right answer is not known here and only the number is compared.
  EXPECT_EQ(lines_of(exported("Q.dat")).size(), 7u);
}

TEST_F(SetsTest, AppendChangesNothingWhenItCannot) {
  make_question_file(file("Q.dat"), numbered_rows(2));
  write_bytes(file("more.csv"), kHeader8 + "More?,a,b,c,d,A,1,N\n");
  const std::string before = read_bytes(file("Q.dat"));
  // A game holds the file.
  {
    // Opening the table in this process keeps the tool, which is another process, from changing
    // it. The variable lives until the end of the block, and the refusal has to come while it is
    // still open.
    auto held = dbf::Table::open(file("Q.dat"), question_requirements());
    ASSERT_TRUE(held.ok()) << held.error();
    const ToolRun r = run_tool({"import", "more.csv", "--append", "-o", "Q.dat"}, dir_.path());
    EXPECT_EQ(r.status, 66) << describe(r);
    EXPECT_EQ(r.err,
              "zunktriv-lib: Q.dat: the file is in use by another program (is a game "
              "running on it?)\n");
    EXPECT_EQ(read_bytes(file("Q.dat")), before);
  }
  // A file whose fields are narrower than the question.
  std::vector<dbf::FieldSpec> narrow(question_schema().begin(), question_schema().end());
  // Four characters are one too few for "More?", which has five. The other fields keep their
  // widths, so the question is the only text that cannot be stored.
  narrow[0].width = 4;
  {
    auto t = dbf::Table::create(file("narrow.dat"), narrow);
    ASSERT_TRUE(t.ok()) << t.error();
    // Closed before the tool runs, so that the refusal comes from the width of the field and not
    // from a file in use.
    ASSERT_TRUE(t->close().ok());
  }
  const std::string narrow_before = read_bytes(file("narrow.dat"));
  const ToolRun n = run_tool({"import", "more.csv", "--append", "-o", "narrow.dat"}, dir_.path());
  EXPECT_EQ(n.status, 65) << describe(n);
  EXPECT_NE(n.err.find("more.csv, line 2: the question has 5 characters, more than the 4 its "
                       "field in narrow.dat holds"),
            std::string::npos)
      << describe(n);
  EXPECT_EQ(read_bytes(file("narrow.dat")), narrow_before);
  // No such file, or not a question file.
  const ToolRun none = run_tool({"import", "more.csv", "--append", "-o", "none.dat"}, dir_.path());
  EXPECT_EQ(none.status, 66) << describe(none);
  // An append needs a file to add to: it does not create one, as an import without --append would.
  EXPECT_FALSE(std::filesystem::exists(file("none.dat")));
  // Here the output is the CSV itself, which is not a question file. It has to be refused with its
  // bytes unchanged.
  const ToolRun text = run_tool({"import", "more.csv", "--append", "-o", "more.csv"}, dir_.path());
  EXPECT_EQ(text.status, 65) << describe(text);
  EXPECT_EQ(read_bytes(file("more.csv")), kHeader8 + "More?,a,b,c,d,A,1,N\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 3)
      << "left something behind";
}

// --- conventions of the command line ---

TEST_F(SetsTest, DashIsStandardInputAndOutputEverywhere) {
  write_bytes(file("q.csv"), kHeader8 + "Q?,a,b,c,d,A,1,N\n");
  // Makes the reference file by name; the run through standard input and output below has to
  // produce the same bytes.
  ASSERT_EQ(run_tool({"import", "q.csv", "-o", "Q.dat"}, dir_.path()).status, 0);

  testing::ToolOptions o;
  o.cwd = dir_.path();
  o.stdin_path = file("q.csv");
  o.stdout_path = file("out.dat");
  const ToolRun r = run_tool({"import", "-", "-o", "-"}, o);
  ASSERT_EQ(r.status, 0) << describe(r);
  // With the table itself on standard output, the report moves to standard error and takes the
  // prefix of a message, so it cannot get mixed into the data.
  EXPECT_EQ(r.err, "zunktriv-lib: 1 question written to standard output\n");
  EXPECT_FALSE(std::filesystem::exists(file("-")));
  EXPECT_EQ(without_date(read_bytes(file("out.dat"))), without_date(read_bytes(file("Q.dat"))));

  // The commands below print text that the test compares, so standard output no longer goes to a
  // file. Standard input now supplies the question file instead of the CSV.
  o.stdout_path.clear();
  o.stdin_path = file("Q.dat");
  for (const std::string cmd : {"export", "check", "stats"}) {
    SCOPED_TRACE(cmd);
    const ToolRun in = run_tool({cmd, "-"}, o);
    EXPECT_EQ(in.status, 0) << describe(in);
    std::string want = run_tool({cmd, "Q.dat"}, dir_.path()).out;
    // The expected output is that of the same command on the named file, with the name replaced
    // wherever it occurs. Searching from the start each time comes to an end because the new text
    // does not contain the old one; 5 is the length of "Q.dat".
    for (std::size_t at = want.find("Q.dat"); at != std::string::npos; at = want.find("Q.dat"))
      want.replace(at, 5, "standard input");
    EXPECT_EQ(in.out, want);
  }
  // Through a pipe, standard input is read whole first.
  EXPECT_EQ(std::system(("cd " + dir_.path() + " && cat Q.dat | " + testing::tool_path() +
                         " check - > piped.txt")
                            .c_str()),
            0);
  EXPECT_EQ(read_bytes(file("piped.txt")), "standard input: 1 question, no problems found\n");
  std::filesystem::remove(file("piped.txt"));

  // What cannot be changed in place is refused.
  for (const std::string cmd : {"reset", "lock", "unlock"}) {
    // Standard input is still the question file here, so it is the form of the command that is
    // refused, as a usage error, and not the data.
    const ToolRun in = run_tool({cmd, "-"}, o);
    EXPECT_EQ(in.status, 64) << describe(in);
    EXPECT_EQ(in.err,
              "zunktriv-lib: standard input cannot be changed in place: name the "
              "question file instead\n");
  }
}

// These mistakes have to be found in the arguments alone: the files that some cases name do not
// exist in the directory, yet the status is 64 for wrong usage and not one for a missing file.
TEST_F(SetsTest, CommandLineMistakesAreNamedAndPrefixed) {
  struct Case {
    std::vector<std::string> args;
    std::string first;  // the first line of standard error
  };
  const std::vector<Case> cases = {
      {{"imprt", "q.csv"}, "zunktriv-lib: unknown command \"imprt\" (did you mean \"import\"?)"},
      {{"chek"}, "zunktriv-lib: unknown command \"chek\" (did you mean \"check\"?)"},
      {{"frobnicate"},
       "zunktriv-lib: unknown command \"frobnicate\" (the commands are new, import, merge, "
       "export, check, stats, reset, lock, unlock, template)"},
      {{},
       "zunktriv-lib: a command is needed: new, import, merge, export, check, stats, reset, "
       "lock, unlock, template (zunktriv-lib --help tells more)"},
      {{"export", "--bogus"}, "zunktriv-lib: The following argument was not expected: --bogus"},
      {{"import", "q.csv", "--encoding", "ebcdic"},
       "zunktriv-lib: --encoding: \"ebcdic\": the encodings are utf-8, windows-1252, iso-8859-1, "
       "iso-8859-15 or cp437"},
      {{"import", "--opentdb", "q.json", "--category", "1", "--encoding", "windows-1252"},
       "zunktriv-lib: --encoding: \"windows-1252\": with --opentdb the encodings are html, "
       "urlLegacy, url3986 or base64"},
      {{"import", "q.csv", "--delimiter", "|"},
       "zunktriv-lib: --delimiter: \"|\" is none of , ; tab"},
      {{"import", "q.csv", "--append", "-o", "-"},
       "zunktriv-lib: --append: adds to a question file, not to standard output"},
      {{"import", "q.csv", "--append", "--force"}, "zunktriv-lib: --force excludes --append"},
      {{"merge", "a.dat"}, "zunktriv-lib: --output is required"},
  };
  for (const Case& c : cases) {
    std::string joined;
    // Joins the arguments into one line that names the case when a check fails; the case without
    // arguments gives an empty text.
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ToolRun r = run_tool(c.args, dir_.path());
    EXPECT_EQ(r.status, 64) << describe(r);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(lines_of(r.err)[0], c.first) << describe(r);
    expect_prefixed(r);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 0)
      << "a usage error wrote a file";
}

TEST_F(SetsTest, MissingFoldersOfAnOutputAreMade) {
  write_bytes(file("q.csv"), kHeader8 + "Q?,a,b,c,d,A,1,N\n");
  const ToolRun r = run_tool({"import", "q.csv", "-o", "quiz/sets/ZUNKTRIV.dat"}, dir_.path());
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_TRUE(std::filesystem::exists(file("quiz/sets/ZUNKTRIV.dat")));
  ASSERT_EQ(run_tool({"export", "quiz/sets/ZUNKTRIV.dat", "-o", "out/q.csv"}, dir_.path()).status,
            0);
  // The export equals the CSV byte for byte because that one was already written as export does:
  // eight columns, the mark present and no needless quotes.
  EXPECT_EQ(read_bytes(file("out/q.csv")), read_bytes(file("q.csv")));
  // An import that writes nothing makes no folder.
  write_bytes(file("bad.csv"), kHeader8 + "Q?,a,b,c,d,E,1,N\n");
  // The folder of the output may be made only once the input is known to be good, which is why a
  // refused import leaves no "none" behind.
  EXPECT_EQ(run_tool({"import", "bad.csv", "-o", "none/Q.dat"}, dir_.path()).status, 65);
  EXPECT_FALSE(std::filesystem::exists(file("none")));
}

}  // namespace
}  // namespace zt
