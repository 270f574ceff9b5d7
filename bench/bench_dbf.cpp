// The question file at scale, on generated files of 1,000, 100,000 and 1,000,000 records:
// opening it and counting its marks (the table engine alone, and the game's OPEN_LIBRARY), one
// draw in the worst case (from record 2 to the only unasked record, the last), and a reset of
// every mark (RESET_LIBRARY), each as a ratio to a plain sequential read() of the same file and
// to shapelib doing the same with the same field of every record, in the same run; and the
// peak memory that opening and counting, and a reset, add for each size.
//
// shapelib (libshp) is a baseline of this benchmark only. Every figure reads the file warm from
// the page cache.
//
//   bench_dbf [records...]      (default 1000 100000 1000000; the files go in $TMPDIR)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <shapefil.h>

#include "bench/bench_common.h"
#include "console/dbf/dbf.h"
#include "console/testing/headless.h"
#include "game/library.h"
#include "game/question_schema.h"
#include "game/session.h"

namespace {

using bench::fmt;

[[noreturn]] void die(const std::string& why) {
  bench::die("bench_dbf", why);
}

// The median of `runs` timings of `fn`, in milliseconds.
double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const double t0 = bench::now_ms();
    fn();
    t.push_back(bench::now_ms() - t0);
  }
  return bench::median(t);
}

