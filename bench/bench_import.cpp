// SPDX-License-Identifier: MIT
// The library tool's import at scale: `zunktriv-lib import` of a CSV of 500,000, 1 million and
// of 10 million questions, run as a program under the peak-memory runner, against a plain pass
// measured in the same run that reads the same CSV and writes as many bytes as the question
// file holds (256 KiB at a time, flushed to the device once at the end, as the import flushes
// its file): the least I/O an import can do. Warm page cache for the input; every output flushed.
//
// Usage: bench_import [QUESTIONS...] (default 500000 1000000 10000000).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_common.h"

namespace {

using bench::fmt;

[[noreturn]] void die(const std::string& why) {
  bench::die("bench_import", why);
}

std::string count_text(long n) {
  if (n >= 1000000 && n % 1000000 == 0) return std::to_string(n / 1000000) + " million";
  std::string s = std::to_string(n);
  for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3)
    s.insert(static_cast<std::size_t>(at), ",");
  return s;
}

void write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) die(std::string("write: ") + std::strerror(errno));
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// A question CSV of `n` distinct questions, about 110 bytes a row, of every category.
void make_csv(const std::string& path, long n) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot create " + path);
  std::string buf = "question,answer_a,answer_b,answer_c,answer_d,correct,category\n";
  for (long i = 0; i < n; ++i) {
    char row[256];
    const int k = std::snprintf(row, sizeof row,
                                "Which number comes right after %ld in the long list?,%ld,%ld,"
                                "\"%ld, or more\",None of these,%c,%ld\n",
                                i, i + 1, i + 2, i + 3, "ABCD"[i % 4], i % 6 + 1);
    buf.append(row, static_cast<std::size_t>(k));
    if (buf.size() >= (1u << 20)) {
      write_all(fd, buf.data(), buf.size());
      buf.clear();
    }
  }
  write_all(fd, buf.data(), buf.size());
  // Written back now, so that the first run measured does not wait for the CSV's own write-back
  // (a gigabyte at 10 million questions) on top of its output's.
  if (::fsync(fd) != 0) die("fsync of the CSV failed");
  ::close(fd);
}

std::uint64_t file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) die("cannot stat " + path);
  return static_cast<std::uint64_t>(st.st_size);
}

// Reads the input to its end and writes `out_bytes` bytes into a new file, 256 KiB at a time,
// then flushes it: ms.
double plain_pass(const std::string& in, const std::string& out, std::uint64_t out_bytes) {
  std::vector<char> buf(std::size_t{256} * 1024, 'x');
  const std::uint64_t in_bytes = std::max<std::uint64_t>(1, file_size(in));
  const double t0 = bench::now_ms();
  const int rfd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  const int wfd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (rfd < 0 || wfd < 0) die("plain pass: cannot open its files");
  std::uint64_t written = 0;
  std::uint64_t read_bytes = 0;
  for (;;) {
    const ssize_t n = ::read(rfd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("plain pass: read failed");
    if (n == 0) break;
    // As many bytes out as the question file holds, spread over the reads.
    read_bytes += static_cast<std::uint64_t>(n);
    const std::uint64_t due =
        out_bytes / in_bytes * read_bytes + out_bytes % in_bytes * read_bytes / in_bytes;
    while (written < due) {
      const std::size_t k =
          static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), due - written));
      write_all(wfd, buf.data(), k);
      written += k;
    }
  }
  while (written < out_bytes) {
    const std::size_t k =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), out_bytes - written));
    write_all(wfd, buf.data(), k);
    written += k;
  }
  if (::fsync(wfd) != 0) die("plain pass: fsync failed");
  ::close(wfd);
  ::close(rfd);
  const double ms = bench::now_ms() - t0;
  ::unlink(out.c_str());
  return ms;
}

struct Run {
  double ms = 0;
  long peak_kib = 0;
};

// The import as a program, under the peak-memory runner.
Run import(const std::string& dir, const std::string& csv, const std::string& out) {
  const std::string tool = std::string(ZT_BINARY_DIR) + "/bin/zunktriv-lib";
  const std::string runner = std::string(ZT_BINARY_DIR) + "/bench/peak_rss";
  const std::string result = dir + "/peak.txt";
  ::unlink(out.c_str());
  std::fflush(stdout);
  const double t0 = bench::now_ms();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execl(runner.c_str(), runner.c_str(), result.c_str(), tool.c_str(), "import", csv.c_str(),
            "-o", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Run r;
  r.ms = bench::now_ms() - t0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("the import failed");
  if (FILE* in = std::fopen(result.c_str(), "r")) {
    if (std::fscanf(in, "%ld", &r.peak_kib) != 1) r.peak_kib = -1;
    std::fclose(in);
  }
  return r;
}

struct Figures {
  long n = 0;
  double csv_mb = 0;
  double out_mb = 0;
  double import_ms = 0;
  double plain_ms = 0;
  long peak_kib = 0;
};

// Runs the import and the plain pass in turn (`runs` of each, interleaved), medians of each.
Figures measure(const std::string& dir, long n, int runs) {
  Figures f;
  f.n = n;
  const std::string csv = dir + "/questions.csv";
  const std::string out = dir + "/questions.dat";
  make_csv(csv, n);
  f.csv_mb = static_cast<double>(file_size(csv)) / 1e6;
  std::vector<double> imports;
  std::vector<double> plains;
  for (int i = 0; i < runs; ++i) {
    const Run r = import(dir, csv, out);
    imports.push_back(r.ms);
    f.peak_kib = std::max(f.peak_kib, r.peak_kib);
    const std::uint64_t out_bytes = file_size(out);
    f.out_mb = static_cast<double>(out_bytes) / 1e6;
    ::unlink(out.c_str());
    plains.push_back(plain_pass(csv, dir + "/plain.dat", out_bytes));
  }
  ::unlink(csv.c_str());
  f.import_ms = bench::median(imports);
  f.plain_ms = bench::median(plains);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
  if (sizes.empty()) sizes = {500000, 1000000, 10000000};
  bench::TempDir dir("zt-bench-import");
  std::printf(
      "7. The library tool's import (zunktriv-lib import of a CSV; ratios to a plain pass that "
      "reads the\n   CSV and writes as many bytes as the question file holds, then flushes "
      "it)\n\n");
  std::printf("%12s %10s %10s %12s %12s %8s %12s\n", "questions", "CSV MB", "file MB", "import ms",
              "plain ms", "ratio", "peak MiB");
  for (long n : sizes) {
    const Figures f = measure(dir.path(), n, n > 1000000 ? 1 : 3);
    const double ratio = f.import_ms / f.plain_ms;
    const double peak_mib = static_cast<double>(f.peak_kib) / 1024;
    std::printf("%12s %10.1f %10.1f %12.1f %12.1f %7.2fx %12.2f\n", count_text(n).c_str(), f.csv_mb,
                f.out_mb, f.import_ms, f.plain_ms, ratio, peak_mib);
    std::fflush(stdout);
    bench::summary("7 Library tool", "import of " + count_text(n) + " questions (CSV)",
                   fmt("%.2f s", f.import_ms / 1000),
                   fmt("%.2f s plain read + write", f.plain_ms / 1000), fmt("%.2fx", ratio),
                   "<= 3x", bench::yes_no(ratio <= 3.0));
    bench::summary("7 Library tool", "peak memory, import of " + count_text(n) + " questions",
                   fmt("%.2f MiB", peak_mib), "-", "-", n >= 10000000 ? "<= 16 MiB" : "-",
                   n >= 10000000 ? bench::yes_no(peak_mib <= 16.0) : "-");
  }
  std::printf("\n");
  return 0;
}
