// SPDX-License-Identifier: MIT
// Helpers for the tests of the question file: a temporary directory, whole-file reads and
// writes, question tables built through the engine, and running an outside program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "questions/dbf.h"
#include "questions/question_schema.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace zt::testing {

inline std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One question record, in the order of the question file's fields.
struct Row {
  std::string question;
  std::string a, b, c, d;
  std::string correct = "A";
  std::string category = "1";
  std::string viewed = "N";
};

// A question table with the game's schema and these records; throws when the engine refuses.
inline void make_question_file(const std::string& path, const std::vector<Row>& rows) {
  auto t = dbf::Table::create(path, question_schema());
  if (!t) throw std::runtime_error(t.error());
  for (const Row& r : rows) {
    Status s = t->append({r.question, r.a, r.b, r.c, r.d, r.correct, r.category, r.viewed});
    if (!s) throw std::runtime_error(s.error());
  }
  if (Status s = t->close(); !s) throw std::runtime_error(s.error());
}

// `n` numbered questions, all unmarked except those whose number (1-based) is in `marked`.
inline std::vector<Row> numbered_rows(int n, const std::vector<int>& marked = {}) {
  std::vector<Row> rows;
  for (int i = 1; i <= n; ++i) {
    Row r;
    r.question = "Question " + std::to_string(i);
    r.a = "A" + std::to_string(i);
    r.b = "B" + std::to_string(i);
    r.c = "C" + std::to_string(i);
    r.d = "D" + std::to_string(i);
    r.category = std::to_string((i - 1) % 6 + 1);
    for (int m : marked) {
      if (m == i) r.viewed = "Y";
    }
    rows.push_back(r);
  }
  return rows;
}

struct RunResult {
  bool started = false;  // false: the program is not installed
  int status = -1;       // exit status, -1 when killed by a signal
  std::string out;       // its standard output
};

// Runs a program (looked up on PATH) with these arguments, no shell in between; standard
// input is /dev/null, standard error is dropped.
inline RunResult run_program(const std::vector<std::string>& argv) {
  RunResult r;
  int pipefd[2];
  if (::pipe(pipefd) != 0) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    return r;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.started = true;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // posix_spawnp reports a missing program as exit status 127 of the child.
  if (r.status == 127) r.started = false;
  return r;
}

}  // namespace zt::testing
