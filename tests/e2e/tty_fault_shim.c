// SPDX-License-Identifier: MIT
// A fake at the edge for the end-to-end tests: preloaded into a program (LD_PRELOAD), it makes
// one step of the terminal set-up fail with EIO, as a broken or unusual terminal driver would,
// makes writes at an offset of a file slow, as on a slow disk, or stops the program at one step
// of its work on a file, so that a test can kill it exactly there.
//
//   ZT_FAIL_TTY_SETUP=nonblock    fcntl(F_SETFL) asking a terminal for O_NONBLOCK fails
//   ZT_FAIL_TTY_SETUP=tcsetattr   tcsetattr on a terminal fails
//   ZT_SLOW_PWRITE_US=N           every pwrite() waits N microseconds first
//   ZT_STOP_CALL=NAME[,NAME]      the program stops (SIGSTOP) before the first call of a NAME
//   ZT_STOP_PATH=TEXT               (mkdir, write, pwrite, fsync, fchmod, close, renameat2,
//                                   unlink) on a path holding TEXT (ending in it, when TEXT
//                                   ends in '$'): the call's path, or the descriptor's
//
// Every other call goes to the C library unchanged.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

typedef int (*fcntl_fn)(int, int, ...);
typedef int (*fd_fn)(int);
typedef int (*tcsetattr_fn)(int, int, const struct termios*);

// The next definition of `name` (the C library's), as a function pointer.
static void next_symbol(const char* name, void* fn, size_t size) {
  void* sym = dlsym(RTLD_NEXT, name);
  memcpy(fn, &sym, size);  // POSIX guarantees the two have the same form
}

static int failing(const char* step) {
  const char* v = getenv("ZT_FAIL_TTY_SETUP");
  return v != NULL && strcmp(v, step) == 0;
}

// The third argument of fcntl is an int or a pointer, by command; it is passed on as it came.
static int shim_fcntl(const char* name, int fd, int cmd, void* arg) {
  if (cmd == F_SETFL && ((intptr_t)arg & O_NONBLOCK) != 0 && failing("nonblock") && isatty(fd)) {
    errno = EIO;
    return -1;
  }
  fcntl_fn real = NULL;
  next_symbol(name, &real, sizeof real);
  if (real == NULL) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, cmd, arg);
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return shim_fcntl("fcntl", fd, cmd, arg);
}

int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return shim_fcntl("fcntl64", fd, cmd, arg);
}

int tcsetattr(int fd, int actions, const struct termios* modes) {
  if (failing("tcsetattr") && isatty(fd)) {
    errno = EIO;
    return -1;
  }
  tcsetattr_fn real = NULL;
  next_symbol("tcsetattr", &real, sizeof real);
  if (real == NULL) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, actions, modes);
}

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);

static void stop_at_fd(const char* call, int fd);

static ssize_t shim_pwrite(const char* name, int fd, const void* buf, size_t n, off_t offset) {
  stop_at_fd("pwrite", fd);
  const char* v = getenv("ZT_SLOW_PWRITE_US");
  if (v != NULL) {
    const long us = atol(v);
    struct timespec pause = {us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
  }
  pwrite_fn real = NULL;
  next_symbol(name, &real, sizeof real);
  if (real == NULL) {
    errno = ENOSYS;
    return -1;
  }
  return real(fd, buf, n, offset);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  return shim_pwrite("pwrite", fd, buf, n, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
  return shim_pwrite("pwrite64", fd, buf, n, offset);
}

// --- Stops at a step of the work on a file ---

static int stopped_once = 0;

// Whether `path` holds the text ZT_STOP_PATH asks for; with a '$' after it, at its end.
static int stop_path(const char* path) {
  const char* want = getenv("ZT_STOP_PATH");
  if (path == NULL || want == NULL) return 0;
  const size_t n = strlen(want);
  if (n > 0 && want[n - 1] == '$') {
    const size_t len = strlen(path);
    return len >= n - 1 && strncmp(path + len - (n - 1), want, n - 1) == 0;
  }
  return strstr(path, want) != NULL;
}

// Whether ZT_STOP_CALL, a list of names separated by commas, names `call`.
static int stop_call(const char* call) {
  const char* v = getenv("ZT_STOP_CALL");
  const size_t n = strlen(call);
  for (const char* at = v; at != NULL && *at != '\0';) {
    const char* comma = strchr(at, ',');
    const size_t len = comma != NULL ? (size_t)(comma - at) : strlen(at);
    if (len == n && strncmp(at, call, n) == 0) return 1;
    at = comma != NULL ? comma + 1 : NULL;
  }
  return 0;
}

// Stops the program (once) when `call` on `path` is the step asked for.
static void stop_at(const char* call, const char* path) {
  if (stopped_once || !stop_call(call) || !stop_path(path)) return;
  stopped_once = 1;
  raise(SIGSTOP);
}

// The same for a call on descriptor `fd`, by the path it was opened with.
static void stop_at_fd(const char* call, int fd) {
  if (stopped_once || !stop_call(call)) return;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  stop_at(call, path);
}

typedef int (*mkdir_fn)(const char*, mode_t);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef int (*fchmod_fn)(int, mode_t);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned);
typedef int (*unlink_fn)(const char*);

#define ZT_NEXT(type, name, var) \
  type var = NULL;               \
  next_symbol(name, &var, sizeof var)

int mkdir(const char* path, mode_t mode) {
  stop_at("mkdir", path);
  ZT_NEXT(mkdir_fn, "mkdir", real);
  return real(path, mode);
}

ssize_t write(int fd, const void* buf, size_t n) {
  stop_at_fd("write", fd);
  ZT_NEXT(write_fn, "write", real);
  return real(fd, buf, n);
}

int fsync(int fd) {
  stop_at_fd("fsync", fd);
  ZT_NEXT(fd_fn, "fsync", real);
  return real(fd);
}

int fchmod(int fd, mode_t mode) {
  stop_at_fd("fchmod", fd);
  ZT_NEXT(fchmod_fn, "fchmod", real);
  return real(fd, mode);
}

int close(int fd) {
  stop_at_fd("close", fd);
  ZT_NEXT(fd_fn, "close", real);
  return real(fd);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  stop_at("renameat2", from);
  ZT_NEXT(renameat2_fn, "renameat2", real);
  return real(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
  stop_at("unlink", path);
  ZT_NEXT(unlink_fn, "unlink", real);
  return real(path);
}
