// SPDX-License-Identifier: MIT
// Pieces the benchmarks share: timing, medians, a temporary directory, and the summary rows that
// scripts/bench.sh gathers into one table after every benchmark has run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tests/support/temp_dir.h"

namespace bench {

// A folder of its own for a benchmark's files, removed at the end.
using zt::testing::TempDir;

using SteadyClock = std::chrono::steady_clock;

// Milliseconds on the monotonic clock.
inline double now_ms() {
  return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// printf into a std::string.
[[gnu::format(printf, 1, 2)]] inline std::string fmt(const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

inline std::string yes_no(bool met) {
  return met ? "yes" : "NO";
}

// One row of the summary table. `|` separates the columns, so no field may hold one.
//   group     what part of the game the row is about ("1 Waiting", "5 Question file")
//   measure   what was measured
//   result    the figure, with its unit
//   baseline  the baseline of the same run, with its unit ("-" for a plain count)
//   ratio     result / baseline ("-" when there is none)
//   target    the target ("-" when the row has none)
//   met       "yes", "NO" or "-"
inline void summary(std::string_view group, std::string_view measure, std::string_view result,
                    std::string_view baseline, std::string_view ratio, std::string_view target,
                    std::string_view met) {
  std::printf("@@|%.*s|%.*s|%.*s|%.*s|%.*s|%.*s|%.*s\n", int(group.size()), group.data(),
              int(measure.size()), measure.data(), int(result.size()), result.data(),
              int(baseline.size()), baseline.data(), int(ratio.size()), ratio.data(),
              int(target.size()), target.data(), int(met.size()), met.data());
  std::fflush(stdout);
}

[[noreturn]] inline void die(const char* program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program, why.c_str());
  std::exit(1);
}

}  // namespace bench
