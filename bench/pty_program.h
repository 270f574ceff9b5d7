// SPDX-License-Identifier: MIT
// A program on a pseudo-terminal of its own, for the benchmarks that time what a player feels.
//
// Unlike the end-to-end harness's Session, this runner stamps every piece of output with the
// time it was read from the terminal *before* the piece goes to the emulated screen, so the
// figures hold the program's work and the terminal's transport and not the emulator's parsing.
// The screen is the harness's libvterm Emulator, which also answers the cursor position request
// of the game's driver probe at once. The program is a session leader with the terminal as its
// controlling terminal, as under a shell.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_common.h"
#include "testing/harness.h"

namespace bench {

struct Launch {
  std::vector<std::string> argv;  // argv[0]: the program's path
  std::string working_dir;
  // Added to the environment: PATH, HOME and TMPDIR of the benchmark, TERM=xterm-256color and
  // LANG=C.UTF-8.
  std::map<std::string, std::string> env;
  std::string stderr_path;  // where standard error goes (empty: /dev/null)
};

class PtyProgram {
 public:
  // One piece of output as read from the terminal: when, and where it ends in output().
  struct Piece {
    double at_ms;
    std::size_t end;
  };
  // What came in answer to something: the first and last piece, and how many bytes.
  struct Burst {
    double first_ms = -1;
    double last_ms = -1;
    std::size_t bytes = 0;
  };

  explicit PtyProgram(const Launch& launch) : screen_(zt::e2e::TermSize{25, 80}) {
    zt::e2e::ExecArgs exec(launch.argv, launch.env);
    std::string slave;
    master_ = zt::e2e::open_pty({25, 80}, slave);
    const std::string err = launch.stderr_path.empty() ? "/dev/null" : launch.stderr_path;
    const char* workdir = launch.working_dir.empty() ? nullptr : launch.working_dir.c_str();

    screen_.set_sink([this](std::string_view reply) {
      if (first_reply_ms_ < 0) first_reply_ms_ = now_ms();
      write_all(reply);
    });

    started_ms_ = now_ms();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::setsid();
      const int tty = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
      const int errfd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (tty < 0 || errfd < 0) ::_exit(126);
      ::dup2(tty, 0);
      ::dup2(tty, 1);
      ::dup2(errfd, 2);
      if (tty > 2) ::close(tty);
      if (errfd > 2) ::close(errfd);
      for (int s = 1; s < NSIG; ++s) {
        if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
      }
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (workdir != nullptr && ::chdir(workdir) != 0) ::_exit(126);
      ::execve(exec.argv()[0], exec.argv(), exec.envp());
      ::_exit(127);
    }
  }

  ~PtyProgram() {
    if (!status_) finish(SIGKILL, 5000);
    if (master_ >= 0) ::close(master_);
  }
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Just before the fork.
  double started_ms() const { return started_ms_; }
  // When the emulated terminal first answered a query (the driver probe), or -1.
  double first_reply_ms() const { return first_reply_ms_; }

  // Bytes as the terminal's keyboard sends them; returns the time just before they were written.
  double send(std::string_view bytes) {
    const double t = now_ms();
    write_all(bytes);
    return t;
  }

  // Takes in what is waiting, waiting up to `timeout_ms` for the first of it. False when
  // nothing came.
  bool read_some(int timeout_ms) {
    if (closed_) return false;
    pollfd p{master_, POLLIN, 0};
    const int n = ::poll(&p, 1, timeout_ms);
    if (n <= 0) return false;
    bool got_any = false;
    char buf[16384];
    for (;;) {
      const ssize_t got = ::read(master_, buf, sizeof buf);
      if (got > 0) {
        const double t = now_ms();
        output_.append(buf, static_cast<std::size_t>(got));
        pieces_.push_back(Piece{t, output_.size()});
        screen_.feed(std::string_view(buf, static_cast<std::size_t>(got)));
        got_any = true;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got == 0 || (got < 0 && errno != EAGAIN))
        closed_ = true;  // EIO: nobody holds the terminal
      break;
    }
    return got_any;
  }

  // Reads until `condition` holds; false when it did not within `timeout_ms`.
  bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000) {
    const double deadline = now_ms() + timeout_ms;
    while (!condition()) {
      const double left = deadline - now_ms();
      if (left <= 0 || closed_) return false;
      read_some(static_cast<int>(left) + 1);
    }
    return true;
  }

  bool wait_for_text(std::string_view text, int timeout_ms = 10000) {
    return wait_until([&] { return screen_.screen_text().find(text) != std::string::npos; },
                      timeout_ms);
  }

  // Waits up to `first_timeout_ms` for output, then until none came for `quiet_ms`: the screen
  // has settled. The burst's times are those of its first and last pieces.
  Burst settle(int first_timeout_ms, int quiet_ms) {
    Burst b;
    const std::size_t from = output_.size();
    const std::size_t first_piece = pieces_.size();
    if (!read_some(first_timeout_ms)) return b;
    while (read_some(quiet_ms)) {
    }
    b.first_ms = pieces_[first_piece].at_ms;
    b.last_ms = pieces_.back().at_ms;
    b.bytes = output_.size() - from;
    return b;
  }

  // Output for as long as it keeps coming, with gaps shorter than `quiet_ms`.
  void drain(int quiet_ms) {
    while (read_some(quiet_ms)) {
    }
  }

  const std::string& output() const { return output_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  zt::e2e::Emulator& screen() { return screen_; }
  std::string screen_text() const { return screen_.screen_text(); }
  bool closed() const { return closed_; }

  // The program's CPU time so far, all its threads, in milliseconds.
  double cpu_ms() const {
    clockid_t cid{};
    if (::clock_getcpuclockid(pid_, &cid) != 0) return -1;
    timespec ts{};
    if (::clock_gettime(cid, &ts) != 0) return -1;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }

  // Waits until the program has ended (reading its output meanwhile); its wait status.
  std::optional<int> wait_exit(int timeout_ms) {
    const double deadline = now_ms() + timeout_ms;
    while (!status_) {
      int st = 0;
      const pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = st;
        break;
      }
      const double left = deadline - now_ms();
      if (left <= 0) return std::nullopt;
      if (closed_) {
        ::usleep(1000);  // the terminal is closed; only the exit is left to come
      } else {
        read_some(std::min(static_cast<int>(left) + 1, 20));
      }
    }
    return status_;
  }

  // Ends the program with `signo` unless it has ended already, and reaps it.
  std::optional<int> finish(int signo = SIGTERM, int timeout_ms = 10000) {
    if (status_) return status_;
    ::kill(pid_, signo);
    if (auto st = wait_exit(timeout_ms)) return st;
    ::kill(pid_, SIGKILL);
    return wait_exit(timeout_ms);
  }

 private:
  void write_all(std::string_view bytes) {
    std::size_t off = 0;
    while (off < bytes.size() && !closed_) {
      const ssize_t n = ::write(master_, bytes.data() + off, bytes.size() - off);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else {
        return;
      }
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  double started_ms_ = 0;
  double first_reply_ms_ = -1;
  bool closed_ = false;
  std::optional<int> status_;
  std::string output_;
  std::vector<Piece> pieces_;
  zt::e2e::Emulator screen_;
};

}  // namespace bench
