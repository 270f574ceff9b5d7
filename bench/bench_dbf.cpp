// SPDX-License-Identifier: MIT
// The question file at scale, on generated files of 1,000, 100,000, 1,000,000 and 10,000,000
// records: opening it and counting its marks (the table engine alone, and the game's
// OPEN_LIBRARY), one draw in the worst case (from record 2 to the only unasked record, the last),
// the first question in that case (OPEN_LIBRARY, the draw and the read of the question's fields,
// as after Space on the category panel), and a reset of every mark (RESET_LIBRARY), as ratios to
// a plain sequential read() of the same file, to one pass that reads and writes the file a
// window at a time, and to shapelib doing the same with the same field of every record, in the
// same run; and the peak memory of a fresh process that brings up the first question, for each
// size.
//
// shapelib (libshp) is a baseline of this benchmark only; it is left out at 10,000,000 records,
// where one of its passes takes longer than all the rest. Every figure reads the file warm from
// the page cache. The files are written straight, a window at a time, in a temporary folder that
// is removed at the end.
//
//   bench_dbf [records...]      (default 1000 100000 1000000 10000000; the files go in $TMPDIR)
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
#include <string_view>
#include <vector>

#include <shapefil.h>

#include "bench/bench_common.h"
#include "console/testing/headless.h"
#include "game/library.h"
#include "game/session.h"
#include "questions/dbf.h"
#include "questions/question_file.h"
#include "questions/question_schema.h"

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

// The question file's layout as the engine creates it with the game's schema.
struct Layout {
  std::size_t header = 0;
  std::size_t record = 0;
  std::size_t viewed = 0;  // offset of VIEWED in the record
};

// The pieces a generated file and the window passes are written in: whole records, about the
// engine's own window.
constexpr std::size_t kWindowBytes = 256 * 1024;

// A question file of `n` records, every one marked asked except the last. The engine writes the
// header and one record; the rest are written straight, a window of records at a time, and the
// record count is set at the end (appending ten million records one by one would take minutes).
Layout make_file(const std::string& path, long n) {
  {
    auto t = zt::dbf::Table::create(path, zt::question_schema());
    if (!t) die(t.error());
    const zt::Status s = t->append({"Generated question number 1?", "First answer", "Second answer",
                                    "Third answer", "Fourth answer", "B", "2", "Y"});
    if (!s) die(s.error());
    if (const zt::Status c = t->close(); !c) die(c.error());
  }
  auto t = zt::dbf::Table::open(path, zt::question_requirements(), zt::dbf::Access::ReadOnly);
  if (!t || !t->go(1)) die("cannot read back " + path);
  Layout l{t->header_length(), t->record_length(), 0};
  l.viewed = t->fields()[*t->field_index("VIEWED")].offset;
  const std::size_t question = t->fields()[*t->field_index("QUESTION")].offset;
  const std::size_t category = t->fields()[*t->field_index("CATEGORY")].offset;
  const std::string first_record(*t->record());
  (void)t->close();

  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path);
  const std::size_t per = kWindowBytes / l.record;
  std::string buf;
  for (long first = 1; first <= n;) {
    const long last = std::min<long>(n, first + static_cast<long>(per) - 1);
    buf.clear();
    for (long i = first; i <= last; ++i) {
      std::string r = first_record;
      const std::string q = "Generated question number " + std::to_string(i) + "?";
      r.replace(question, q.size(), q);
      r[category + 1] = static_cast<char>('1' + i % 6);
      r[l.viewed] = i == n ? 'N' : 'Y';
      buf += r;
    }
    if (last == n) buf += '\x1A';
    const auto at = static_cast<off_t>(l.header + static_cast<std::size_t>(first - 1) * l.record);
    if (::pwrite(fd, buf.data(), buf.size(), at) != static_cast<ssize_t>(buf.size()))
      die("writing " + path + " failed");
    first = last + 1;
  }
  const auto count = static_cast<std::uint32_t>(n);
  const unsigned char c[4] = {
      static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
      static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
  if (::pwrite(fd, c, 4, 4) != 4) die("writing the record count failed");
  ::close(fd);
  return l;
}

