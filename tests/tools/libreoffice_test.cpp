// SPDX-License-Identifier: MIT
// Round trips with files that LibreOffice writes: what a writer typed (here: CSV files that
// LibreOffice Calc opens) saved by Calc as .ods and as .xlsx, imported, and exported again, text
// for text, in every header layout; the warnings a spreadsheet's own changes call for; and a
// question file edited in Calc directly, through its dBASE filter.
//
// LibreOffice is slow to start, so each soffice run converts every file of a step at once, with
// a profile of the test's own so that runs at the same time do not share one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/tool_support.h"

namespace zt {
namespace {

using testing::describe;
using testing::read_bytes;
using testing::run_tool;
using testing::ToolRun;
using testing::write_bytes;

class LibreOffice : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir_.file(name); }

  // soffice --convert-to `to` of `inputs` into the test's folder. The CSV import reads UTF-8
  // with commas and quotes, and turns what looks like a date into one, as Calc does by default
  // for what a writer types.
  void convert(const std::string& to, const std::vector<std::string>& inputs,
               const std::string& infilter = "CSV:44,34,76,1,,1033,false,true") {
    std::vector<std::string> argv = {"soffice", "-env:UserInstallation=file://" + file("profile"),
                                     "--headless", "--norestore"};
    if (!infilter.empty()) argv.push_back("--infilter=" + infilter);
    argv.insert(argv.end(), {"--convert-to", to, "--outdir", dir_.path()});
    for (const std::string& in : inputs) argv.push_back(file(in));
    const testing::RunResult r = testing::run_program(argv);
    ASSERT_TRUE(r.started) << "soffice is not installed (scripts/setup.sh installs "
                              "libreoffice-calc-nogui)";
    ASSERT_EQ(r.status, 0) << r.out;
  }

  testing::TempDir dir_;
};

constexpr const char* kExportHeader =
    "question,answer_a,answer_b,answer_c,answer_d,correct,category,viewed\n";

