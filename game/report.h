// The score report: the weighted percentage, the rank with its remark, and the report panel
// with its key wait.
#pragma once

#include <string>

namespace zt {

// The factor the plain percentage is weighted with for a number of questions (1 from 71 on).
double weighting(int questions);

// The weighted percentage of right answers, its fraction dropped. `questions` is at least 1.
int percent_score(int right, int questions);

struct Rank {
  std::string title;   // MRANK
  std::string remark;  // MMESSAGE
};

// The rank earned with `percent` after `questions` questions, `right` of them right.
Rank rank_for(int right, int questions, int percent);

// The report's first line, "You answered R out of Q correctly".
std::string answered_line(int right, int questions);

// COLNUMB: the column of the first line, with the half it may carry.
double report_column(int right, int questions);

}  // namespace zt
