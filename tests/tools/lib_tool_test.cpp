// SPDX-License-Identifier: MIT
// End-to-end tests of the zunktriv-lib program: the built binary on real files in a temporary
// directory, judged by its exit status, its output and the bytes of the files it leaves.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include <array>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "game/layout.h"
#include "questions/dbf.h"
#include "questions/own_temps.h"
#include "questions/question_schema.h"
#include "tests/tools/tool_support.h"
#include "text/trim.h"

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

// The layout without the asked mark, for imports that do not care about it. An export has eight
// columns all the same, so what it gives has to be compared with the longer header below.
const std::string kHeader7 = "question,answer_a,answer_b,answer_c,answer_d,correct,category\n";
const std::string kHeader8 =
    "question,answer_a,answer_b,answer_c,answer_d,correct,category,viewed\n";

// Joins n copies of the text; zero gives an empty string. It works on bytes, so a letter of two
// bytes repeated 40 times makes 40 characters but 80 bytes.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 128 characters in words: the three lines break at 30 and 60, and the third keeps 68.
const std::string kLongQuestion = repeat("word ", 25) + "end";

// The object and its directory are new for each test. Many tests end by counting or listing what
// the directory holds, so extra files made along the way have to be removed or included in the
// count.
class ToolTest : public ::testing::Test {
 protected:
  // Ends the test as skipped before its body runs when there is no program to start.
  void SetUp() override {
    if (!std::filesystem::exists(testing::tool_path())) GTEST_SKIP() << "zunktriv-lib is not built";
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  TempDir dir_;
};

// --- import and export ---

TEST_F(ToolTest, ImportThenExportGivesTheSameCsvByteForByte) {
  // Quoting, code page 437 letters, glyphs, blanks at the start, every category, all three
  // kinds of asked mark, and fields filled to their widths (128 and 40 characters).
  const std::string longest_question = repeat("Qu\xC3\xA9 ", 31) + "Qu\xC3\xA9?";
  // The CSV is already in the form export gives: quotes only around fields with a comma, a
  // quotation mark or blanks at the start. That is what allows a comparison byte by byte. The
  // longest question is 31 times four characters and four more, 128 in all, though it takes more
  // bytes in UTF-8.
  const std::string csv = kHeader8 +
                          "Plain question?,a,b,c,d,A,1,N\n"
                          "\"Commas, and \"\"quotes\"\"?\",\"x, y\",\"He said \"\"hi\"\"\",\"  two "
                          "blanks first\",plain,B,2,Y\n"
                          "Caf\xC3\xA9 ni\xC3\xB1o \xC3\xBC"
                          "ber \xC2\xBD \xE2\x98\xBA "
                          "\xE2\x96\x91\xE2\x94\x80?,\xC3\xA9,\xC3\xB1,\xC3\xBC,\xC2\xBD,C,3,\n" +
                          longest_question + "," + repeat("\xC3\xB1", 40) + "," + repeat("a", 40) +
                          "," + repeat("b", 40) + "," + repeat("c", 40) +
                          ",D,6,N\n"
                          "Fourth?,one,two,three,four,A,4,Y\n"
                          "Fifth?,one,two,three,four,D,5,N\n";
  write_bytes(file("q.csv"), csv);

  const ToolRun imported = run_tool({"import", file("q.csv"), "-o", file("Q.dat")});
  ASSERT_EQ(imported.status, 0) << describe(imported);
  EXPECT_EQ(imported.out, "6 questions written to " + file("Q.dat") + "\n");

  const ToolRun exported = run_tool({"export", file("Q.dat")});
  ASSERT_EQ(exported.status, 0) << describe(exported);
  EXPECT_EQ(exported.out, csv);

  // The other way round: the export of a file imports as the same file.
  ASSERT_EQ(run_tool({"export", file("Q.dat"), "-o", file("again.csv")}).status, 0);
  EXPECT_EQ(read_bytes(file("again.csv")), csv);
  const ToolRun reimported = run_tool({"import", file("again.csv"), "-o", file("R.dat")});
  ASSERT_EQ(reimported.status, 0) << describe(reimported);
  // Closes the circle on the binary side: the file made from the export equals the first one in
  // everything but the date in its header.
  EXPECT_EQ(without_date(read_bytes(file("R.dat"))), without_date(read_bytes(file("Q.dat"))));

  // The stored bytes are code page 437: é 0x82, ñ 0xA4, ü 0x81, ½ 0xAB, ☺ 0x01, ░ 0xB0, ─ 0xC4.
  auto t = dbf::Table::open(file("Q.dat"), question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  // Records count from 1, so this is the question with the accented letters and the glyphs.
  ASSERT_TRUE(t->go(3));
  // Fields have a fixed width and are filled up with blanks, which have to be cut off before the
  // text can be compared.
  EXPECT_EQ(std::string(trim_right(*t->field("QUESTION"))),
            "Caf\x82 ni\xA4o \x81"
            "ber \xAB \x01 \xB0\xC4?");
  // An empty mark in the CSV is stored as a blank, and the export above gave it back as an empty
  // column instead of turning it into N.
  EXPECT_EQ(*t->field("VIEWED"), " ");
  ASSERT_TRUE(t->go(4));
  // In the table a character of code page 437 takes one byte, so 128 characters fill the field
  // exactly although their UTF-8 form was longer.
  EXPECT_EQ(t->field("QUESTION")->size(), 128u);
  EXPECT_EQ(*t->field("ANSWER_A"), std::string(40, '\xA4'));
}

TEST_F(ToolTest, ImportReadsLooserCsvAndExportWritesItPlainly) {
  // A byte order mark, CR LF, columns in another order and case, no viewed column, a quoted
  // field that needs no quotes, blanks at the end, a lower-case letter and an empty line.
  write_bytes(file("q.csv"),
              "\xEF\xBB\xBF"
              "CATEGORY,Question,answer_d,answer_c,answer_b,answer_a,correct\r\n"
              "5,\"Quoted\",d,c,b,\"a  \",b\r\n"
              "\r\n"
              "2,Second?  ,4,3,2,1,d");
  const ToolRun imported = run_tool({"import", file("q.csv"), "-o", file("Q.dat")});
  ASSERT_EQ(imported.status, 0) << describe(imported);
  const ToolRun exported = run_tool({"export", file("Q.dat")});
  ASSERT_EQ(exported.status, 0) << describe(exported);
  // The columns are matched by name: the first row lists its answers from d to a, and its letter b
  // still means answer_b. The missing marks come out as N, the letters as capitals, the blanks at
  // the end are gone, and the last row is read without a line feed after it.
  EXPECT_EQ(exported.out, kHeader8 + "Quoted,a,b,c,d,B,5,N\nSecond?,1,2,3,4,D,2,N\n");
}

// One import has to report every bad row, in file order, so that the user can mend them all at
// once.
TEST_F(ToolTest, ImportListsEveryBadRowWithLineAndColumnAndWritesNothing) {
  write_bytes(file("bad.csv"),
              kHeader7 +
                  "Good?,a,b,c,d,A,1\n"            // line 2
                  "Q?,a,b \xE3\x81\x82,c,d,A,1\n"  // 3: not in code page 437
                  + std::string(129, 'q') +
                  ",a,b,c,d,A,1\n"                // 4: too long
                  "Q?,a,b,c,d,E,1\n"              // 5: letter
                  "Q?,a,b,c,d,A,7\n"              // 6: category
                  "\"   \",a,b,c,d,A,1\n"         // 7: blank question
                  "Q?,,b,c,d,A,1\n"               // 8: blank answer
                  "\"Two\nlines\",a,b,c,d,A,1\n"  // 9-10: a line break
                  "Q?,a,b,c,d,A,1,extra\n");      // 11: a field too many
  const ToolRun r = run_tool({"import", file("bad.csv"), "-o", file("Q.dat")});
  EXPECT_EQ(r.status, 65) << describe(r);
  const std::string at = "zunktriv-lib: " + file("bad.csv") + ", ";
  const std::vector<std::string> expected = {
      at + "record 3, line 3, column 8 (answer_b): the character U+3042 (\xE3\x81\x82) is not in "
           "code "
           "page 437",
      at + "record 4, line 4, column 1 (question): 129 characters, more than the 128 the question "
           "file holds",
      at + "record 5, line 5, column 12 (correct): the right answer must be A, B, C or D (or 1 "
           "to 4, or the text of one of the answers), not \"E\"",
      at + "record 6, line 6, column 14 (category): the category must be a number from 1 to 6 or "
           "its name, not \"7\" (the categories: 1 \"The First Seasons\", 2 \"Personnel Files\", "
           "3 \"Who Said What?\", 4 \"Love & War\", 5 \"Miscellaneous ZUNK\", 6 \"The Last "
           "Seasons\")",
      at + "record 7, line 7, column 1 (question): the field is empty",
      at + "record 8, line 8, column 4 (answer_a): the field is empty, and it is the right answer",
      at + "record 9, line 9, column 5 (question): a line break inside the field",
      at + "record 10, line 11, column 1: 8 fields, but the header row has 7",
      "zunktriv-lib: " + file("bad.csv") + ": 8 errors; nothing was written",
  };
  // The whole list is compared, so an extra message, a missing one or another order fails as well.
  // Eight of the nine rows are bad, and the one good question is not written either.
  EXPECT_EQ(lines_of(r.err), expected) << describe(r);
  EXPECT_FALSE(std::filesystem::exists(file("Q.dat")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1)
      << "left something behind";

  // The asked mark takes Y, N or nothing.
  write_bytes(file("viewed.csv"), kHeader8 + "Q?,a,b,c,d,A,1,y\n");
  const ToolRun v = run_tool({"import", file("viewed.csv"), "-o", file("Q.dat")});
  EXPECT_EQ(v.status, 65);
  // The mark is stricter than the right answer: a lower-case letter is accepted for the latter,
  // while a lower-case y is an error here.
  EXPECT_NE(
      v.err.find("line 2, column 16 (viewed): the asked mark must be Y, N or empty, not \"y\""),
      std::string::npos)
      << describe(v);
}

TEST_F(ToolTest, ImportWarnsAboutTextsTheGameWouldCutButWritesTheFile) {
  // The long question fits its field of 128 characters but not the screen, and the last two rows
  // ask the same thing apart from case and blanks. Both are matters of taste for the author of the
  // questions, so they are warnings and the status stays 0.
  write_bytes(file("q.csv"), kHeader7 + kLongQuestion + ",a,b,c,d,A,1\n" + "Same?,a,b,c,d,A,1\n" +
                                 "  same? ,a,b,c,d,B,2\n");
  const ToolRun r = run_tool({"import", file("q.csv"), "-o", file("Q.dat")});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_NE(
      r.err.find(
          "warning: " + file("q.csv") +
          ", record 2, line 2, column 1 (question): the question (128 characters) does not fit "
          "on 3 lines"),
      std::string::npos)
      << describe(r);
  EXPECT_NE(r.err.find("warning: " + file("q.csv") +
                       ", record 4, line 4, column 1 (question): the same question as on line 3"),
            std::string::npos)
      << describe(r);
  EXPECT_TRUE(std::filesystem::exists(file("Q.dat")));
}

TEST_F(ToolTest, ImportFromStandardInputAndTheDefaultName) {
  write_bytes(file("q.csv"), kHeader7 + "Q?,a,b,c,d,A,1\n");
  // The dash reads the CSV from standard input, which is the third argument here. Without -o the
  // output gets the default name in the working directory.
  const ToolRun r = run_tool({"import", "-"}, dir_.path(), file("q.csv"));
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_TRUE(std::filesystem::exists(file("ZUNKTRIV.dat")));
  // An existing file is kept; --force replaces it.
  const ToolRun again = run_tool({"import", "-"}, dir_.path(), file("q.csv"));
  // Status 73 means that the output could not be made, as distinct from 65 for bad input: the same
  // CSV was accepted a moment ago.
  EXPECT_EQ(again.status, 73) << describe(again);
  EXPECT_NE(again.err.find("exists already"), std::string::npos);
  EXPECT_EQ(run_tool({"import", "-", "--force", "--lock"}, dir_.path(), file("q.csv")).status, 0);
  EXPECT_EQ(read_bytes(file("ZUNKTRIV.dat"))[0], '\xFD') << "--lock makes it locked";
}

// --- the Open Trivia Database ---

const std::string kSample = std::string(ZT_SOURCE_DIR) + "/tests/tools/data/opentdb_sample.json";

// The records of a question file as the tool exports them, split into fields.
std::vector<std::vector<std::string>> exported_rows(const std::string& path) {
  // A small CSV reader that is independent of the tool. It works line by line, which is enough
  // because an import refuses a line break inside a field, so no record of an export spans two
  // lines.
  std::vector<std::vector<std::string>> rows;
  const ToolRun r = run_tool({"export", path});
  for (const std::string& line : lines_of(r.out)) {
    std::vector<std::string> fields;
    std::string f;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (quoted) {
        // Inside quotes, two marks in a row stand for one; the second is skipped here so that it
        // does not end the field. This test has to come before the one for a single mark, which
        // closes the quotes.
        if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          f += '"';
          ++i;
        } else if (c == '"') {
          quoted = false;
        } else {
          f += c;
        }
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        fields.push_back(f);
        f.clear();
      } else {
        f += c;
      }
    }
    // The last field has no comma after it, so it is added when the line ends. This also keeps an
    // empty field at the end.
    fields.push_back(f);
    rows.push_back(fields);
  }
  // The test for an empty list covers a failed export that printed nothing, where there is no
  // header to remove.
  if (!rows.empty()) rows.erase(rows.begin());  // the header
  return rows;
}

TEST_F(ToolTest, OpenTriviaDatabaseImportDecodesEntitiesAndPlacesTheRightAnswer) {
  const ToolRun r = run_tool(
      {"import", "--opentdb", kSample, "--category", "5", "--seed", "42", "-o", file("Q.dat")});
  ASSERT_EQ(r.status, 0) << describe(r);
  // True/false questions do not fit four answers, so they are left out and counted. The category
  // and the seed are printed so that the same file can be made again.
  EXPECT_EQ(r.out, "3 questions written to " + file("Q.dat") +
                       " (category 5, seed 42); 2 true/false questions skipped\n");

  struct Expected {
    std::string question, right;
    std::array<std::string, 3> wrong;
  };
  // The texts as they have to read after the references are decoded and the typographic characters
  // replaced. The wrong answers are listed in the order of the response.
  const std::vector<Expected> expected = {
      {"Which composer wrote \"F\xC3\xBCr Elise\"?",
       "Ludwig van Beethoven",
       {"Wolfgang Amadeus Mozart",
        "Fr\xC3\xA9"
        "d\xC3\xA9ric Chopin",
        "Johann Sebastian Bach"}},
      {"What is the capital of Espa\xC3\xB1"
       "a's neighbour Portugal?",
       "Lisbon",
       {"Porto", "Coimbra", "Faro"}},
      {"Which fraction is written \xC2\xBD & equals 0.5...",
       "One half",
       {"One third - roughly", "\"Two quarters\"? No", "<None>"}},
  };
  const auto rows = exported_rows(file("Q.dat"));
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("question " + std::to_string(i + 1));
    ASSERT_EQ(rows[i].size(), 8u);
    EXPECT_EQ(rows[i][0], expected[i].question);
    const std::string& letter = rows[i][5];
    // The letter is about to be used as an index into the row, so anything outside A to D has to
    // stop the test here.
    ASSERT_TRUE(letter == "A" || letter == "B" || letter == "C" || letter == "D") << letter;
    // Turns the letter into 0 to 3. The answers are in columns 1 to 4, so a C gives 2 and the
    // right answer is expected in column 3.
    const std::size_t right = static_cast<std::size_t>(letter[0] - 'A');
    EXPECT_EQ(rows[i][1 + right], expected[i].right);
    std::vector<std::string> others;
    for (std::size_t k = 0; k < 4; ++k) {
      // Gathers the three other answers from left to right. Only the right one is moved to a drawn
      // position, so these have to keep their order around it.
      if (k != right) others.push_back(rows[i][1 + k]);
    }
    EXPECT_EQ(others, std::vector<std::string>(expected[i].wrong.begin(), expected[i].wrong.end()))
        << "the wrong answers keep their order";
    EXPECT_EQ(rows[i][6], "5");
    EXPECT_EQ(rows[i][7], "N");
  }

