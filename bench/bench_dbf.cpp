// The table engine on a large question file: opening it and counting its marks, the game's
// OPEN_LIBRARY, and one draw that has to walk to the last record, each as a ratio to a plain
// sequential read() of the same file in the same run; and the memory that opening and counting
// takes for a small and a large file.
//
//   bench_dbf [records]      (default 1000000; the file goes in $TMPDIR and is removed)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "console/dbf.h"
#include "console/headless.h"
#include "game/library.h"
#include "game/question_schema.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The median of `runs` timings of `fn`, in milliseconds.
double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    fn();
    t.push_back(ms_since(t0));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "bench_dbf: %s\n", why.c_str());
  std::exit(1);
}

// A question file of `n` records, every one marked asked except the last.
void make_file(const std::string& path, long n) {
  auto t = zt::dbf::Table::create(path, zt::question_schema());
  if (!t) die(t.error());
  for (long i = 1; i <= n; ++i) {
    const std::string q = "Generated question number " + std::to_string(i) + "?";
    const zt::Status s = t->append({q, "First answer", "Second answer", "Third answer",
                                    "Fourth answer", "B", std::to_string(i % 6 + 1),
                                    i == n ? "N" : "Y"});
    if (!s) die(s.error());
  }
  if (const zt::Status s = t->close(); !s) die(s.error());
}

// The baseline: the whole file through read() in pieces of `piece` bytes.
void plain_read(const std::string& path, std::size_t piece) {
  std::vector<char> buf(piece);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path);
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (total == 0) die("read nothing");
}

long open_and_count(const std::string& path) {
  auto t = zt::dbf::Table::open(path, zt::question_requirements());
  if (!t) die(t.error());
  const std::size_t viewed = *t->field_index("VIEWED");
  long marks = 0;
  const zt::Status s = t->visit([&] {
    const auto f = t->field_at(viewed);
    if (f.ok() && *f == "Y") ++marks;
  });
  if (!s) die(s.error());
  if (const zt::Status c = t->close(); !c) die(c.error());
  return marks;
}

// The peak resident memory that opening and counting adds, measured in a child process.
long open_count_rss_kib(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) die("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    (void)open_and_count(path);
    struct rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    const long grew = after.ru_maxrss - before.ru_maxrss;
    if (::write(fds[1], &grew, sizeof grew) != sizeof grew) _exit(1);
    _exit(0);
  }
  ::close(fds[1]);
  long grew = -1;
  if (::read(fds[0], &grew, sizeof grew) != sizeof grew) die("child reported nothing");
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return grew;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (n < 2) die("give at least 2 records");
  std::string dir = (std::filesystem::temp_directory_path() / "zt-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) die("mkdtemp");
  const std::string big = dir + "/big.dat";
  const std::string small = dir + "/small.dat";

  const auto t0 = Clock::now();
  make_file(big, n);
  make_file(small, 10000);
  const auto size = std::filesystem::file_size(big);
  std::printf("file: %ld records, %.1f MB (made in %.1f s)\n", n, static_cast<double>(size) / 1e6,
              ms_since(t0) / 1000);

  constexpr int kRuns = 7;
  plain_read(big, 1 << 20);  // into the page cache: every figure below reads the file warm
  // The baseline is the fastest of the usual buffer sizes, so that no ratio flatters the engine.
  double base = 0;
  std::size_t base_piece = 0;
  for (std::size_t piece : {64u << 10, 128u << 10, 256u << 10, 1u << 20}) {
    const double t = median_ms(kRuns, [&] { plain_read(big, piece); });
    if (base_piece == 0 || t < base) {
      base = t;
      base_piece = piece;
    }
  }
  long marks = 0;
  const double engine = median_ms(kRuns, [&] { marks = open_and_count(big); });
  if (marks != n - 1) die("counted " + std::to_string(marks) + " marks");

  zt::HeadlessRig rig;
  double open_library = 0;
  {
    open_library = median_ms(kRuns, [&] {
      zt::Session s{rig.console};
      s.file_name = big;
      zt::OPEN_LIBRARY(s);
      if (s.TOTVIEWED != n - 1) die("OPEN_LIBRARY counted wrong");
      zt::close_tables(s);
    });
  }

  // One draw that starts at record 1 or 2 and walks to the last record, the only unasked one.
  zt::Session s{rig.console};
  s.file_name = big;
  zt::OPEN_LIBRARY(s);
  rig.clock.set_time_of_day(45290.00);  // RND gives 2 for every n of 2 or more
  const double draw = median_ms(kRuns, [&] {
    zt::DRAW_QUESTION(s);
    if (s.table->recno() != static_cast<std::uint32_t>(n)) die("the draw missed the last record");
    zt::WITHDRAW_QUESTION(s);
  });
  zt::close_tables(s);

  const long rss_small = open_count_rss_kib(small);
  const long rss_big = open_count_rss_kib(big);

  std::printf("plain read() of the file, %4zu KiB pieces  %8.1f ms  (baseline)\n", base_piece >> 10,
              base);
  std::printf("Table::open + count the marks             %8.1f ms  %5.2fx  (target <= 1.5x)\n",
              engine, engine / base);
  std::printf("OPEN_LIBRARY (headless console)           %8.1f ms  %5.2fx\n", open_library,
              open_library / base);
  std::printf("DRAW_QUESTION + WITHDRAW, walk to the end %8.1f ms  %5.2fx\n", draw, draw / base);
  std::printf("peak memory added by open + count: 10000 records %ld KiB, %ld records %ld KiB\n",
              rss_small, n, rss_big);

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
