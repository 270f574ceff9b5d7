// A fake at the edge for the end-to-end tests: preloaded into a program (LD_PRELOAD), it makes
// one step of the terminal set-up fail with EIO, as a broken or unusual terminal driver would,
// or makes writes at an offset of a file slow, as on a slow disk.
//
//   ZT_FAIL_TTY_SETUP=nonblock    fcntl(F_SETFL) asking a terminal for O_NONBLOCK fails
//   ZT_FAIL_TTY_SETUP=tcsetattr   tcsetattr on a terminal fails
//   ZT_SLOW_PWRITE_US=N           every pwrite() waits N microseconds first
//
// Every other call goes to the C library unchanged.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

typedef int (*fcntl_fn)(int, int, ...);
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

static ssize_t shim_pwrite(const char* name, int fd, const void* buf, size_t n, off_t offset) {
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