  // The same seed gives the same file; other seeds move the right answers.
  ASSERT_EQ(run_tool({"import", "--opentdb", kSample, "--category", "5", "--seed", "42", "-o",
                      file("R.dat")})
                .status,
            0);
  EXPECT_EQ(without_date(read_bytes(file("R.dat"))), without_date(read_bytes(file("Q.dat"))));
  std::set<std::string> patterns;
  // Each seed gives a pattern of three letters, one for each question, such as BDA. There are 64
  // possible patterns, so twelve seeds that gave only three different ones or fewer would mean
  // that the seed has little effect.
  for (int seed = 1; seed <= 12; ++seed) {
    const std::string out = file("S" + std::to_string(seed) + ".dat");
    ASSERT_EQ(run_tool({"import", "--opentdb", kSample, "--category", "1", "--seed",
                        std::to_string(seed), "-o", out})
                  .status,
              0);
    std::string pattern;
    for (const auto& row : exported_rows(out)) pattern += row[5];
    patterns.insert(pattern);
  }
  EXPECT_GT(patterns.size(), 3u) << "the positions hardly change with the seed";

  // Without a seed one is drawn and printed.
  const ToolRun unseeded =
      run_tool({"import", "--opentdb", kSample, "--category", "2", "-o", file("U.dat")});
  ASSERT_EQ(unseeded.status, 0) << describe(unseeded);
  EXPECT_NE(unseeded.out.find(", seed "), std::string::npos);
}

