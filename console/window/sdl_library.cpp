// SPDX-License-Identifier: MIT
// SDL 2 and Xlib, loaded at run time.
#include "console/window/sdl_library.h"

#include <dlfcn.h>

#include <cstring>

namespace zt {
namespace {

constexpr const char* kSdlSoname = "libSDL2-2.0.so.0";
constexpr const char* kXlibSoname = "libX11.so.6";

template <typename F>
bool find(void* handle, const char* name, F& into) {
  void* p = ::dlsym(handle, name);
  into = reinterpret_cast<F>(p);
  return p != nullptr;
}

struct Loaded {
  const SdlLibrary* lib = nullptr;
  std::string why;
};

Loaded load_sdl() {
  // RTLD_LOCAL: its symbols stay out of the program's own lookups. The handle is never closed.
  void* handle = ::dlopen(kSdlSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return {nullptr, std::string("the window needs the SDL 2 library (") + kSdlSoname +
                         "), which is not installed: install Debian's " + kSdlPackage + " package"};
  }
  static SdlLibrary lib;
  // Each member's name and storage, filled in a loop: one lookup a function.
  struct Slot {
    const char* name;
    void* storage;
  };
#define ZT_SDL_SLOT(name) Slot{#name, &lib.name},
  const Slot slots[] = {ZT_SDL_FUNCTIONS(ZT_SDL_SLOT)};
#undef ZT_SDL_SLOT
  const char* missing = nullptr;
  for (const Slot& slot : slots) {
    void* p = ::dlsym(handle, slot.name);
    if (p == nullptr) {
      missing = slot.name;
      break;
    }
    // A function pointer holds the address dlsym gives (POSIX makes the two alike).
    std::memcpy(slot.storage, &p, sizeof p);
  }
  if (missing != nullptr) {
    return {nullptr, std::string("the SDL 2 library installed lacks ") + missing +
                         ": install the current version of Debian's " + kSdlPackage + " package"};
  }
  return {&lib, {}};
}

const XlibFunctions* load_xlib() {
  // Only the copy already loaded: the window asks nothing of Xlib when SDL does not use it.
  void* handle = ::dlopen(kXlibSoname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  static XlibFunctions x;
  bool all = find(handle, "XSetErrorHandler", x.XSetErrorHandler);
  all = find(handle, "XSetIOErrorHandler", x.XSetIOErrorHandler) && all;
  all = find(handle, "XInternAtom", x.XInternAtom) && all;
  all = find(handle, "XGetWindowProperty", x.XGetWindowProperty) && all;
  all = find(handle, "XFree", x.XFree) && all;
  all = find(handle, "XDefaultRootWindow", x.XDefaultRootWindow) && all;
  find(handle, "XSetIOErrorExitHandler", x.XSetIOErrorExitHandler);  // libX11 1.7 and later
  return all ? &x : nullptr;
}

}  // namespace

const SdlLibrary* sdl_library(std::string* why) {
  static const Loaded loaded = load_sdl();
  if (loaded.lib == nullptr && why != nullptr) *why = loaded.why;
  return loaded.lib;
}

const XlibFunctions* xlib_functions() {
  static const XlibFunctions* const x = load_xlib();
  return x;
}

}  // namespace zt
