// SPDX-License-Identifier: MIT
/* Preloaded into zunktriv-lib by its tests: fsync() of a directory fails with EIO, as on a
 * device that has failed, while every other fsync() is the real one. It shows how the tool
 * reports a file that is in place but whose directory entry may not have reached the device. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int fsync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EIO;
    return -1;
  }
  static int (*real)(int) = NULL;
  if (real == NULL) {
    void* found = dlsym(RTLD_NEXT, "fsync");
    memcpy(&real, &found, sizeof real); /* the one way ISO C allows */
  }
  return real(fd);
}
