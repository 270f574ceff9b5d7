// Helpers for the end-to-end tests of zunktriv-lib: running the built tool with its standard
// output and error captured, and small edits of question file images.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/console/dbf_test_support.h"

namespace zt::testing {

struct ToolRun {
  int status = -1;  // exit status, -1 when it did not start or was killed
  std::string out;
  std::string err;
};

inline std::string tool_path() { return std::string(ZT_BINARY_DIR) + "/bin/zunktriv-lib"; }

// Runs zunktriv-lib with these arguments in `cwd` (the test's own when empty), standard input
// from the file `stdin_path` (/dev/null when empty); output and errors go through files so
// that a large output cannot block it.
inline ToolRun run_tool(const std::vector<std::string>& args, const std::string& cwd = "",
                        const std::string& stdin_path = "") {
  ToolRun r;
  TempDir io;
  const std::string out = io.file("out");
  const std::string err = io.file("err");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = {tool_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  for (std::string& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, cargs[0], &fa, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_bytes(out);
  r.err = read_bytes(err);
  return r;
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
