// SPDX-License-Identifier: MIT
// Helpers for the end-to-end tests of zunktriv-lib: running the built tool with its standard
// output and error captured, and small edits of question file images.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/questions/dbf_test_support.h"

namespace zt::testing {

struct ToolRun {
  int status = -1;  // exit status, -1 when it did not start or was killed
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
  long max_rss_kb = 0;  // the peak resident memory of the run, in KiB
};

inline std::string tool_path() {
  return std::string(ZT_BINARY_DIR) + "/bin/zunktriv-lib";
}

// How to run the tool: the working directory (the test's own when empty), standard input (from
// /dev/null when empty), standard output (captured when empty) and variables to set in its
// environment ("NAME=value", replacing the test's own).
struct ToolOptions {
  std::string cwd;
  std::string stdin_path;
  std::string stdout_path;
  std::vector<std::string> env;
  // Measure the peak resident memory (ToolRun::max_rss_kb). The tool then runs under a small
  // helper: a child started straight from the test would count the test's own peak in its own.
  bool measure = false;
};

// A run of the tool that has started and not yet been waited for.
struct ToolChild {
  pid_t pid = -1;
  std::string out_path;
  std::string err_path;
  std::string rss_path;         // where the helper writes the peak, when measured
  std::shared_ptr<TempDir> io;  // where the captured output goes
};

// Starts zunktriv-lib with these arguments; output and errors go through files so that a large
// output cannot block it.
inline ToolChild start_tool(const std::vector<std::string>& args, const ToolOptions& o = {}) {
  ToolChild c;
  c.io = std::make_shared<TempDir>();
  c.out_path = o.stdout_path.empty() ? c.io->file("out") : o.stdout_path;
  c.err_path = c.io->file("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(
      &fa, 0, o.stdin_path.empty() ? "/dev/null" : o.stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = {tool_path()};
  if (o.measure) {
    c.rss_path = c.io->file("rss");
    argv = {std::string(ZT_BINARY_DIR) + "/tests/zt_peak_rss", c.rss_path, tool_path()};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  cargs.reserve(argv.size() + 1);
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string var = *e;
    bool replaced = false;
    for (const std::string& set : o.env) {
      if (var.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(var);
  }
  env.insert(env.end(), o.env.begin(), o.env.end());
  std::vector<char*> cenv;
  cenv.reserve(env.size() + 1);
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.cwd.c_str());
  const int rc = posix_spawn(&c.pid, cargs[0], &fa, nullptr, cargs.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) c.pid = -1;
  return c;
}

// Waits for a started run to end and collects what it left.
inline ToolRun finish_tool(ToolChild& c) {
  ToolRun r;
  if (c.pid < 0) return r;
  int status = 0;
  struct rusage ru {};
  while (::wait4(c.pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  c.pid = -1;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  r.max_rss_kb = ru.ru_maxrss;
  if (!c.rss_path.empty()) {
    r.max_rss_kb = std::atol(read_bytes(c.rss_path).c_str());
    if (r.status > 128) {  // the helper tells a signal as 128 + its number
      r.signal = r.status - 128;
      r.status = -1;
    }
  }
  r.out = c.out_path == c.io->file("out") ? read_bytes(c.out_path) : "";
  r.err = read_bytes(c.err_path);
  return r;
}

inline ToolRun run_tool(const std::vector<std::string>& args, const ToolOptions& o) {
  ToolChild c = start_tool(args, o);
  return finish_tool(c);
}

// Runs zunktriv-lib with these arguments in `cwd` (the test's own when empty), standard input
// from the file `stdin_path` (/dev/null when empty).
inline ToolRun run_tool(const std::vector<std::string>& args, const std::string& cwd = "",
                        const std::string& stdin_path = "") {
  ToolOptions o;
  o.cwd = cwd;
  o.stdin_path = stdin_path;
  return run_tool(args, o);
}

// For failure messages: the run as a person reads it.
inline std::string describe(const ToolRun& r) {
  return "status " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A question file image without its date of last update (header bytes 1 to 3), for comparing
// two files written on different days.
inline std::string without_date(std::string image) {
  if (image.size() >= 4) image.replace(1, 3, "...");
  return image;
}

}  // namespace zt::testing