TEST_F(ToolTest, OpenTriviaDatabaseQuestionsThatCannotBeStored) {
  // The first question is good, the second has a character outside code page 437, and the third
  // has too few wrong answers. One bad question is enough to refuse the whole import unless
  // --skip-bad is given.
  write_bytes(file("bad.json"),
              R"({"response_code":0,"results":[
                 {"type":"multiple","question":"Fine?","correct_answer":"Yes","incorrect_answers":["No","Maybe","Never"]},
                 {"type":"multiple","question":"Which kana is &#12354;?","correct_answer":"a","incorrect_answers":["i","u","e"]},
                 {"type":"multiple","question":"Two wrong answers?","correct_answer":"a","incorrect_answers":["b","c"]}]})");
  const ToolRun r =
      run_tool({"import", "--opentdb", file("bad.json"), "--category", "3", "-o", file("Q.dat")});
  EXPECT_EQ(r.status, 65) << describe(r);
  // The position counts characters of the decoded text: 12354 is 3042 in hexadecimal, and the
  // character stands after the 14 characters of "Which kana is ".
  EXPECT_NE(
      r.err.find(file("bad.json") +
                 ": question 2: the question \"Which kana is \xE3\x81\x82?\": at character 15, "
                 "the character U+3042 (\xE3\x81\x82) is not in code page 437"),
      std::string::npos)
      << describe(r);
  EXPECT_NE(r.err.find("question 3: it has 2 wrong answers"), std::string::npos) << describe(r);
  EXPECT_FALSE(std::filesystem::exists(file("Q.dat")));

  const ToolRun skipped = run_tool({"import", "--opentdb", file("bad.json"), "--category", "3",
                                    "--skip-bad", "-o", file("Q.dat")});
  // Skipping is what the user asked for, so the status is 0, but each skipped question is still
  // named with its reason on standard error.
  EXPECT_EQ(skipped.status, 0) << describe(skipped);
  EXPECT_NE(skipped.out.find("1 question written"), std::string::npos) << describe(skipped);
  EXPECT_NE(skipped.out.find("2 questions that could not be stored skipped"), std::string::npos);
  EXPECT_NE(skipped.err.find("skipped: " + file("bad.json") + ": question 2"), std::string::npos);

  struct Case {
    std::string json, reason;
  };
  // Responses that cannot give any question at all: an error code from the service, broken JSON,
  // another kind of JSON value, and a list that holds only a true/false question.
  const std::vector<Case> cases = {
      {R"({"response_code":1,"results":[]})", "response code 1 (there were not enough questions"},
      {R"({"results":[{"type":"multiple",)", "not valid JSON"},
      {R"([1,2,3])", "an object with a \"results\" list is expected"},
      {R"({"results":[{"type":"boolean","question":"T?","correct_answer":"True","incorrect_answers":["False"]}]})",
       "no multiple-choice question to import"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    write_bytes(file("case.json"), c.json);
    const ToolRun cr = run_tool(
        {"import", "--opentdb", file("case.json"), "--category", "1", "-o", file("C.dat")});
    EXPECT_EQ(cr.status, 65) << describe(cr);
    EXPECT_NE(cr.err.find(c.reason), std::string::npos) << describe(cr);
    EXPECT_FALSE(std::filesystem::exists(file("C.dat")));
  }
}

