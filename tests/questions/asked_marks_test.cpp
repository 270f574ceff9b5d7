// SPDX-License-Identifier: MIT
// The asked-marks in memory against the walk over the records, for mark patterns that cross
// the 64-record words of the marks at their edges.
#include "questions/asked_marks.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zt {
namespace {

// The walk as the records take it: from `from`, forward while the record is marked, from the
// last record to the first; nothing after a whole turn.
std::optional<std::uint32_t> walk(const std::string& marks, std::uint32_t from) {
  const auto n = static_cast<std::uint32_t>(marks.size());
  std::uint32_t r = from;
  for (std::uint32_t seen = 0; seen < n; ++seen) {
    if (marks[r - 1] != 'Y') return r;
    r = r == n ? 1 : r + 1;
  }
  return std::nullopt;
}

AskedMarks marks_of(const std::string& marks) {
  AskedMarks m;
  m.assign(static_cast<std::uint32_t>(marks.size()));
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i] == 'Y') m.set(static_cast<std::uint32_t>(i + 1), true);
  }
  return m;
}

// Every start of every pattern: the walk and the marks agree.
void expect_same_as_walk(const std::string& marks) {
  const AskedMarks m = marks_of(marks);
  ASSERT_EQ(m.size(), marks.size());
  for (std::uint32_t from = 1; from <= marks.size(); ++from) {
    ASSERT_EQ(m.first_unmarked_from(from), walk(marks, from))
        << "from " << from << " in " << marks.size() << " records: " << marks;
  }
}

TEST(AskedMarks, FindTheRecordTheWalkFinds) {
  std::vector<std::string> patterns = {"N", "Y", "YN", "NY", "YYYYYYYN", "NYYYYYYY"};
  for (std::size_t n : {63u, 64u, 65u, 127u, 128u, 129u, 200u}) {
    patterns.push_back(std::string(n, 'Y'));            // all marked
    patterns.push_back(std::string(n, 'N'));            // none
    patterns.push_back(std::string(n - 1, 'Y') + "N");  // only the last free
    patterns.push_back("N" + std::string(n - 1, 'Y'));  // only the first: every walk wraps
    std::string mid(n, 'Y');
    mid[63 < n ? 63 : n / 2] = 'N';  // the last of a word
    patterns.push_back(mid);
    if (n > 64) {
      std::string next(n, 'Y');
      next[64] = 'N';  // the first of the second word
      patterns.push_back(next);
    }
  }
  std::mt19937 rng(18);
  for (int i = 0; i < 40; ++i) {
    const std::size_t n = 1 + rng() % 300;
    std::string p(n, 'N');
    const auto density = static_cast<unsigned>(rng() % 100);  // sparse to nearly full
    for (char& c : p) c = static_cast<unsigned>(rng() % 100) < density ? 'Y' : 'N';
    patterns.push_back(p);
  }
  for (const std::string& p : patterns) expect_same_as_walk(p);
}

TEST(AskedMarks, SetClearAndClearAllKeepTheEdgeOfTheLastWord) {
  AskedMarks m;
  m.assign(70);
  for (std::uint32_t r = 1; r <= 70; ++r) m.set(r, true);
  EXPECT_EQ(m.first_unmarked_from(1), std::nullopt) << "a bit past the last record was found";
  m.set(69, false);
  EXPECT_EQ(m.first_unmarked_from(70), 69u);
  EXPECT_FALSE(m.test(69));
  EXPECT_TRUE(m.test(70));
  m.clear_all();
  for (std::uint32_t r = 1; r <= 70; ++r) ASSERT_FALSE(m.test(r)) << r;
  for (std::uint32_t r = 1; r <= 69; ++r) m.set(r, true);
  EXPECT_EQ(m.first_unmarked_from(5), 70u);
  EXPECT_EQ(m.first_unmarked_from(0), std::nullopt) << "no record 0";
  EXPECT_EQ(m.first_unmarked_from(71), std::nullopt) << "no record 71";
}

}  // namespace
}  // namespace zt
