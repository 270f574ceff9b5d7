// SPDX-License-Identifier: MIT
// The program's signal handlers go in over the default actions only: what the program was
// started with otherwise (nohup's ignored hang-up, a shell's handler) stays, and no signal is
// left blocked.
#include "console/terminal/lifecycle.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

namespace zt {
namespace {

void someone_elses(int) {}

// The handler `signo` has now.
void (*handler_of(int signo))(int) {
  struct sigaction now {};
  ::sigaction(signo, nullptr, &now);
  return now.sa_handler;
}

TEST(Lifecycle, HandlersGoInOnlyOverTheDefaults) {
  // In a child: the handlers stay for the rest of a process's life.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGHUP, SIG_IGN);         // as nohup starts a program
    std::signal(SIGUSR1, someone_elses);  // a handler the program was started with
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    install_lifecycle_handlers();
    bool ok = handler_of(SIGHUP) == SIG_IGN && handler_of(SIGUSR1) == someone_elses;
    ok = ok && handler_of(SIGTERM) != SIG_DFL && handler_of(SIGTERM) != SIG_IGN;
    ok = ok && handler_of(SIGPIPE) == SIG_IGN;  // a failed write is an error, not an end
    ok = ok && handler_of(SIGSEGV) != SIG_DFL;  // the terminal is given back on a crash
    sigset_t blocked;
    sigemptyset(&blocked);
    ::sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int signo : {SIGHUP, SIGTERM, SIGINT, SIGWINCH, SIGSEGV}) {
      ok = ok && sigismember(&blocked, signo) == 0;
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace zt