// --- hostile input ---

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer pads every allocation and keeps freed ones aside (its quarantine is made small
// for these runs): the bound is looser, and still far below what the faults took.
constexpr long kGrowthPerInputByte = 25;
// It also maps its allocator's memory in regions of a few MiB, so that even a small input can
// cost one region more than the start-up did.
constexpr long kFixedGrowthKb = 4096;
#else
// Bytes of memory allowed for each byte of input: an input of 2 MiB may take up to 16 MiB beyond
// start-up.
constexpr long kGrowthPerInputByte = 8;
// In a plain build no fixed allowance is needed, so the bound depends on the size of the input
// alone.
constexpr long kFixedGrowthKb = 0;
#endif

// The length is in bytes, and 0 for a text without lines.
std::size_t longest_line(const std::string& text) {
  std::size_t longest = 0;
  for (const std::string& l : lines_of(text)) longest = std::max(longest, l.size());
  return longest;
}

TEST_F(ToolTest, HostileImportsTakeMemoryInProportionAndGiveShortReports) {
  // Inputs of 2 MB, each of a shape that once took tens to hundreds of times its size in memory
  // or in messages. What an import may take beyond the tool's own start-up is bounded by a small
  // multiple of the input, and the report by a few kilobytes with lines of readable length.
  constexpr std::size_t kSize = 2 << 20;
  testing::ToolOptions o;
  o.cwd = dir_.path();
  // Asks for the peak memory of each run, which the comparisons below need.
  o.measure = true;
  // Adds to the sanitizer options of the caller instead of replacing them. The variable may be
  // unset, and a string must not be made from a null pointer, hence the test before it is used.
  o.env = {"ASAN_OPTIONS=" +
           std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
           ":quarantine_size_mb=8"};
  write_bytes(file("tiny.csv"), kHeader7 + "Q?,a,b,c,d,A,1\n");
  // The smallest useful import gives the memory the program needs just to start. Only what a run
  // takes beyond this is held against the size of its input.
  const ToolRun base = run_tool({"import", "tiny.csv", "-o", "tiny.dat"}, o);
  ASSERT_EQ(base.status, 0) << describe(base);

  std::string rows = kHeader7;
  // Each question holds its own number, so none repeats another and no warnings are printed. The
  // category runs through 1 to 6. This is the good list of full size, which has to succeed within
  // the same bound as the bad ones.
  for (int i = 0; rows.size() < kSize; ++i) {
    rows += "Which number follows " + std::to_string(i) + "?," + std::to_string(i + 1) +
            ",b,c,d,A," + std::to_string(i % 6 + 1) + "\n";
  }
  std::string braces = "{\"results\":[{}";
  while (braces.size() < kSize) braces += ",{}";
  braces += "]}";
  // Each bad row is two bytes, "x" and a line feed, so this many fill the input up to its size
  // after the header. The expected totals are worked out from the same number.
  const std::size_t bad_rows = (kSize - kHeader7.size()) / 2;
  struct Case {
    std::string what, name, content;
    int status;
    std::vector<std::string> expect;  // in its standard error
  };
  // At most 20 errors are listed and the rest counted. In the CSV the header is record 1, so the
  // twentieth bad row is record 21. The two open texts differ on purpose: the one of 2 MiB passes
  // the limit of 65536 bytes, while the one of 60000 stays under it, reaches the end of the input
  // and has to be shortened in the message.
  const std::vector<Case> cases = {
      {"nothing but brackets",
       "deep.json",
       std::string(kSize, '['),
       65,
       {"deep.json: not Open Trivia Database questions: the JSON nests more than 64 levels "
        "deep\n"}},
      {"a million results that are no questions",
       "many.json",
       braces,
       65,
       {"many.json: question 20: the type is missing", "many.json: and ",
        " more errors, not listed\n", " errors; nothing was written\n"}},
      {"a text never closed",
       "open.json",
       "{\"results\":\"" + std::string(kSize, 'x'),
       65,
       {"open.json: not Open Trivia Database questions: the text that begins at line 1, column 12 "
        "is longer "
        "than 65536 bytes (a question file holds texts of at most 128 characters)\n"}},
      {"a long text never closed",
       "open.json",
       "{\"results\":\"" + std::string(60000, 'x'),
       65,
       {"missing closing quote; last read: '\"" + std::string(59, 'x') + "\xE2\x80\xA6'\n"}},
      {"nothing but commas",
       "commas.csv",
       std::string(kSize, ','),
       65,
       {"commas.csv, record 1, line 1, column 1: the header row has " + std::to_string(kSize + 1) +
        " columns, more than 256: is it a question list?\n"}},
      {"a million bad rows",
       "rows.csv",
       kHeader7 + repeat("x\n", static_cast<int>(bad_rows)),
       65,
       {"rows.csv, record 21, line 21, column 1: 1 fields, but the header row has 7\n",
        "rows.csv: and " + std::to_string(bad_rows - 20) + " more errors, not listed\n",
        "rows.csv: " + std::to_string(bad_rows) + " errors; nothing was written\n"}},
      {"a long text quoted in a message",
       "long.csv",
       kHeader7 + "Q?,a,b,c,d," + std::string(kSize, 'x') + ",1\n",
       65,
       {"(correct): the right answer must be A, B, C or D (or 1 to 4, or the text of one of the "
        "answers), not \"" +
        std::string(60, 'x') + "\xE2\x80\xA6\"\n"}},
      {"an ordinary list", "fine.csv", rows, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(file(c.name), c.content);
    // The ending of the file name decides how it is imported. The seed is fixed for the JSON
    // inputs so that each run does the same work.
    const std::vector<std::string> args =
        c.name.ends_with(".json")
            ? std::vector<std::string>{"import", "--opentdb", c.name, "--category", "1",
                                       "--seed", "1",         "-o",   "out.dat"}
            : std::vector<std::string>{"import", c.name, "-o", "out.dat"};
    const ToolRun r = run_tool(args, o);
    // Prints only the start of the messages: should the bound on the report fail, the output of
    // the test would otherwise grow with it.
    EXPECT_EQ(r.status, c.status) << r.err.substr(0, 2000);
    for (const std::string& e : c.expect) {
      EXPECT_NE(r.err.find(e), std::string::npos) << e << "\n" << r.err.substr(0, 4000);
    }
    EXPECT_LT(r.err.size(), 8u * 1024) << r.err.substr(0, 2000);
    EXPECT_LT(longest_line(r.err), 300u) << r.err.substr(0, 2000);
    const long growth_kb = r.max_rss_kb - base.max_rss_kb;
    // The growth is in KiB and the size of the input in bytes, so the growth is multiplied by 1024
    // before the two are compared.
    EXPECT_LT((growth_kb - kFixedGrowthKb) * 1024,
              kGrowthPerInputByte * static_cast<long>(c.content.size()))
        << "took " << growth_kb << " KiB beyond start-up for " << c.content.size() / 1024
        << " KiB of input";
    std::cout << "[ figure   ] " << c.what << ": " << c.content.size() / 1024 << " KiB in, peak "
              << r.max_rss_kb / 1024 << " MB (" << base.max_rss_kb / 1024 << " MB at start-up), "
              << r.err.size() << " bytes of messages\n";
    std::filesystem::remove(file(c.name));
    // The one good case writes this file. Taking it away after each case lets the cases be put in
    // another order without an import being refused because its output exists.
    std::filesystem::remove(file("out.dat"));
  }
}

// --- interrupted imports ---

// The names in a directory that begin with `prefix`.
std::vector<std::string> names_with(const std::string& dir, std::string_view prefix) {
  // A directory is listed in no particular order, so a caller that compares more than one name has
  // to sort them first. An empty prefix matches every name.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

// Starts an import into `target` of `dir` and stops it (SIGSTOP) as soon as its temporary
// directory appears there, while it writes. False when the import ended before that.
bool catch_writing_once(const std::vector<std::string>& args, const std::string& dir,
                        const std::string& target, testing::ToolChild& child) {
  // The watch is set up before the program starts; the other way round, the directory could appear
  // before anyone was looking and the event would be missed.
  const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (in < 0 || ::inotify_add_watch(in, dir.c_str(), IN_CREATE) < 0) return false;
  testing::ToolOptions o;
  o.cwd = dir;
  child = testing::start_tool(args, o);
  bool caught = false;
  // Limits the whole wait, so that an import that hangs fails the test instead of blocking it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!caught && std::chrono::steady_clock::now() < deadline) {
    pollfd p{in, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      // Nothing happened for 100 ms, so see whether the import has ended. WNOWAIT leaves an ended
      // child to be collected later, so that finish_tool can still wait for it and read its
      // status.
      if (::waitpid(child.pid, nullptr, WNOHANG | WNOWAIT) == child.pid) break;  // it ended
      continue;
    }
    alignas(inotify_event) char buf[4096];
    const ssize_t n = ::read(in, buf, sizeof buf);
    // One read can return several events, each a fixed part followed by a name of its own length,
    // so the next one begins after both. A failed read gives -1 and the loop does not run.
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      // The temporary directory carries the name of the target with a dot in front and the name of
      // the program after it. Events without a name have length 0 and are passed over.
      if (ev->len > 0 && std::string(ev->name).rfind("." + target + ".zunktriv-lib-", 0) == 0) {
        ::kill(child.pid, SIGSTOP);
        caught = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
    }
  }
  ::close(in);
  // It must still be writing: the target is not there yet.
  return caught && !std::filesystem::exists(dir + "/" + target);
}

// The same, tried again when a busy machine let the import end before it was stopped.
bool start_and_catch_writing(const std::vector<std::string>& args, const std::string& dir,
                             const std::string& target, testing::ToolChild& child) {
  // On success the child is left stopped, and the caller has to signal it and then collect it with
  // finish_tool.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (catch_writing_once(args, dir, target, child)) return true;
    // The attempt may have failed before a child was started. One that runs, or is stopped, is
    // killed and collected so that it cannot write into the next attempt.
    if (child.pid > 0) {
      ::kill(child.pid, SIGKILL);
      (void)testing::finish_tool(child);
    }
    // An import that ended too early has left its output, and the next attempt would be refused
    // because of it.
    std::filesystem::remove(std::filesystem::path(dir) / target);
  }
  return false;
}

TEST_F(ToolTest, AnInterruptedImportLeavesNothingBehind) {
  // Enough questions that writing them takes a while after the temporary directory appears.
  std::string csv = kHeader7;
  for (int i = 0; i < 200000; ++i) csv += "Question " + std::to_string(i) + "?,a,b,c,d,A,1\n";
  write_bytes(file("big.csv"), csv);
  const std::string litter = ".Q.dat.zunktriv-lib-";
  struct rlimit no_core {
    0, 0
  };
  // The old limit is kept and put back after the loop. The child inherits the limit of zero, so a
  // signal that would dump core leaves no core file among the entries checked below.
  struct rlimit old_core {};
  ::getrlimit(RLIMIT_CORE, &old_core);
  ::setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT dumps core by default

  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    testing::ToolChild child;
    ASSERT_TRUE(
        start_and_catch_writing({"import", "big.csv", "-o", "Q.dat"}, dir_.path(), "Q.dat", child))
        << "the import was not caught while it wrote";
    // Shows that there is something to clean up; without this, finding no litter afterwards would
    // prove nothing. The import is stopped now, so the signal sent next waits until SIGCONT lets
    // it run again.
    EXPECT_EQ(names_with(dir_.path(), litter).size(), 1u);
    ::kill(child.pid, sig);
    ::kill(child.pid, SIGCONT);
    const ToolRun r = testing::finish_tool(child);
    // The program has to end by the signal itself and not by an ordinary exit, so that a shell or
    // a script that started it can tell that it was interrupted.
    EXPECT_EQ(r.signal, sig) << "it did not die of the signal: " << describe(r);
    EXPECT_EQ(names_with(dir_.path(), litter), std::vector<std::string>{}) << "litter left";
    EXPECT_FALSE(std::filesystem::exists(file("Q.dat")));
  }
  ::setrlimit(RLIMIT_CORE, &old_core);

  // SIGKILL cannot be caught: the next run in the same folder removes what it left, says so, and
  // removes only that. A directory of a live process, one named otherwise, one of a process of
  // the same id that started at another time, and one of another program's stay.
  testing::ToolChild killed;
  ASSERT_TRUE(
      start_and_catch_writing({"import", "big.csv", "-o", "Q.dat"}, dir_.path(), "Q.dat", killed));
  ::kill(killed.pid, SIGKILL);
  // Keeps the process id from before the child is collected, since the name of its directory is
  // compared with it below.
  const pid_t dead = killed.pid;
  const ToolRun r = testing::finish_tool(killed);
  EXPECT_EQ(r.signal, SIGKILL);
  const std::vector<std::string> left = names_with(dir_.path(), litter);
  ASSERT_EQ(left.size(), 1u);
  // After the name of the program come the process id and a dash. That is how a later run can tell
  // whose directory it has found.
  EXPECT_EQ(left[0].rfind(litter + std::to_string(dead) + "-", 0), 0u) << left[0];
  const std::string me = std::to_string(::getpid());
  // The start time goes with the id because the system uses ids again: an id alone could belong to
  // a process that has nothing to do with the directory.
  const std::string my_start = std::to_string(process_start_time(::getpid()));
  // None of these may be removed. The first is named after this test, which is running; the second
  // has no id where one is expected; the third has the id of the dead process but not the name of
  // this program.
  const std::vector<std::string> keep = {
      litter + me + "-" + my_start + "-abc123",           // alive
      litter + "Xy12ab",                                  // no process id
      ".Q.dat.new-" + std::to_string(dead) + "-abc123"};  // another program's
  for (const std::string& k : keep) {
    std::filesystem::create_directory(file(k));
    write_bytes(file(k) + "/Q.dat", "partial");
  }
  write_bytes(file("small.csv"), kHeader7 + "Q?,a,b,c,d,A,1\n");
  const ToolRun next = run_tool({"import", "small.csv", "-o", "Q.dat"}, dir_.path());
  ASSERT_EQ(next.status, 0) << describe(next);
  // Cleaning up is reported but does not count as a failure, so the new import ends with status 0.
  // Exactly one directory is named, the one that was left behind.
  EXPECT_EQ(next.err, "zunktriv-lib: removed " + left[0] +
                          ", left by an earlier run that was killed before it finished\n");
  std::vector<std::string> now = names_with(dir_.path(), ".");
  std::sort(now.begin(), now.end());
  std::vector<std::string> expected = keep;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(now, expected);
  // The directories have to be whole and not just present, so the file in each is read again.
  for (const std::string& k : keep) EXPECT_EQ(read_bytes(file(k) + "/Q.dat"), "partial") << k;
}

// --- failures of the system, told as they are ---

TEST_F(ToolTest, NoCommandNeedsTheTemporaryDirectory) {
  // The reading commands read the file in place; a TMPDIR that does not exist changes nothing.
  make_question_file(file("Q.dat"), numbered_rows(3, {2}));
  // Sets the first byte to 0xFD, the mark of a locked file, so that the commands also show that
  // they open a file in that state.
  std::string b = read_bytes(file("Q.dat"));
  b[0] = '\xFD';
  write_bytes(file("Q.dat"), b);
  testing::ToolOptions o;
  o.env = {"TMPDIR=" + file("gone")};
  // The order of the last two matters: unlock takes the mark away and lock sets it again, so the
  // file has to end as it began, locked.
  for (const auto& args : std::vector<std::vector<std::string>>{{"check", file("Q.dat")},
                                                                {"stats", file("Q.dat")},
                                                                {"export", file("Q.dat")},
                                                                {"reset", file("Q.dat")},
                                                                {"unlock", file("Q.dat")},
                                                                {"lock", file("Q.dat")}}) {
    SCOPED_TRACE(args[0]);
    const ToolRun r = run_tool(args, o);
    EXPECT_EQ(r.status, 0) << describe(r);
  }
  EXPECT_EQ(read_bytes(file("Q.dat"))[0], '\xFD');
}

