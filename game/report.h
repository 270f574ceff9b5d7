// SPDX-License-Identifier: MIT
// The score report: the weighted percentage, the rank with its remark, and the report panel
// with its key wait.
#pragma once

#include <string>

#include "game/session.h"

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

// Computes PERCENT, MRANK, MMESSAGE and COLNUMB from the session totals, draws the report over
// the question box with its key legend on the instruction bar, and waits for Space, "Q" or "q";
// the key is left in VALUE (32, 81 or 113).
void SCORE_REPORT(Session& s);

}  // namespace zt