TEST_F(LibreOffice, EveryLayoutRoundTripsThroughOdsAndXlsx) {
  struct Layout {
    std::string name;
    std::string typed;     // the CSV a writer would have typed into Calc
    std::string exported;  // what export gives after the import, without its header
  };
  // Texts a spreadsheet could change: accented letters, quotes, commas, a number with a
  // trailing zero typed as text, a category by name.
  const std::string rows =
      "Who painted the Mona Lisa?,Leonardo da Vinci,Michelangelo,Raphael,Dürer,A,2,N\n"
      "\"Which city is called \"\"the Big Apple\"\"?\",Boston,New York,\"Washington, D.C.\","
      "Chicago,B,5,N\n"
      "How many sides has a hexagon?,5,8,6,7,C,3,N\n"
      "Which is the largest planet?,Mars,Venus,Earth,Jupiter,D,6,N\n";
  const std::vector<Layout> layouts = {
      {"letters",
       "question,answer_a,answer_b,answer_c,answer_d,correct,category\n"
       "Who painted the Mona Lisa?,Leonardo da Vinci,Michelangelo,Raphael,Dürer,A,Personnel "
       "Files\n"
       "\"Which city is called \"\"the Big Apple\"\"?\",Boston,New York,\"Washington, D.C.\","
       "Chicago,B,5\n"
       "How many sides has a hexagon?,5,8,6,7,C,3\n"
       "Which is the largest planet?,Mars,Venus,Earth,Jupiter,D,6\n",
       rows},
      {"numbers",
       "Question,Answer 1,Answer 2,Answer 3,Answer 4,Correct answer,Category\n"
       "Who painted the Mona Lisa?,Leonardo da Vinci,Michelangelo,Raphael,Dürer,1,2\n"
       "\"Which city is called \"\"the Big Apple\"\"?\",Boston,New York,\"Washington, D.C.\","
       "Chicago,New York,5\n"
       "How many sides has a hexagon?,5,8,6,7,3,3\n"
       "Which is the largest planet?,Mars,Venus,Earth,Jupiter,Jupiter,6\n",
       rows},
      {"rightwrong",
       "Question,Correct,Wrong 1,Wrong 2,Wrong 3,Category,Notes\n"
       "Who painted the Mona Lisa?,Leonardo da Vinci,Michelangelo,Raphael,Dürer,2,easy\n"
       "How many sides has a hexagon?,6,5,8,7,3,\n",
       "Who painted the Mona Lisa?,Leonardo da Vinci,Michelangelo,Raphael,Dürer,A,2,N\n"
       "How many sides has a hexagon?,6,5,8,7,A,3,N\n"},
  };
  std::vector<std::string> csvs;
  for (const Layout& l : layouts) {
    write_bytes(file(l.name + ".csv"), l.typed);
    csvs.push_back(l.name + ".csv");
  }
  convert("ods", csvs);
  // The template, as the tool writes it, goes through Calc too.
  ASSERT_EQ(run_tool({"template", file("template.ods")}).status, 0);
  std::vector<std::string> odss = {"template.ods"};
  for (const Layout& l : layouts) odss.push_back(l.name + ".ods");
  convert("xlsx", odss, "");
  const ToolRun from_template = run_tool({"import", file("template.xlsx"), "-o", file("t.dat")});
  EXPECT_EQ(from_template.status, 0) << describe(from_template);
  EXPECT_THAT(from_template.out, ::testing::HasSubstr("6 questions from the sheet \"Questions\""));
  for (const Layout& l : layouts) {
    for (const std::string ext : {".ods", ".xlsx"}) {
      SCOPED_TRACE(l.name + ext);
      const ToolRun r = run_tool(
          {"import", file(l.name + ext), "--keep-order", "-o", file(l.name + ext + ".dat")});
      ASSERT_EQ(r.status, 0) << describe(r);
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << describe(r);
      const ToolRun e = run_tool({"export", file(l.name + ext + ".dat")});
      EXPECT_EQ(e.out, kExportHeader + l.exported);
    }
  }
  const ToolRun noted = run_tool({"import", file("rightwrong.xlsx"), "-o", file("n.dat")});
  EXPECT_THAT(noted.err, ::testing::HasSubstr("note: " + file("rightwrong.xlsx") +
                                              ": the header row names columns that are not "
                                              "used: \"Notes\" (sheet rightwrong, row 1, "
                                              "column G)"));
  EXPECT_THAT(noted.out, ::testing::HasSubstr("(answers placed at random, seed "));
}