TEST_F(ToolTest, AFailedWriteOfTheCsvNamesTheFileAsked) {
  make_question_file(file("Q.dat"), numbered_rows(14));
  // A file size limit makes the write fail in the kernel, as a full disk would.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit lim = old;
  // Lowers only the soft limit and leaves the hard one alone, so that the old value can be put
  // back. An export of 14 questions is longer than 100 bytes and is sure to meet it.
  lim.rlim_cur = 100;
  // By default this signal would kill the program at the limit. Being ignored is passed on to a
  // started program, so its write fails with an error instead, which is what the test is about.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  testing::ToolOptions o;
  o.cwd = dir_.path();
  // The child takes the limit along when it is started. The test puts its own back right after
  // that, before it writes anything more itself.
  testing::ToolChild c = testing::start_tool({"export", "Q.dat", "-o", "out.csv"}, o);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  const ToolRun r = testing::finish_tool(c);
  EXPECT_EQ(r.status, 74) << describe(r);
  EXPECT_EQ(r.err, "zunktriv-lib: out.csv: writing failed (File too large)\n");
  // Neither the partial CSV nor a temporary file may stay: the question file is the only entry
  // left, and the message names the file the user asked for.
  EXPECT_EQ(names_with(dir_.path(), ""), std::vector<std::string>{"Q.dat"})
      << "left something behind";
}

TEST_F(ToolTest, AFileWhoseDirectoryCannotBeFlushedIsReported) {
  // The file is in place, but its directory entry may not have reached the device: the tool
  // says so, with the status of an I/O error, rather than success.
  write_bytes(file("q.csv"), kHeader7 + "Q?,a,b,c,d,A,1\n");
  make_question_file(file("Q.dat"), numbered_rows(2));
  testing::ToolOptions o;
  o.cwd = dir_.path();
  // The preloaded library makes the flush of a directory fail inside the tool. The
  // AddressSanitizer runtime expects to be loaded first and would refuse to start behind another
  // library, so its check of the order is turned off.
  o.env = {"LD_PRELOAD=" + std::string(ZT_BINARY_DIR) + "/tests/libzt_fail_dir_fsync.so",
           "ASAN_OPTIONS=" +
               std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
               ":verify_asan_link_order=0"};
  const std::string tail =
      ": the file was written, but flushing its directory to the device failed (Input/output "
      "error); after a crash or a power cut it may not be there\n";
  struct Case {
    std::vector<std::string> args;
    std::string target;
  };
  // Three commands that make a new file, each with the name it should report. The expected message
  // is the same for all of them after that name.
  for (const Case& c : std::vector<Case>{{{"import", "q.csv", "-o", "N.dat"}, "N.dat"},
                                         {{"new", "E.dat"}, "E.dat"},
                                         {{"export", "Q.dat", "-o", "out.csv"}, "out.csv"}}) {
    SCOPED_TRACE(c.args[0]);
    const ToolRun r = run_tool(c.args, o);
    EXPECT_EQ(r.status, 74) << describe(r);
    EXPECT_EQ(r.out, "") << "no success is claimed";
    EXPECT_EQ(r.err, "zunktriv-lib: " + c.target + tail);
    // The failed flush comes after the file has its final name, so the file stays, although the
    // status is 74 and no success is printed.
    EXPECT_TRUE(std::filesystem::exists(file(c.target)));
  }
  EXPECT_EQ(names_with(dir_.path(), "."), std::vector<std::string>{}) << "left a temporary behind";
  // Run without the preloaded library, so this judges the file alone.
  EXPECT_EQ(run_tool({"check", "N.dat"}, dir_.path()).status, 0) << "the file written is whole";
}

// --- check ---

// Edits of a good file image, by record (1-based) and field, at the byte level: what other
// programs or a damaged disk may leave.
struct Image {
  // The whole file in memory. Edits change it here, and the test writes the result to another
  // path, so the good file stays as it was for the next case.
  std::string bytes;
  std::size_t header = 0, record = 0;
  std::map<std::string, std::pair<std::size_t, std::size_t>> fields;  // offset, width

  // The layout is taken from the table engine instead of being worked out again here. A file that
  // does not open throws, since a constructor has no other way to stop the test.
  explicit Image(const std::string& path) : bytes(read_bytes(path)) {
    auto t = dbf::Table::open(path, {}, dbf::Access::ReadOnly);
    if (!t) throw std::runtime_error(t.error());
    header = t->header_length();
    record = t->record_length();
    for (const dbf::Field& f : t->fields())
      fields[f.name] = {f.offset, static_cast<std::size_t>(f.width)};
  }
  // Records count from 1, so record 2 begins one record length after the header: with a header of
  // 289 bytes and records of 293 that is byte 582. The offset of the field is added to it. A field
  // name that does not exist throws.
  void put(std::uint32_t recno, const std::string& field, std::string_view text) {
    const auto [offset, width] = fields.at(field);
    std::string value(text);
    // Fills the value up with blanks or cuts it to the width of the field, so that the bytes put
    // in replace as many as they take out and nothing after them moves.
    value.resize(width, ' ');
    bytes.replace(header + (recno - 1) * record + offset, width, value);
  }
  // The deletion flag is the first byte of a record, in front of its fields: a blank for a live
  // record, an asterisk for a deleted one.
  void flag(std::uint32_t recno, char c) { bytes[header + (recno - 1) * record] = c; }
};

