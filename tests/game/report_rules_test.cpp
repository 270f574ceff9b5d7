// SPDX-License-Identifier: MIT
// The score report's rules: weighted percentage, rank and remark, and the first line's column.
#include <gtest/gtest.h>

#include "game/report.h"

namespace zt {
namespace {

// One row of the rank table: the session totals go in, and percentage, title and remark come out.
// Several rows sit on both sides of a boundary, such as 25 and 26 questions, so a threshold moved
// by one shows up here.
struct RankCase {
  int right;
  int questions;
  // Weighted, with the fraction dropped: 19 right out of 20 under a cap of 30 is 28.5 and counts
  // as 28; 40 out of 41 under a cap of 70 is 68.29 and counts as 68.
  int percent;
  const char* title;
  const char* remark;
};

// The rank depends on the number of questions as well as on the percentage: 19 out of 19 and 20
// out of 20 both score 30, yet the first is a Civilian and the second a Private.
TEST(ReportRules, PercentAndRankForEveryRowOfTheTables) {
  const RankCase cases[] = {
      {19, 19, 30, "Civilian", "Less than 20 questions doesn't rate a rank."},
      {1, 1, 30, "Civilian", "Less than 20 questions doesn't rate a rank."},
      {0, 1, 0, "Civilian", "Less than 20 questions doesn't rate a rank."},
      {20, 20, 30, "Private", "Better watch more television!"},
      {19, 20, 28, "Civilian", "Less than 19 out of 20 doesn't rate a rank."},
      {0, 25, 0, "Civilian", "Less than 0 out of 25 doesn't rate a rank."},
      {25, 25, 30, "Private", "Better watch more television!"},
      // From 26 questions on, a low percentage is a Private, not a Civilian.
      {0, 26, 0, "Private", "Better watch more television!"},
      {16, 26, 30, "Private", "Better watch more television!"},
      {26, 26, 50, "Corporal", "You can buy the beer!"},
      {30, 30, 50, "Corporal", "You can buy the beer!"},
      {16, 31, 30, "Private", "Better watch more television!"},
      {17, 31, 32, "Corporal", "You can buy the beer!"},
      {31, 31, 60, "Sergeant", "Tobbins ribs, on your tab!"},
      {40, 41, 68, "Lieutenant", "Not bad, but not great either!"},
      {50, 50, 70, "Captain", "Father Dorrin wanted this rank!"},
      {60, 60, 80, "Major", "'Pinch Faces' don't make Colonel!"},
      {70, 70, 90, "Colonel", "Let me buy you a shot and a beer!"},
      {69, 71, 97, "General", "You are a certified 'Z*U*N*K-A-HOLIC'"},
      {68, 71, 95, "Colonel", "Let me buy you a shot and a beer!"},
      {96, 100, 96, "General", "You are a certified 'Z*U*N*K-A-HOLIC'"},
      {95, 100, 95, "Colonel", "Let me buy you a shot and a beer!"},
      {87, 100, 87, "Colonel", "Let me buy you a shot and a beer!"},
      {86, 100, 86, "Major", "'Pinch Faces' don't make Colonel!"},
      {78, 100, 78, "Major", "'Pinch Faces' don't make Colonel!"},
      {77, 100, 77, "Captain", "Father Dorrin wanted this rank!"},
      {69, 100, 69, "Captain", "Father Dorrin wanted this rank!"},
      {68, 100, 68, "Lieutenant", "Not bad, but not great either!"},
      {61, 100, 61, "Lieutenant", "Not bad, but not great either!"},
      {60, 100, 60, "Sergeant", "Tobbins ribs, on your tab!"},
      {51, 100, 51, "Sergeant", "Tobbins ribs, on your tab!"},
      {50, 100, 50, "Corporal", "You can buy the beer!"},
      {31, 100, 31, "Corporal", "You can buy the beer!"},
      {30, 100, 30, "Private", "Better watch more television!"},
      {0, 100, 0, "Private", "Better watch more television!"},
      {100, 100, 100, "General", "You are a certified 'Z*U*N*K-A-HOLIC'"},
  };
  for (const RankCase& c : cases) {
    const int p = percent_score(c.right, c.questions);
    EXPECT_EQ(p, c.percent) << c.right << " right out of " << c.questions;
    const Rank r = rank_for(c.right, c.questions, p);
    EXPECT_EQ(r.title, c.title) << c.right << " right out of " << c.questions;
    EXPECT_EQ(r.remark, c.remark) << c.right << " right out of " << c.questions;
    // The two limits are the widths of the report's centred fields: 12 columns (33-44) for the
    // title and 45 (17-61) for the remark.
    EXPECT_LE(r.title.size(), 12u);
    EXPECT_LE(r.remark.size(), 45u);
  }
}

// With all questions right the score is the cap itself, so the caps can be read off directly. The
// neighbours 25/26, 30/31, 40/41, 50/51, 60/61 and 70/71 pin both edges of the steps.
TEST(ReportRules, WeightingCapsThePercentageByTheNumberOfQuestions) {
  const std::pair<int, int> caps[] = {{1, 30},  {25, 30}, {26, 50},  {30, 50},  {31, 60},
                                      {40, 60}, {41, 70}, {50, 70},  {51, 80},  {60, 80},
                                      {61, 90}, {70, 90}, {71, 100}, {500, 100}};
  for (const auto& [questions, cap] : caps) {
    EXPECT_EQ(percent_score(questions, questions), cap) << questions << " of " << questions;
  }
}

// The column is a double, so an odd length leaves a half in it: 35 characters give 41 - 17.5 =
// 23.5. The half goes only when the text is placed on the screen.
TEST(ReportRules, FirstLineColumnDropsItsHalf) {
  struct ColumnCase {
    int right;
    int questions;
    std::size_t length;
    double colnumb;
  };
  const ColumnCase cases[] = {
      {7, 20, 34, 24.0},     // even length: 41 - L/2
      {15, 20, 35, 23.5},    // odd length: the half is dropped when placing, column 23
      {100, 100, 37, 22.5},  // column 22
      {0, 1, 33, 24.5},     {18, 21, 35, 23.5},
  };
  for (const ColumnCase& c : cases) {
    // The fixed words take 31 characters and the digits the rest: 7 and 20 add three, which makes
    // 34.
    EXPECT_EQ(answered_line(c.right, c.questions).size(), c.length)
        << c.right << "/" << c.questions;
    EXPECT_DOUBLE_EQ(report_column(c.right, c.questions), c.colnumb)
        << c.right << "/" << c.questions;
  }
  EXPECT_EQ(answered_line(18, 21), "You answered 18 out of 21 correctly");
}

}  // namespace
}  // namespace zt