// The reset's baseline: the whole file read and written back a window of whole records at a
// time, with `mark` put into VIEWED of every record (so it also marks a file in full, for the
// next reset).
void windowed_rewrite(const std::string& path, const Layout& l, long n, char mark) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) die("cannot open " + path);
  const std::size_t per = kWindowBytes / l.record;
  std::vector<char> buf(per * l.record);
  for (long first = 1; first <= n;) {
    const std::size_t count = std::min<std::size_t>(per, static_cast<std::size_t>(n - first + 1));
    const std::size_t bytes = count * l.record;
    const auto at = static_cast<off_t>(l.header + static_cast<std::size_t>(first - 1) * l.record);
    if (::pread(fd, buf.data(), bytes, at) != static_cast<ssize_t>(bytes)) die("pread failed");
    for (std::size_t k = 0; k < count; ++k) buf[k * l.record + l.viewed] = mark;
    if (::pwrite(fd, buf.data(), bytes, at) != static_cast<ssize_t>(bytes)) die("pwrite failed");
    first += static_cast<long>(count);
  }
  ::close(fd);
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
  const zt::Status s = t->visit_field(viewed, [&](std::uint32_t, std::string_view f) {
    if (f == "Y") ++marks;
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
  double read = 0;               // plain read(), the fastest piece size
  double rewrite = 0;            // the file read and written back a window at a time
  double shp_read = 0;           // shapelib reading VIEWED of every record (0: not measured)
  double shp_write = 0;          // shapelib writing VIEWED of every record (0: not measured)
  double open_count = 0;         // Table::open + count the marks + close
  double open_library = 0;       // OPEN_LIBRARY on a headless console (+ close)
  double draw = 0;               // DRAW_QUESTION + WITHDRAW_QUESTION, to the last record
  double first_question = 0;     // OPEN_LIBRARY + DRAW_QUESTION + the question's fields
  double open_count_paired = 0;  // open + count, in the runs paired with first_question
  double reset = 0;              // RESET_LIBRARY on a file with every record marked
  // A game's start on a fully marked file (the unlock, OPEN_LIBRARY, RESET_LIBRARY) right after
  // another program wrote all of it, and the same after the file was flushed (0: not measured).
  double start_written = 0;
  double start_flushed = 0;
  long rss_open = 0;   // KiB added by open + count
  long rss_reset = 0;  // KiB added by opening and resetting
  long rss_first = 0;  // KiB, peak of a fresh process that brings up the first question
};

// Flushes the file to the device, so that the next pass over it starts with no dirty pages.
void flush(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

// The first question as after Space on the category panel: the file opened and counted, the
// worst-case draw (RND at 2, only the last record unasked) and the question's fields read.
void first_question(zt::Session& s, long n) {
  zt::OPEN_LIBRARY(s);
  zt::DRAW_QUESTION(s);
  const zt::QuestionRecord q = zt::current_question(s);
  if (s.question_file.recno() != static_cast<std::uint32_t>(n) || !q.question ||
      q.question->empty())
    die("the draw missed the last record");
}

// The peak resident memory of a fresh process (this program, run again) that brings up the
// first question of `path`, under the peak_rss runner: KiB.
long fresh_peak_kib(const std::string& dir, const std::string& path, long n) {
  const std::string result = dir + "/peak.txt";
  const std::string runner = std::string(ZT_BINARY_DIR) + "/bench/peak_rss";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string count = std::to_string(n);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(runner.c_str(), runner.c_str(), result.c_str(), self.c_str(), "--first-question",
            path.c_str(), count.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the fresh process failed");
  long kib = -1;
  if (FILE* in = std::fopen(result.c_str(), "r")) {
    if (std::fscanf(in, "%ld", &kib) != 1) kib = -1;
    std::fclose(in);
  }
  return kib;
}

// The draw's figures: the worst-case draw alone, and the first question paired run by run with
// open + count alone.
void measure_draws(Figures& f, const std::string& path, int runs) {
  const long n = f.n;
  zt::HeadlessRig rig;
  rig.clock.set_time_of_day(45290.00);  // RND gives 2 for every n of 2 or more
  {
    zt::Session s{rig.console};
    s.file_name = path;
    zt::OPEN_LIBRARY(s);
    f.draw = median_ms(runs, [&] {
      zt::DRAW_QUESTION(s);
      if (s.question_file.recno() != static_cast<std::uint32_t>(n))
        die("the draw missed the last record");
      zt::WITHDRAW_QUESTION(s);
    });
    zt::close_tables(s);
  }
  std::vector<double> base, first;
  for (int i = 0; i < runs; ++i) {
    double t0 = bench::now_ms();
    if (open_and_count(path) != n - 1) die("counted wrong");
    base.push_back(bench::now_ms() - t0);
    zt::Session s{rig.console};
    s.file_name = path;
    t0 = bench::now_ms();
    first_question(s, n);
    first.push_back(bench::now_ms() - t0);
    zt::WITHDRAW_QUESTION(s);
    zt::close_tables(s);
  }
  f.open_count_paired = bench::median(base);
  f.first_question = bench::median(first);
}

// The reset, each run paired with its baseline: the file read and written back a window at a
// time (which also marks every record), then the game's reset of the file so marked. Both
// start with the file flushed.
void measure_reset(Figures& f, const std::string& path, const Layout& l, int runs) {
  zt::HeadlessRig rig;
  std::vector<double> base, ours;
  for (int i = 0; i < runs; ++i) {
    double t0 = bench::now_ms();
    windowed_rewrite(path, l, f.n, 'Y');
    base.push_back(bench::now_ms() - t0);
    flush(path);
    zt::Session s{rig.console};
    s.file_name = path;
    zt::OPEN_LIBRARY(s);
    if (s.TOTVIEWED != f.n) die("the file is not marked in full before the reset");
    t0 = bench::now_ms();
    zt::RESET_LIBRARY(s);
    ours.push_back(bench::now_ms() - t0);
    zt::close_tables(s);
  }
  f.rewrite = bench::median(base);
  f.reset = bench::median(ours);
}

// A game's start on a fully marked, locked file: the unlock (SECURITY), OPEN_LIBRARY, and the
// reset that the first draw makes of a file whose every question was asked. Milliseconds.
double start_on_marked_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  const char locked = static_cast<char>(zt::QuestionFile::kLockValue);
  if (fd < 0 || ::pwrite(fd, &locked, 1, 0) != 1) die("cannot lock " + path);
  ::close(fd);
  zt::HeadlessRig rig;
  zt::Session s{rig.console};
  s.file_name = path;
  const double t0 = bench::now_ms();
  (void)zt::SECURITY(s, path, false);
  zt::OPEN_LIBRARY(s);
  if (s.TOTVIEWED != s.MAX_REC) die("the file is not marked in full before the start");
  zt::RESET_LIBRARY(s);
  const double t = bench::now_ms() - t0;
  zt::close_tables(s);
  return t;
}

// The start right after another program (an import, a copy) wrote the whole file, whose pages
// are then still waiting to be written back, paired run by run with the start on the same file
// flushed first: what a game pays for another writer's pages. Both files are marked in full by
// a windowed read + write, the writer here.
void measure_start_after_write(Figures& f, const std::string& path, const Layout& l, int runs) {
  std::vector<double> written, flushed;
  for (int i = 0; i < runs; ++i) {
    windowed_rewrite(path, l, f.n, 'Y');
    flush(path);
    flushed.push_back(start_on_marked_file(path));
    windowed_rewrite(path, l, f.n, 'Y');
    written.push_back(start_on_marked_file(path));
    flush(path);
  }
  f.start_written = bench::median(written);
  f.start_flushed = bench::median(flushed);
}

Figures measure(const std::string& dir, long n) {
  Figures f;
  f.n = n;
  const std::string path = dir + "/q" + std::to_string(n) + ".dbf";
  const Layout layout = make_file(path, n);
  f.mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  // Fewer runs for the large files keeps the whole benchmark short; each run reads it all.
  const int runs = n >= 1000000 ? (n >= 10000000 ? 3 : 5) : (n >= 100000 ? 9 : 51);
  const int reset_runs = n >= 1000000 ? 3 : (n >= 100000 ? 5 : 21);
  const bool with_shapelib = n < 10000000;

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
  if (with_shapelib) {
    f.shp_read = median_ms(runs, [&] { marks = shapelib_count(path); });
    if (marks != n - 1) die("shapelib counted " + std::to_string(marks) + " marks");
  }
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
  measure_draws(f, path, runs);
  f.rss_open = rss_growth_kib([&] { (void)open_and_count(path); });
  f.rss_first = fresh_peak_kib(dir, path, n);

  measure_reset(f, path, layout, reset_runs);
  if (n >= 1000000) measure_start_after_write(f, path, layout, reset_runs);
  if (with_shapelib) {
    // shapelib marks every record again (its figure), which the next measure needs anyway.
    f.shp_write = median_ms(n >= 1000000 ? 1 : 3, [&] { shapelib_mark_all(path, "Y"); });
  } else {
    windowed_rewrite(path, layout, n, 'Y');
  }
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

// "-" for a figure not measured, else the ratio.
std::string ratio_or_dash(double t, double base) {
  return base > 0 ? fmt("%4.2fx", t / base) : "  -  ";
}

void print_table(const std::vector<Figures>& all) {
  std::printf("%-10s %8s  %-10s %-22s %-22s %-22s %-16s %-26s %-26s\n", "records", "MB", "read()",
              "shapelib read (write)", "open + count", "OPEN_LIBRARY", "draw, worst",
              "first question", "reset");
  for (const Figures& f : all) {
    auto cell = [&](double t, double shp) {
      return fmt("%8.2f ms %s/%s", t, ratio_or_dash(t, f.read).c_str(),
                 ratio_or_dash(t, shp).c_str());
    };
    std::printf("%-10s %8.1f  %7.2f ms %8.2f (%7.2f) ms  %-22s %-22s %8.3f ms %-26s %-26s\n",
                count_text(f.n).c_str(), f.mb, f.read, f.shp_read, f.shp_write,
                cell(f.open_count, f.shp_read).c_str(), cell(f.open_library, f.shp_read).c_str(),
                f.draw,
                fmt("%8.2f ms %4.2fx of %.2f", f.first_question,
                    f.first_question / f.open_count_paired, f.open_count_paired)
                    .c_str(),
                fmt("%8.2f ms %4.2fx of %.2f", f.reset, f.reset / f.rewrite, f.rewrite).c_str());
  }
  std::printf(
      "(open + count and OPEN_LIBRARY: ratios to read() / to shapelib reading the field of every "
      "record;\n"
      " the first question: to open + count alone in the same runs; the reset: to one pass that "
      "reads and\n"
      " writes the file a window at a time; read() is the fastest of 64 KiB to 1 MiB pieces)\n\n");
  for (const Figures& f : all) {
    if (f.start_written <= 0) continue;
    std::printf(
        "%s records, a game's start on a fully marked file (unlock, OPEN_LIBRARY, reset): %.2f ms "
        "right after another program wrote it, %.2f ms flushed first (%.2fx)\n",
        count_text(f.n).c_str(), f.start_written, f.start_flushed,
        f.start_written / f.start_flushed);
  }
  std::printf("\n");
  std::printf("peak memory (KiB):");
  for (const Figures& f : all) {
    std::printf(
        "\n  %s records: open + count adds %ld, reset adds %ld; a fresh process to the "
        "first question %ld",
        count_text(f.n).c_str(), f.rss_open, f.rss_reset, f.rss_first);
  }
  std::printf("\n\n");
}

void summarize(const Figures& f) {
  const std::string size = count_text(f.n) + " records";
  const bool big = f.n >= 1000000;
  const bool huge = f.n >= 10000000;
  const double r_read = f.open_count / f.read;
  if (f.shp_read > 0) {
    const double r_shp = f.open_count / f.shp_read;
    bench::summary("5 Question file", "open + count marks, " + size, fmt("%.2f ms", f.open_count),
                   fmt("%.2f ms read() / %.2f ms shapelib", f.read, f.shp_read),
                   fmt("%.2fx / %.2fx", r_read, r_shp), big ? "<= 1.5x / < 1x" : "-",
                   big ? bench::yes_no(r_read <= 1.5 && r_shp < 1.0) : "-");
  } else {
    bench::summary("5 Question file", "open + count marks, " + size, fmt("%.2f ms", f.open_count),
                   fmt("%.2f ms read()", f.read), fmt("%.2fx", r_read), "<= 1.5x",
                   bench::yes_no(r_read <= 1.5));
  }
  bench::summary("5 Question file", "one draw, worst case, " + size, fmt("%.3f ms", f.draw), "-",
                 "-", huge ? "< 1 ms" : "-", huge ? bench::yes_no(f.draw < 1.0) : "-");
  const double r_first = f.first_question / f.open_count_paired;
  bench::summary("5 Question file", "first question, worst case, " + size,
                 fmt("%.2f ms", f.first_question), fmt("%.2f ms open + count", f.open_count_paired),
                 fmt("%.2fx", r_first), huge ? "<= 1.1x" : "-",
                 huge ? bench::yes_no(r_first <= 1.1) : "-");
  const double r_reset = f.reset / f.rewrite;
  bench::summary("5 Question file", "reset, " + size, fmt("%.2f ms", f.reset),
                 fmt("%.2f ms windowed read + write", f.rewrite), fmt("%.2fx", r_reset),
                 big ? "<= 1.5x" : "-", big ? bench::yes_no(r_reset <= 1.5) : "-");
  if (f.start_written > 0) {
    const double r_start = f.start_written / f.start_flushed;
    bench::summary("5 Question file",
                   "reset after an import: unlock, open, reset of a file just written, " + size,
                   fmt("%.2f ms", f.start_written),
                   fmt("%.2f ms the same file flushed first", f.start_flushed),
                   fmt("%.2fx", r_start), "<= 1.2x", bench::yes_no(r_start <= 1.2));
  }
}

void summarize_memory(const std::vector<Figures>& all) {
  if (all.empty()) return;
  const Figures& small = all.front();
  const Figures& large = all.back();
  // "Not growing": the largest file adds no more than a few pages more than the smallest, and
  // the fresh process no more than that and one bit per record.
  const bool flat =
      large.rss_open <= small.rss_open + 128 && large.rss_reset <= small.rss_reset + 128;
  const long bits_kib = (large.n - small.n) / 8 / 1024;
  const bool bounded = large.rss_first <= small.rss_first + bits_kib + 256;
  bench::summary("5 Question file",
                 "peak memory added, open + count / reset, " + count_text(large.n) + " records",
                 fmt("%ld KiB / %ld KiB", large.rss_open, large.rss_reset),
                 fmt("%ld KiB / %ld KiB at %s records", small.rss_open, small.rss_reset,
                     count_text(small.n).c_str()),
                 "-", "not growing", bench::yes_no(flat));
  bench::summary(
      "5 Question file",
      "peak memory, fresh process to the first question, " + count_text(large.n) + " records",
      fmt("%.2f MB", static_cast<double>(large.rss_first) / 1024),
      fmt("%ld KiB at %s records, + %ld KiB of marks", small.rss_first, count_text(small.n).c_str(),
          bits_kib),
      "-", "< 8 MB, + 1 bit a record", bench::yes_no(large.rss_first < 8 * 1024 && bounded));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--first-question") {
    // The fresh process of the memory figure.
    zt::HeadlessRig rig;
    rig.clock.set_time_of_day(45290.00);
    zt::Session s{rig.console};
    s.file_name = argv[2];
    first_question(s, std::atol(argv[3]));
    zt::WITHDRAW_QUESTION(s);
    zt::close_tables(s);
    return 0;
  }
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {1000, 100000, 1000000, 10000000};
  for (long n : sizes) {
    if (n < 2) die("give at least 2 records");
  }
  bench::TempDir dir("zt-bench-dbf");

  std::printf(
      "5. The question file at scale (warm page cache; ratios to a plain read() of the file, to "
      "shapelib,\n   to open + count, to a windowed read + write of the file)\n\n");
  std::vector<Figures> all;
  for (long n : sizes) {
    all.push_back(measure(dir.path(), n));
    std::printf("%s records measured\n", count_text(n).c_str());
    std::fflush(stdout);
  }
  std::printf("\n");
  print_table(all);
  std::printf(
      "(targets: open + count at most 1.5x read() and faster than shapelib at 1,000,000 records; "
      "the\n"
      " worst-case draw under 1 ms and the first question within 1.1x of open + count at "
      "10,000,000;\n"
      " the reset within 1.5x of a windowed read + write from 1,000,000; peak memory below 8 MB "
      "and\n"
      " growing by no more than one bit a record)\n\n");
  for (const Figures& f : all) summarize(f);
  summarize_memory(all);
  return 0;
}