// A question file of `n` records, every one marked asked except the last.
void make_file(const std::string& path, long n) {
  auto t = zt::dbf::Table::create(path, zt::question_schema());
  if (!t) die(t.error());
  for (long i = 1; i <= n; ++i) {
    const std::string q = "Generated question number " + std::to_string(i) + "?";
    const zt::Status s =
        t->append({q, "First answer", "Second answer", "Third answer", "Fourth answer", "B",
                   std::to_string(i % 6 + 1), i == n ? "N" : "Y"});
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

// shapelib reading the same field of every record.
long shapelib_count(const std::string& path) {
  DBFHandle h = DBFOpen(path.c_str(), "rb");
  if (h == nullptr) die("shapelib cannot open " + path);
  const int viewed = DBFGetFieldIndex(h, "VIEWED");
  const int n = DBFGetRecordCount(h);
  long marks = 0;
  for (int i = 0; i < n; ++i) {
    const char* v = DBFReadStringAttribute(h, i, viewed);
    if (v != nullptr && v[0] == 'Y') ++marks;
  }
  DBFClose(h);
  return marks;
}

// shapelib writing the same field of every record.
void shapelib_mark_all(const std::string& path, const char* value) {
  DBFHandle h = DBFOpen(path.c_str(), "rb+");
  if (h == nullptr) die("shapelib cannot open " + path);
  const int viewed = DBFGetFieldIndex(h, "VIEWED");
  const int n = DBFGetRecordCount(h);
  for (int i = 0; i < n; ++i) {
    if (!DBFWriteStringAttribute(h, i, viewed, value))
      die("shapelib could not write record " + std::to_string(i));
  }
  DBFClose(h);
}

// The peak resident memory that `fn` adds, measured in a child process.
long rss_growth_kib(const std::function<void()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) die("pipe");
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    struct rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    fn();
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

struct Figures {
  long n = 0;
  double mb = 0;
  std::size_t piece = 0;
  double read = 0;          // plain read(), the fastest piece size
  double shp_read = 0;      // shapelib reading VIEWED of every record
  double shp_write = 0;     // shapelib writing VIEWED of every record
  double open_count = 0;    // Table::open + count the marks + close
  double open_library = 0;  // OPEN_LIBRARY on a headless console (+ close)
  double draw = 0;          // DRAW_QUESTION + WITHDRAW_QUESTION, walking to the last record
  double reset = 0;         // RESET_LIBRARY on a file with every record marked
  long rss_open = 0;        // KiB added by open + count
  long rss_reset = 0;       // KiB added by opening and resetting
};

Figures measure(const std::string& dir, long n) {
  Figures f;
  f.n = n;
  const std::string path = dir + "/q" + std::to_string(n) + ".dbf";
  make_file(path, n);
  f.mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  // Fewer runs for the large files keeps the whole benchmark short; each run reads it all.
  const int runs = n >= 1000000 ? 5 : (n >= 100000 ? 9 : 51);
  const int reset_runs = n >= 1000000 ? 3 : (n >= 100000 ? 5 : 21);

  plain_read(path, 1 << 20);  // into the page cache
  // The baseline is the fastest of the usual buffer sizes, so that no ratio flatters the engine.
  for (std::size_t piece : {64u << 10, 128u << 10, 256u << 10, 1u << 20}) {
    const double t = median_ms(runs, [&] { plain_read(path, piece); });
    if (f.piece == 0 || t < f.read) {
      f.read = t;
      f.piece = piece;
    }
  }
  long marks = 0;
  f.shp_read = median_ms(runs, [&] { marks = shapelib_count(path); });
  if (marks != n - 1) die("shapelib counted " + std::to_string(marks) + " marks");
  f.open_count = median_ms(runs, [&] { marks = open_and_count(path); });
  if (marks != n - 1) die("counted " + std::to_string(marks) + " marks");

  zt::HeadlessRig rig;
  f.open_library = median_ms(runs, [&] {
    zt::Session s{rig.console};
    s.file_name = path;
    zt::OPEN_LIBRARY(s);
    if (s.TOTVIEWED != n - 1) die("OPEN_LIBRARY counted wrong");
    zt::close_tables(s);
  });

  {
    // One draw that starts at record 2 and walks to the last record, the only unasked one.
    zt::Session s{rig.console};
    s.file_name = path;
    zt::OPEN_LIBRARY(s);
    rig.clock.set_time_of_day(45290.00);  // RND gives 2 for every n of 2 or more
    f.draw = median_ms(runs, [&] {
      zt::DRAW_QUESTION(s);
      if (s.table->recno() != static_cast<std::uint32_t>(n)) die("the draw missed the last record");
      zt::WITHDRAW_QUESTION(s);
    });
    zt::close_tables(s);
  }
  f.rss_open = rss_growth_kib([&] { (void)open_and_count(path); });

  // Each run: shapelib marks every record (its figure), then the game's reset clears them all.
  std::vector<double> shp, ours;
  for (int i = 0; i < reset_runs; ++i) {
    double t0 = bench::now_ms();
    shapelib_mark_all(path, "Y");
    shp.push_back(bench::now_ms() - t0);
    zt::Session s{rig.console};
    s.file_name = path;
    zt::OPEN_LIBRARY(s);
    if (s.TOTVIEWED != n) die("the file is not marked in full before the reset");
    t0 = bench::now_ms();
    zt::RESET_LIBRARY(s);
    ours.push_back(bench::now_ms() - t0);
    zt::close_tables(s);
  }
  f.shp_write = bench::median(shp);
  f.reset = bench::median(ours);
  shapelib_mark_all(path, "Y");
  f.rss_reset = rss_growth_kib([&] {
    zt::HeadlessRig child;
    zt::Session s{child.console};
    s.file_name = path;
    zt::OPEN_LIBRARY(s);
    zt::RESET_LIBRARY(s);
    zt::close_tables(s);
  });
  std::filesystem::remove(path);
  return f;
}

// 1000000 as "1,000,000".
std::string count_text(long n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {1000, 100000, 1000000};
  for (long n : sizes) {
    if (n < 2) die("give at least 2 records");
  }
  bench::TempDir dir("zt-bench-dbf");

  std::printf(
      "5. The question file at scale (warm page cache; ratios to a plain read() of the file / to "
      "shapelib)\n\n");
  std::printf("%-10s %8s  %-10s %-22s %-22s %-22s %-22s %-22s\n", "records", "MB", "read()",
              "shapelib read (write)", "open + count", "OPEN_LIBRARY", "draw, worst case", "reset");
  std::vector<Figures> all;
  for (long n : sizes) {
    const Figures f = measure(dir.path(), n);
    all.push_back(f);
    auto cell = [&](double t, double shp) {
      return fmt("%8.2f ms %4.2fx/%4.2fx", t, t / f.read, t / shp);
    };
    std::printf("%-10s %8.1f  %7.2f ms %8.2f (%7.2f) ms  %-22s %-22s %-22s %s\n",
                count_text(n).c_str(), f.mb, f.read, f.shp_read, f.shp_write,
                cell(f.open_count, f.shp_read).c_str(), cell(f.open_library, f.shp_read).c_str(),
                cell(f.draw, f.shp_read).c_str(), cell(f.reset, f.shp_write).c_str());
    std::fflush(stdout);
  }
  std::printf(
      "(the reset is compared with shapelib writing the field of every record, the rest with "
      "shapelib\n"
      " reading it; read() is the fastest of 64 KiB to 1 MiB pieces)\n\n");
  std::printf("peak memory added (KiB):    ");
  for (const Figures& f : all)
    std::printf("  %s records: open + count %ld, reset %ld;", count_text(f.n).c_str(), f.rss_open,
                f.rss_reset);
  std::printf(
      "\n(target: open + count at most 1.5x read() and faster than shapelib at 1,000,000 records; "
      "peak\n"
      " memory not growing with the file)\n\n");

  for (const Figures& f : all) {
    const std::string size = count_text(f.n) + " records";
    const std::string base = fmt("%.2f ms read() / %.2f ms shapelib", f.read, f.shp_read);
    const bool big = f.n >= 1000000;
    const double r_read = f.open_count / f.read;
    const double r_shp = f.open_count / f.shp_read;
    bench::summary("5 Question file", "open + count marks, " + size, fmt("%.2f ms", f.open_count),
                   base, fmt("%.2fx / %.2fx", r_read, r_shp), big ? "<= 1.5x / < 1x" : "-",
                   big ? bench::yes_no(r_read <= 1.5 && r_shp < 1.0) : "-");
    bench::summary("5 Question file", "one draw, worst case, " + size, fmt("%.2f ms", f.draw), base,
                   fmt("%.2fx / %.2fx", f.draw / f.read, f.draw / f.shp_read), "-", "-");
    bench::summary("5 Question file", "reset, " + size, fmt("%.2f ms", f.reset),
                   fmt("%.2f ms read() / %.2f ms shapelib write", f.read, f.shp_write),
                   fmt("%.2fx / %.2fx", f.reset / f.read, f.reset / f.shp_write), "-", "-");
  }
  if (all.size() >= 2) {
    const Figures& small = all.front();
    const Figures& large = all.back();
    // "Not growing": the largest file adds no more than a few pages more than the smallest.
    const bool flat =
        large.rss_open <= small.rss_open + 128 && large.rss_reset <= small.rss_reset + 128;
    bench::summary("5 Question file",
                   "peak memory added, open + count / reset, " + count_text(large.n) + " records",
                   fmt("%ld KiB / %ld KiB", large.rss_open, large.rss_reset),
                   fmt("%ld KiB / %ld KiB at %s records", small.rss_open, small.rss_reset,
                       count_text(small.n).c_str()),
                   "-", "not growing", bench::yes_no(flat));
  }
  return 0;
}
