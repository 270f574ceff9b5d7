// SPDX-License-Identifier: MIT
// The demo question set (data/questions.csv) as players get it: a hundred questions in each
// category, the right answers spread evenly over A to D, no question asked twice, and every
// question and answer shown whole on the playing screen.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/questions/dbf_test_support.h"
#include "tools/csv_import.h"
#include "tools/lib_check.h"

namespace zt {
namespace {

constexpr int kPerCategory = 100;
constexpr int kPerLetter = kPerCategory / 4;

const std::string kCsv = std::string(ZT_SOURCE_DIR) + "/data/questions.csv";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DemoSet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kCsv)) << kCsv;
    text_ = read_text(kCsv);
    set_ = tools::read_question_csv(text_, "questions.csv");
    ASSERT_TRUE(set_.errors.empty()) << set_.errors.front();
  }
  std::string text_;
  tools::CsvQuestions set_;
};

TEST_F(DemoSet, HoldsAHundredOfEachCategoryWithTheRightLettersEven) {
  std::map<int, int> per_category;
  std::map<std::pair<int, char>, int> per_letter;
  for (std::size_t i = 0; i < set_.questions.size(); ++i) {
    const tools::QuestionView q = set_.questions[i];
    ++per_category[q.category];
    ++per_letter[{q.category, q.correct}];
  }
  for (int c = 1; c <= 6; ++c) {
    EXPECT_EQ(per_category[c], kPerCategory) << "category " << c;
    for (const char letter : {'A', 'B', 'C', 'D'}) {
      EXPECT_EQ((per_letter[{c, letter}]), kPerLetter) << "category " << c << ", answer " << letter;
    }
  }
  EXPECT_EQ(set_.questions.size(), std::size_t{6} * kPerCategory) << "only categories 1 to 6";
}

TEST_F(DemoSet, EveryQuestionShowsWholeAndNoneRepeats) {
  // The importer warns about every text the game would cut and every question that repeats.
  for (const std::string& w : set_.warnings) ADD_FAILURE() << w;
  EXPECT_EQ(set_.warnings_unlisted, 0u);

  // The same rules once more, question by question, with the question named.
  std::set<std::string> seen;
  for (std::size_t i = 0; i < set_.questions.size(); ++i) {
    const tools::QuestionView q = set_.questions[i];
    const std::string what = "question " + std::to_string(i + 1) + " \"" + std::string(q.question);
    for (const std::string& p : tools::question_problems(q.question)) ADD_FAILURE() << what << p;
    for (const std::string& p : tools::answer_problems(q.answers)) ADD_FAILURE() << what << p;
    EXPECT_TRUE(seen.insert(tools::repeat_key(q.question)).second) << what << " repeats";
    std::set<std::string> answers;
    for (const std::string_view a : q.answers) answers.insert(tools::repeat_key(a));
    EXPECT_EQ(answers.size(), 4u) << what << " has two answers the same";
  }
}

TEST(DemoSetFile, TheBuiltFileChecksClean) {
  const std::string tool = std::string(ZT_BINARY_DIR) + "/bin/zunktriv-lib";
  const std::string built = std::string(ZT_BINARY_DIR) + "/data/ZUNKTRIV.dat";
  if (!std::filesystem::exists(tool) || !std::filesystem::exists(built)) {
    GTEST_SKIP() << "the tool or the demo file is not built";
  }
  const testing::RunResult r = testing::run_program({tool, "check", built});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("600 questions, no problems found"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zt
