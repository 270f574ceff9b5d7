// SPDX-License-Identifier: MIT
// A fake at the edge for the window's end-to-end tests: preloaded into the game (LD_PRELOAD), it
// makes the system libraries named in ZT_HIDE_LIBRARIES (sonames, colon-separated) look not
// installed: dlopen() of one of them fails, as on a system without the package. Every other
// call goes to the C library unchanged.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

typedef void* (*dlopen_fn)(const char*, int);

static int hidden(const char* file) {
  const char* list = getenv("ZT_HIDE_LIBRARIES");
  if (file == NULL || list == NULL) return 0;
  const size_t n = strlen(file);
  for (const char* at = list; *at != '\0';) {
    const char* end = strchr(at, ':');
    const size_t len = end != NULL ? (size_t)(end - at) : strlen(at);
    if (len == n && strncmp(at, file, n) == 0) return 1;
    if (end == NULL) break;
    at = end + 1;
  }
  return 0;
}

void* dlopen(const char* file, int mode) {
  if (hidden(file)) return NULL;
  void* sym = dlsym(RTLD_NEXT, "dlopen");
  dlopen_fn next;
  memcpy(&next, &sym, sizeof next);  // POSIX guarantees the two have the same form
  return next(file, mode);
}