TEST_F(ToolTest, CheckReportsEveryProblemOfBrokenFiles) {
  make_question_file(file("good.dat"), numbered_rows(6));
  const std::string good = read_bytes(file("good.dat"));

  // A file of another layout: a record per answer width, the viewed field missing and so on.
  auto with_schema = [&](std::vector<dbf::FieldSpec> schema,
                         const std::vector<std::vector<std::string>>& rows) {
    // The same name serves every layout, so the file of the previous case is removed before a new
    // table is created.
    std::filesystem::remove(file("other.dat"));
    auto t = dbf::Table::create(file("other.dat"), schema);
    if (!t) throw std::runtime_error(t.error());
    for (const auto& row : rows) {
      std::vector<std::string_view> values(row.begin(), row.end());
      // Failures throw because this function returns a value, where an ASSERT cannot be used. A
      // case that could not be built must not be mistaken for one that check has judged.
      if (Status s = t->append(values); !s) throw std::runtime_error(s.error());
    }
    (void)t->close();
    return read_bytes(file("other.dat"));
  };
  std::vector<dbf::FieldSpec> wide(question_schema().begin(), question_schema().end());
  // The bar of an answer takes four columns more than its text. A text of 77 gives 81 and leaves
  // the screen of 80; one of 48 gives 52, one more than the question box of 51, so 47 is the most
  // that fits. The wider fields here are needed to store such answers at all.
  wide[1].width = 90;  // ANSWER_A
  std::vector<dbf::FieldSpec> box(wide);
  box[1].width = 50;
  std::vector<dbf::FieldSpec> no_viewed(question_schema().begin(), question_schema().end() - 1);
  std::vector<dbf::FieldSpec> odd(question_schema().begin(), question_schema().end());
  // With a width of 2, the letter A is stored with a blank after it, so the record is reported as
  // well as the field.
  odd[5].width = 2;   // CORRECT
  odd[6].type = 'C';  // CATEGORY

  struct Case {
    std::string what;
    // A function and not the bytes themselves, so that each image is built when its turn comes.
    // The layouts share one scratch file, and a failure while building then falls under the name
    // of its own case.
    std::function<std::string()> image;
    std::vector<std::string> lines;  // every problem line, in order
  };
  // The edit is captured by copy because the lambda passed in is a temporary that is gone by the
  // time the case runs. The fixture is reached by reference and outlives the loop.
  auto edit = [&](const std::function<void(Image&)>& fn) {
    return [&, fn] {
      Image im(file("good.dat"));
      fn(im);
      return im.bytes;
    };
  };
  // Literals with a zero byte are given their length, since it would otherwise end them: the first
  // has 44 letters and commas, the zero byte and a line feed, 46 in all. The first byte is then
  // the q of "question", 0x71. The long question breaks at 30 and 60 and leaves 68 characters for
  // the third line, 25 more than its 43.
  const std::vector<Case> cases = {
      {"not a table",  // (a NUL byte: not a text, which check would read as a CSV)
       [] { return std::string("question,answer_a,answer_b,answer_c,answer_d\0\n", 46); },
       {"not a dBASE III table (version byte 0x71, expected 0x03 or 0x83)"}},
      {"too short",
       [] { return std::string("\x03\x01\x02", 3); },
       {"not a dBASE III table: the file has 3 bytes, fewer than the 32 of a table header"}},
      {"cut short",
       [&] { return good.substr(0, good.size() - 100); },
       {"the file is shorter than its header says"}},
      {"memo version byte",
       [&] {
         std::string b = good;
         b[0] = '\x83';
         return b;
       },
       {"the version byte 0x83 marks a table with a memo file"}},
      {"no records",
       [&] {
         return with_schema({question_schema().begin(), question_schema().end()}, {});
       },
       {"the file holds no questions; the game cannot play it"}},
      {"fields of the wrong kind",
       [&] {
         return with_schema(no_viewed, {{"Q?", "a", "b", "c", "d", "A", "1"}});
       },
       {"the table has no field VIEWED, which the game reads"}},
      {"fields of the wrong type and width",
       [&] {
         return with_schema(odd, {{"Q?", "a", "b", "c", "d", "A", "1", "N"}});
       },
       {"field CORRECT is 2 characters wide; the game compares it as exactly one character",
        "field CATEGORY is of type C, the game needs a numeric (N) field",
        "record 1: the right-answer letter \"A \" is not A, B, C or D"}},
      {"answers too long for the screen",
       [&] {
         return with_schema(wide, {{"Q?", std::string(77, 'a'), "b", "c", "d", "A", "1", "N"}});
       },
       {"record 1: answer A is 77 characters long: answer bars of 81 columns do not fit the "
        "80-column screen (47 characters fit)"}},
      {"answers too wide for the question box",
       [&] {
         return with_schema(box, {{"Q?", std::string(48, 'a'), "b", "c", "d", "A", "1", "N"}});
       },
       {"record 1: answer A is 48 characters long: answer bars of 52 columns are wider than the "
        "51-column question box (47 characters fit)"}},
      {"bad values in records",
       edit([](Image& im) {
         im.put(2, "CORRECT", "E");
         im.put(3, "CATEGORY", " 7");
         im.put(4, "CATEGORY", "x ");
         im.put(5, "QUESTION", "");
         im.put(5, "ANSWER_C", "");
         im.put(6, "VIEWED", "y");
         im.put(6, "CORRECT", " ");
       }),
       {"record 2: the right-answer letter \"E\" is not A, B, C or D",
        "record 3: the category 7 is not one of 1 to 6",
        "record 4: the category \"x \" is not a number", "record 5: the question is empty",
        "record 5: answer C is empty", "record 6: the right-answer letter is empty",
        "record 6: the asked mark VIEWED is \"y\"; the game takes only \"Y\" as asked"}},
      {"too long for three lines, repeats, deletion flags, NUL",
       edit([](Image& im) {
         im.put(1, "QUESTION", kLongQuestion);
         im.put(4, "QUESTION", "  question   2 ");
         im.put(2, "ANSWER_C", "a2");
         im.put(3, "ANSWER_D", std::string("D3\0", 3));
         im.flag(5, '*');
         im.flag(6, '#');
       }),
       // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one message on two lines
       {"record 1: the question (128 characters) does not fit on 3 lines of 43: line 3 would lose "
        "25 of its 68 characters",
        "record 2: answers A and C are the same (\"a2\")",
        "record 3: answer D holds a NUL byte, which shows as a blank",
        "record 4: the same question as record 2",
        "record 5: the record is marked deleted: other dBASE programs hide it, the game still asks "
        "it",
        "record 6: the deletion flag is 0x23, neither a blank nor \"*\""}},
      {"records the header does not count",
       [&] {
         std::string b = good;
         // Byte 4 is the low byte of the record count. The records themselves stay, so two of the
         // six lie beyond what the header admits to.
         b[4] = 4;  // six records written, four counted
         return b;
       },
       {"the file has 2 more whole records after the 4 its header counts; the game never asks "
        "them"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("case.dat");
    const std::string image = c.image();
    write_bytes(path, image);
    const ToolRun r = run_tool({"check", path});
    EXPECT_EQ(r.status, 1) << describe(r);
    std::vector<std::string> lines = lines_of(r.out);
    // One line for each problem and a last one with the total. The test has to stop when the
    // number differs, as the loop below reads both lists by the same index.
    ASSERT_EQ(lines.size(), c.lines.size() + 1) << describe(r);
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // Compares only the beginning of each line, so an expected text may leave out the end of a
      // longer message.
      EXPECT_EQ(lines[i].rfind(path + ": " + c.lines[i], 0), 0u)
          << lines[i] << "\nexpected: " << c.lines[i];
    }
    EXPECT_EQ(lines.back(), path + ": " + std::to_string(c.lines.size()) + " problem" +
                                (c.lines.size() == 1 ? "" : "s") + " found");
    // Check only reports: even a file it finds broken has to keep every byte.
    EXPECT_EQ(read_bytes(path), image) << "check wrote to the file";
  }

  // A good file, locked or not, has nothing to report.
  for (const char first : {'\x03', '\xFD'}) {
    std::string b = good;
    b[0] = first;
    write_bytes(file("case.dat"), b);
    const ToolRun r = run_tool({"check", file("case.dat")});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out, file("case.dat") + ": 6 questions, no problems found\n");
    EXPECT_EQ(read_bytes(file("case.dat")), b);
  }
}

// --- files far larger than their questions ---

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps freed memory aside for a while and slows every step: a smaller file still
// shows the reading in windows, with room for what the sanitizer holds.
constexpr std::uint32_t kHugeRecords = 200'000;
constexpr long kBoundedKb = 700 * 1024;
#else
// The record grows from 293 to 1055 bytes through three extra fields of 254.
constexpr std::uint32_t kHugeRecords = 2'000'000;  // 2.1 GB at 1055 bytes a record
constexpr long kBoundedKb = 200L * 1024;
#endif
// The expected number of questions not listed is worked out with this, so it has to match the
// limit the tool uses.
constexpr std::uint32_t kListed = 10;  // the problems of one kind that check lists in full

TEST_F(ToolTest, AHugeFileIsReadInPlaceWithBoundedMemory) {
  // One real question, then millions of records of zero bytes that the header counts: a sparse
  // file, cheap to make, such as a damaged disk or a hostile sender may leave. Three wide fields
  // that the game does not read make it large with fewer records, so the test stays quick. It is
  // locked, as between games, and TMPDIR names no directory: nothing may be copied anywhere.
  const std::string path = file("Q.dat");
  std::vector<dbf::FieldSpec> schema(question_schema().begin(), question_schema().end());
  // The widest character fields a dBASE III table is given here, added after the eight the game
  // reads, so that these keep their places.
  for (const char* extra : {"NOTE1", "NOTE2", "NOTE3"}) schema.push_back({extra, 'C', 254, 0});
  std::uint64_t header = 0, record = 0;
  {
    auto t = dbf::Table::create(path, schema);
    ASSERT_TRUE(t.ok()) << t.error();
    // Gives values for the eight fields of the game only. This is the one real question; it falls
    // in category 1 and is not asked.
    ASSERT_TRUE(t->append({"Question 1", "A1", "B1", "C1", "D1", "A", "1", "N"}));
    header = t->header_length();
    record = t->record_length();
    ASSERT_TRUE(t->close());
  }
  const std::uint64_t size = header + record * kHugeRecords;
  std::string b = read_bytes(path);
  b[0] = '\xFD';
  // Writes the record count into bytes 4 to 7, lowest byte first: 2,000,000 is 1E8480 in
  // hexadecimal and is stored as 80 84 1E 00. The program then believes in records that were never
  // written.
  for (int i = 0; i < 4; ++i)
    b[4 + static_cast<std::size_t>(i)] = static_cast<char>((kHugeRecords >> (8 * i)) & 0xFF);
  b.resize(header + record);  // without the end-of-file marker, which would stand in record 2
  write_bytes(path, b);
  // Growing the file fills it with zero bytes as far as reading goes, while the file system need
  // not store them.
  std::filesystem::resize_file(path, size);
  // The start of the file, with the header and the real record, is kept for comparison at the end.
  // Reading back the whole file would take the memory that the test says is not needed.
  const std::string before_head = b;

  const std::vector<std::string> env = {"TMPDIR=" + file("no-such-dir")};
  // The stats row of the records outside the categories, as the table sets it.
  std::ostringstream other;
  // All records but the first fall under "other", as zero bytes are no category. They are not
  // marked Y either, so the whole number appears again in the last column and 0 in the middle one.
  other << std::setw(10) << kHugeRecords - 1 << std::setw(8) << 0 << std::setw(11)
        << kHugeRecords - 1 << '\n';
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string expect;  // in its standard output
  };
  // Check meets a zero byte in every record but the first and lists ten of them, so the rest is
  // the record count less eleven.
  const std::vector<Case> cases = {
      {{"check", path},
       1,
       path + ": and " + std::to_string(kHugeRecords - 1 - kListed) +
           " more questions holding a NUL byte, not listed\n"},
      {{"stats", path}, 0, "other (not 1 to 6)      " + other.str()},
      {{"export", path}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    testing::ToolOptions o;
    o.env = env;
    o.measure = true;
    // The export is as long as the file and would fill the memory of the test if it were captured.
    // Its expected text is empty, which any output contains, so only the status and the memory are
    // judged for it.
    if (c.args[0] == "export") o.stdout_path = "/dev/null";
    const ToolRun r = run_tool(c.args, o);
    EXPECT_EQ(r.status, c.status) << describe(r);
    EXPECT_LT(r.out.size(), 64u * 1024) << "the output grows with the file";
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out.substr(0, 4096);
    // The bound is fixed and far below the size of the file, so a command that loaded all the
    // records would pass it.
    EXPECT_LT(r.max_rss_kb, kBoundedKb) << c.args[0] << " took " << r.max_rss_kb / 1024 << " MB";
    std::cout << "[ figure   ] " << c.args[0] << " of " << kHugeRecords << " records ("
              << size / (1 << 20) << " MB): peak " << r.max_rss_kb / 1024 << " MB resident\n";
  }
  EXPECT_FALSE(std::filesystem::exists(file("no-such-dir")));
  std::ifstream in(path, std::ios::binary);
  std::string head(before_head.size(), '\0');
  // Reads only as many bytes as were kept; together with the size below this shows that no reader
  // changed the header or the length.
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(head, before_head) << "a reader wrote to the file";
  EXPECT_EQ(std::filesystem::file_size(path), size);
}