TEST_F(LibreOffice, WhatTheSpreadsheetChangedIsWarnedAboutAndALopsidedSheetShuffled) {
  std::string lopsided = "question,answer_a,answer_b,answer_c,answer_d,correct,category\n";
  for (int i = 1; i <= 24; ++i) {
    lopsided += "Question number " + std::to_string(i) + "?,Right " + std::to_string(i) +
                ",Wrong,Also wrong,Wrong too,A,1\n";
  }
  write_bytes(file("lopsided.csv"), lopsided);
  write_bytes(file("mangled.csv"),
              "question,answer_a,answer_b,answer_c,answer_d,correct,category\n"
              "What is three quarters of one?,0.5,3/4,0.7,1.5,B,3\n"
              "Capital of France?,Paris,Lyon,Paris,Nice,A,1\n");
  convert("ods", {"lopsided.csv", "mangled.csv"});
  convert("xlsx", {"mangled.ods"});
  for (const std::string name : {"mangled.ods", "mangled.xlsx"}) {
    SCOPED_TRACE(name);
    const ToolRun r = run_tool({"import", file(name), "-o", file(name + ".dat")});
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_THAT(r.err, ::testing::HasSubstr(
                           "warning: " + file(name) +
                           ", sheet mangled, row 2, column C (answer_b): the spreadsheet keeps "
                           "this cell as a date or time, shown as \"03/04/"));
    EXPECT_THAT(r.err, ::testing::HasSubstr(", sheet mangled, row 3: the answers in answer_a and "
                                            "answer_c are the same (\"Paris\")"));
    const ToolRun strict = run_tool({"import", file(name), "--strict", "-o", file("s.dat")});
    EXPECT_EQ(strict.status, 65) << describe(strict);
    EXPECT_FALSE(std::filesystem::exists(file("s.dat")));
  }

  const ToolRun kept = run_tool({"import", file("lopsided.ods"), "-o", file("kept.dat")});
  ASSERT_EQ(kept.status, 0) << describe(kept);
  EXPECT_THAT(kept.err, ::testing::HasSubstr("24 of 24 right answers (100 %) are A"));
  const ToolRun checked = run_tool({"check", file("kept.dat")});
  EXPECT_EQ(checked.status, 1) << describe(checked);
  EXPECT_THAT(checked.out, ::testing::HasSubstr("24 of 24 right answers (100 %) are A"));

  const ToolRun shuffled =
      run_tool({"import", file("lopsided.ods"), "--shuffle", "--seed", "3", "-o", file("s.dat")});
  ASSERT_EQ(shuffled.status, 0) << describe(shuffled);
  EXPECT_EQ(shuffled.err, "") << describe(shuffled);
  const ToolRun again = run_tool({"check", file("s.dat")});
  EXPECT_EQ(again.status, 0) << describe(again);
  // Every right answer is still the right one, wherever it went.
  const std::string csv = run_tool({"export", file("s.dat")}).out;
  std::size_t on_a = 0;
  for (int i = 1; i <= 24; ++i) {
    const std::string right = "Right " + std::to_string(i) + ",";
    const std::size_t line = csv.find("Question number " + std::to_string(i) + "?,");
    ASSERT_NE(line, std::string::npos);
    const std::string row = csv.substr(line, csv.find('\n', line) - line);
    std::vector<std::string> f;
    for (std::size_t from = 0;;) {
      const std::size_t comma = row.find(',', from);
      f.push_back(row.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    ASSERT_EQ(f.size(), 8u) << row;
    EXPECT_EQ(f[1 + static_cast<std::size_t>(f[5][0] - 'A')], "Right " + std::to_string(i));
    on_a += f[5] == "A" ? 1 : 0;
  }
  EXPECT_LE(on_a, 12u) << csv;
}

// The steps of the manual page: unlock, open the question file in Calc as a dBASE table, save it
// as .ods, save that back as dBASE in code page 437, and play it.
TEST_F(LibreOffice, AQuestionFileEditedInCalcComesBackTheSame) {
  const std::string demo = std::string(ZT_BINARY_DIR) + "/data/ZUNKTRIV.dat";
  ASSERT_TRUE(std::filesystem::exists(demo)) << "the demo set is built with the tool";
  std::filesystem::create_directory(file("back"));
  write_bytes(file("quiz.dbf"), read_bytes(demo));
  ASSERT_EQ(run_tool({"unlock", file("quiz.dbf")}).status, 0);
  convert("ods", {"quiz.dbf"}, "dBase:IBMPC_437");
  std::filesystem::rename(file("quiz.ods"), file("back/quiz.ods"));
  convert("dbf:dBase:IBMPC_437", {"back/quiz.ods"}, "");
  const ToolRun before = run_tool({"export", demo});
  const ToolRun after = run_tool({"export", file("quiz.dbf")});
  ASSERT_EQ(before.status, 0) << describe(before);
  EXPECT_EQ(after.out, before.out) << "the edited copy exports as the demo set";
  const ToolRun checked = run_tool({"check", file("quiz.dbf")});
  EXPECT_EQ(checked.status, 0) << describe(checked);
  EXPECT_THAT(checked.out, ::testing::HasSubstr("600 questions, no problems found"));
  // The sheet Calc made of the table imports as it is: its header names the fields with their
  // types ("QUESTION,C,128").
  const ToolRun sheet =
      run_tool({"import", file("back/quiz.ods"), "--keep-order", "-o", file("sheet.dat")});
  ASSERT_EQ(sheet.status, 0) << describe(sheet);
  EXPECT_EQ(run_tool({"export", file("sheet.dat")}).out, before.out);
  EXPECT_EQ(run_tool({"lock", file("quiz.dbf")}).status, 0);
}

}  // namespace
}  // namespace zt
