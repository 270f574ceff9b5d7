// SPDX-License-Identifier: MIT
/* Runs a program and reports its peak resident memory: peak_rss RESULT-FILE PROGRAM [ARGS...]
 * writes the child's ru_maxrss in KiB to RESULT-FILE once it has ended, and exits with the
 * child's status. Linked statically and kept small, because a forked child starts with its
 * parent's resident pages counted in its peak: this program's peak must stay below the one it
 * measures. */
#include <errno.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    static const char usage[] = "usage: peak_rss RESULT-FILE PROGRAM [ARGS...]\n";
    (void)!write(STDERR_FILENO, usage, sizeof usage - 1);
    return 64;
  }
  const pid_t pid = fork();
  if (pid < 0) return 71;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) return 71;
  }
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 73;
  fprintf(out, "%ld\n", ru.ru_maxrss);
  fclose(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