TEST_F(ToolTest, CheckListsTheFirstFewOfAKindAndCountsTheRest) {
  std::vector<Row> rows = numbered_rows(14);
  // All 14 records share one fault, and record 4 has a second of another kind, since index 3 is
  // the fourth row. The limit has to apply to each kind by itself.
  for (Row& r : rows) r.category = "7";
  rows[3].correct = "E";
  make_question_file(file("Q.dat"), rows);
  const ToolRun r = run_tool({"check", file("Q.dat")});
  EXPECT_EQ(r.status, 1) << describe(r);
  std::vector<std::string> expected;
  // Ten category faults are listed, for records 1 to 10, and records 11 to 14 make up the 4 that
  // are only counted. Within record 4 the letter comes before the category.
  for (int n = 1; n <= 10; ++n) {
    if (n == 4)
      expected.push_back(file("Q.dat") +
                         ": record 4: the right-answer letter \"E\" is not A, B, C or D");
    expected.push_back(file("Q.dat") + ": record " + std::to_string(n) +
                       ": the category 7 is not one of 1 to 6");
  }
  expected.push_back(file("Q.dat") + ": and 4 more categories other than 1 to 6, not listed");
  // The total covers what was not listed too: 14 categories and one letter make 15.
  expected.push_back(file("Q.dat") + ": 15 problems found");
  EXPECT_EQ(lines_of(r.out), expected) << describe(r);
}

// --- stats, reset, lock and unlock ---

// A file as the game leaves it after a few rounds: some questions marked asked, and locked.
void play_a_little(const std::string& path, const std::vector<int>& asked) {
  // The file is made through the table engine first and then given the lock byte by hand, so it
  // differs from an unlocked one in that byte alone.
  make_question_file(path, numbered_rows(14, asked));
  std::string b = read_bytes(path);
  b[0] = '\xFD';
  write_bytes(path, b);
}

TEST_F(ToolTest, StatsAndResetOnAFileTheGameHasPlayed) {
  play_a_little(file("Q.dat"), {1, 2, 7, 8, 13});
  const std::string before = read_bytes(file("Q.dat"));
  const ToolRun stats = run_tool({"stats", file("Q.dat")});
  ASSERT_EQ(stats.status, 0) << describe(stats);
  // The categories run from 1 to 6 and start again, so questions 1, 7 and 13 are in category 1 and
  // questions 2, 8 and 14 in category 2. Of these all but 14 are marked, which gives 3 and 2
  // asked.
  EXPECT_EQ(stats.out, file("Q.dat") +
                           ": 14 questions, locked (between games)\n"
                           "\n"
                           "Category                 Questions   Asked  Not asked\n"
                           "1 The First Seasons              3       3          0\n"
                           "2 Personnel Files                3       2          1\n"
                           "3 Who Said What?                 2       0          2\n"
                           "4 Love & War                     2       0          2\n"
                           "5 Miscellaneous ZUNK             2       0          2\n"
                           "6 The Last Seasons               2       0          2\n"
                           "Total                           14       5          9\n");
  EXPECT_EQ(read_bytes(file("Q.dat")), before) << "stats wrote to the file";

  const ToolRun reset = run_tool({"reset", file("Q.dat")});
  ASSERT_EQ(reset.status, 0) << describe(reset);
  EXPECT_EQ(reset.out,
            file("Q.dat") + ": 5 questions marked not asked again (the file stays locked)\n");
  const std::string after = read_bytes(file("Q.dat"));
  EXPECT_EQ(after[0], '\xFD') << "still locked";
  // Only the marks (and the date of the last update) changed.
  make_question_file(file("fresh.dat"), numbered_rows(14));
  // A file made without marks and then locked is what a reset should arrive at. Comparing the two
  // whole files, except for the date, covers every byte the reset might have touched.
  std::string fresh = read_bytes(file("fresh.dat"));
  fresh[0] = '\xFD';
  EXPECT_EQ(without_date(after), without_date(fresh));
  EXPECT_NE(run_tool({"stats", file("Q.dat")})
                .out.find("Total                           14       0         14"),
            std::string::npos);
}

TEST_F(ToolTest, LockAndUnlockTouchOnlyQuestionFilesOfTheGame) {
  make_question_file(file("Q.dat"), numbered_rows(3));
  const std::string unlocked = read_bytes(file("Q.dat"));
  ToolRun r = run_tool({"lock", file("Q.dat")});
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.out, file("Q.dat") + ": locked\n");
  // The expected file is the unlocked one with its first byte changed, so a lock that altered
  // anything else, even the date, would fail.
  std::string locked = unlocked;
  locked[0] = '\xFD';
  EXPECT_EQ(read_bytes(file("Q.dat")), locked);
  r = run_tool({"lock", file("Q.dat")});
  EXPECT_EQ(r.status, 0);
  // Locking twice is no error: the status stays 0, and the report says that there was nothing to
  // do.
  EXPECT_EQ(r.out, file("Q.dat") + ": already locked\n");
  EXPECT_EQ(run_tool({"unlock", file("Q.dat")}).status, 0);
  EXPECT_EQ(read_bytes(file("Q.dat")), unlocked);

  // Files that are not question files of this game stay exactly as they were.
  std::filesystem::remove(file("other.dat"));
  {
    auto t =
        dbf::Table::create(file("other.dat"), std::vector<dbf::FieldSpec>{{"NAME", 'C', 10, 0}});
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t->append({"x"}).ok());
    ASSERT_TRUE(t->close().ok());
  }
  std::string memo = unlocked;
  memo[0] = '\x83';
  // The first byte still says locked but the last 50 bytes are missing, so the tool cannot go by
  // that byte alone when it decides what is a question file.
  std::string cut = locked.substr(0, locked.size() - 50);
  const std::vector<std::pair<std::string, std::string>> others = {
      {"a text file", "just some text\n"},
      {"an empty file", ""},
      {"a table with a memo file", memo},
      {"a table of other fields", read_bytes(file("other.dat"))},
      {"a locked question file cut short", cut},
  };
  for (const auto& [what, bytes] : others) {
    SCOPED_TRACE(what);
    write_bytes(file("x.dat"), bytes);
    for (const char* cmd : {"lock", "unlock"}) {
      const ToolRun o = run_tool({cmd, file("x.dat")});
      EXPECT_EQ(o.status, 65) << describe(o);
      EXPECT_NE(o.err.find("not a question file of this game"), std::string::npos) << describe(o);
      // The commands change a file in place, so a refusal has to come before the first write.
      EXPECT_EQ(read_bytes(file("x.dat")), bytes);
    }
  }
  // A missing file has a status of its own, 66, apart from the 65 for a file of the wrong kind.
  const ToolRun missing = run_tool({"lock", file("none.dat")});
  EXPECT_EQ(missing.status, 66) << describe(missing);
}

TEST_F(ToolTest, CommandsThatWriteRefuseAFileAGameHoldsAndReadersReadACopy) {
  make_question_file(file("Q.dat"), numbered_rows(3, {1}));
  write_bytes(file("q.csv"), kHeader7 + "Q?,a,b,c,d,A,1\n");
  const std::string before = read_bytes(file("Q.dat"));
  // The table engine holds the file as the running game does.
  auto held = dbf::Table::open(file("Q.dat"), question_requirements());
  // The table stays open until it is closed near the end of the test, so every command in between
  // meets a file in use.
  ASSERT_TRUE(held.ok()) << held.error();
  // The commands that only read take a copy of the file as it stands, and say why.
  for (const char* cmd : {"export", "check", "stats"}) {
    SCOPED_TRACE(cmd);
    const ToolRun r = run_tool({cmd, file("Q.dat")});
    EXPECT_EQ(r.status, 0) << describe(r);
    // The note that a game is playing may come on either stream, as export needs its standard
    // output for the CSV.
    EXPECT_NE((r.out + r.err).find("a game is playing on it"), std::string::npos) << describe(r);
    EXPECT_EQ(read_bytes(file("Q.dat")), before);
  }
  const ToolRun exported = run_tool({"export", file("Q.dat")});
  EXPECT_NE(exported.out.find("Question 1,A1,B1,C1,D1,A,1,Y\n"), std::string::npos)
      << "the marks as they stand";
  // The commands that change a file in place answer 66, since they cannot open their input. Those
  // that would replace it answer 73, as it is their output that cannot be made; --force does not
  // help against a file in use.
  const std::vector<std::pair<std::vector<std::string>, int>> commands = {
      {{"reset", file("Q.dat")}, 66},
      {{"lock", file("Q.dat")}, 66},
      {{"unlock", file("Q.dat")}, 66},
      {{"import", file("q.csv"), "-o", file("Q.dat"), "--force"}, 73},
      {{"new", file("Q.dat"), "--force"}, 73},
  };
  for (const auto& [args, status] : commands) {
    SCOPED_TRACE(args[0]);
    const ToolRun r = run_tool(args);
    EXPECT_EQ(r.status, status) << describe(r);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << describe(r);
    EXPECT_EQ(read_bytes(file("Q.dat")), before);
  }
  ASSERT_TRUE(held->close().ok());
  // The same command that was refused above now succeeds, which shows that the open table was the
  // only obstacle.
  EXPECT_EQ(run_tool({"reset", file("Q.dat")}).status, 0) << "free again";
}

TEST_F(ToolTest, NewMakesAnEmptyQuestionFile) {
  ToolRun r = run_tool({"new", file("Q.dat")});
  ASSERT_EQ(r.status, 0) << describe(r);
  {
    auto t = dbf::Table::open(file("Q.dat"), question_requirements());
    ASSERT_TRUE(t.ok()) << t.error();
    // The table is complete, with its header and all its fields, although it has no records.
    EXPECT_EQ(t->count(), 0u);
    ASSERT_EQ(t->fields().size(), question_schema().size());
  }
  // Any existing file is protected, not only a question file: this text has to survive a new
  // without --force.
  write_bytes(file("Q.dat"), "precious");
  r = run_tool({"new", file("Q.dat")});
  EXPECT_EQ(r.status, 73) << describe(r);
  EXPECT_EQ(read_bytes(file("Q.dat")), "precious");
  EXPECT_EQ(run_tool({"new", file("Q.dat"), "--force", "--lock"}).status, 0);
  EXPECT_EQ(read_bytes(file("Q.dat"))[0], '\xFD');
  r = run_tool({"check", file("Q.dat")});
  // An empty file is well formed, but the game cannot play it, so check counts that as a problem
  // and answers 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("holds no questions"), std::string::npos);
  // Nothing is left behind by either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
  // A directory that cannot take the file: a missing folder is made, a file is no folder.
  r = run_tool({"new", file("Q.dat/dir/Q.dat")});
  EXPECT_EQ(r.status, 73) << describe(r);
  // Q.dat is an ordinary file, so no folder can be made below it. The message gives the path of
  // the folder and the reason of the system.
  EXPECT_NE(r.err.find("cannot make the folder " + file("Q.dat/dir") + " (Not a directory)"),
            std::string::npos)
      << describe(r);
}

TEST_F(ToolTest, ForceNeverReplacesTheInputByItsOwnOutput) {
  make_question_file(file("Q.dat"), numbered_rows(2));
  write_bytes(file("q.csv"), kHeader7 + "Q?,a,b,c,d,A,1\n");
  // A second name for the same file. Comparing the two paths as text would not notice that an
  // export to it overwrites the input.
  std::filesystem::create_hard_link(file("Q.dat"), file("link.dat"));
  const std::string dat = read_bytes(file("Q.dat"));
  const std::string csv = read_bytes(file("q.csv"));
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"export", file("Q.dat"), "-o", file("Q.dat"), "--force"},
           {"export", file("Q.dat"), "-o", file("link.dat"), "--force"},
           {"import", file("q.csv"), "-o", file("q.csv"), "--force"},
       }) {
    SCOPED_TRACE(args[0] + " " + args[3]);
    const ToolRun r = run_tool(args);
    // The option --force permits replacing an output that exists, but the input has to stay even
    // then: a run that failed halfway would leave neither.
    EXPECT_EQ(r.status, 73) << describe(r);
    EXPECT_NE(r.err.find("the output would replace the input"), std::string::npos) << describe(r);
    EXPECT_EQ(read_bytes(file("Q.dat")), dat);
    EXPECT_EQ(read_bytes(file("q.csv")), csv);
  }
  // An export over another CSV needs --force.
  write_bytes(file("old.csv"), "old");
  // An ordinary existing file is the other side of the rule: it is refused without --force and
  // replaced with it.
  EXPECT_EQ(run_tool({"export", file("Q.dat"), "-o", file("old.csv")}).status, 73);
  EXPECT_EQ(read_bytes(file("old.csv")), "old");
  EXPECT_EQ(run_tool({"export", file("Q.dat"), "-o", file("old.csv"), "--force"}).status, 0);
  EXPECT_EQ(read_bytes(file("old.csv")).rfind(kHeader8, 0), 0u);
}

TEST_F(ToolTest, HelpVersionAndUsage) {
  // Help has to work without a file name, for a command that needs one as well, and has to
  // succeed.
  for (const char* cmd : {"new", "import", "export", "check", "stats", "reset", "lock", "unlock"}) {
    SCOPED_TRACE(cmd);
    const ToolRun r = run_tool({cmd, "--help"});
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_NE(r.out.find(std::string("Usage: zunktriv-lib ") + cmd), std::string::npos)
        << describe(r);
  }
  ToolRun r = run_tool({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Exit status: 0 success"), std::string::npos);
  r = run_tool({"--version"});
  EXPECT_EQ(r.status, 0);
  // Only the name and the first number are compared, so a later release under the same number does
  // not fail here.
  EXPECT_EQ(r.out.rfind("zunktriv-lib 1.", 0), 0u) << r.out;

  // Too few arguments, too many, values out of range and options that exclude each other. Only the
  // status and the presence of a message are checked, as the texts are no concern of this test.
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frobnicate"},
      {"check", "a", "b"},
      {"import", "--opentdb", kSample},                     // no category
      {"import", "--opentdb", kSample, "--category", "7"},  // out of range
      {"import", "q.csv", "--shuffle", "--keep-order"},     // one or the other
      {"import", "q.csv", "--opentdb", kSample, "--category", "2"},
      {"export", "--bogus"},
  };
  for (const auto& args : wrong) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ToolRun w = run_tool(args, dir_.path());
    EXPECT_EQ(w.status, 64) << describe(w);
    EXPECT_FALSE(w.err.empty());
  }
  // The directory starts empty, so any entry would be a file made before the arguments were found
  // to be wrong.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 0)
      << "a usage error wrote a file";
}

TEST_F(ToolTest, AnEmptyFileNameIsAUsageError) {
  // An empty name must never fall back to the default ZUNKTRIV.dat (nor to standard output).
  make_question_file(file("ZUNKTRIV.dat"), numbered_rows(5));
  write_bytes(file("q.csv"), kHeader7 + "Q?,a,b,c,d,A,1\n");
  // Kept to show that the default file, which lies in the working directory of each run, is
  // neither replaced nor changed in place.
  const std::string dat = read_bytes(file("ZUNKTRIV.dat"));
  struct Case {
    std::vector<std::string> args;
    std::string option;
  };
  // An empty name is given in each position that takes one, also in the form "--output=" and with
  // --force, where falling back to the default would destroy a question file.
  const std::vector<Case> cases = {
      {{"new", ""}, "FILE"},
      {{"new", "", "--force"}, "FILE"},
      {{"import", "q.csv", "-o", "", "--force"}, "--output"},
      {{"import", "q.csv", "--output=", "--force"}, "--output"},
      {{"import", "", "-o", "R.dat"}, "FILE"},
      {{"import", "--opentdb", "", "--category", "1", "-o", "R.dat"}, "--opentdb"},
      {{"import", "--opentdb", kSample, "--category", "1", "-o", "", "--force"}, "--output"},
      {{"export", ""}, "FILE"},
      {{"export", "ZUNKTRIV.dat", "-o", ""}, "--output"},
      {{"check", ""}, "FILE"},
      {{"stats", ""}, "FILE"},
      {{"reset", ""}, "FILE"},
      {{"lock", ""}, "FILE"},
      {{"unlock", ""}, "FILE"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "'" + a + "' ";
    SCOPED_TRACE(joined);
    const ToolRun r = run_tool(c.args, dir_.path());
    EXPECT_EQ(r.status, 64) << describe(r);
    EXPECT_EQ(r.out, "");
    // The message names the argument as the help does: FILE for a positional one, the option
    // itself otherwise.
    EXPECT_EQ(r.err, "zunktriv-lib: the file name given for " + c.option + " is empty\n")
        << describe(r);
    EXPECT_EQ(read_bytes(file("ZUNKTRIV.dat")), dat) << "the question file was touched";
    // The two entries are the question file and the CSV, so an R.dat from one of the import cases
    // would show.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2)
        << "a file was written";
  }
}

TEST_F(ToolTest, ImportedFilesReadInAnotherDbaseReader) {
  // The module is optional, so the test first tries to import it and is skipped when that fails;
  // its complaint is thrown away.
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0)
    GTEST_SKIP() << "no python3-dbfread";
  write_bytes(file("q.csv"), kHeader8 + "Caf\xC3\xA9 \xC2\xBD?,\xC3\xB1,b,c,d,B,3,Y\n");
  ASSERT_EQ(run_tool({"import", file("q.csv"), "-o", file("Q.dat")}).status, 0);
  const std::string script = file("read.py");
  // The script prints five fields of each record with bars between them and decodes the text as
  // code page 437. The category has to pass through str because the reader returns it as a number.
  write_bytes(script,
              "import sys\nfrom dbfread import DBF\n"
              "for r in DBF(sys.argv[1], encoding='cp437'):\n"
              "    print('|'.join([r['QUESTION'], r['ANSWER_A'], r['CORRECT'], str(r['CATEGORY']), "
              "r['VIEWED']]))\n");
  const std::string out = file("out.txt");
  ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + file("Q.dat") + " > " + out).c_str()),
            0);
  // The table is judged by a reader that shares no code with the tool: accented letters, the
  // fraction, the number and the mark all have to arrive as they were in the CSV.
  EXPECT_EQ(read_bytes(out), "Caf\xC3\xA9 \xC2\xBD?|\xC3\xB1|B|3|Y\n");
}

}  // namespace
}  // namespace zt
