// SPDX-License-Identifier: MIT
// libasound, loaded at run time.
#include "console/sound/alsa_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace zt {
namespace {

// The soname of the ALSA library (package libasound2) and the symbol versions that the header's
// declarations stand for: the speaker was written against these, and a link against the library
// would take the same.
constexpr const char* kSoname = "libasound.so.2";
constexpr const char* kVersion = "ALSA_0.9";
constexpr const char* kCurrentVersion = "ALSA_0.9.0rc4";

// ALSA reports its errors through this handler; an empty one keeps them off the screen.
void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// A function of the library, by name and version; with no such version, whatever the plain
// name finds.
template <typename F>
bool find(void* handle, const char* name, const char* version, F& into) {
  void* p = ::dlvsym(handle, name, version);
  if (p == nullptr) p = ::dlsym(handle, name);
  into = reinterpret_cast<F>(p);
  return p != nullptr;
}

const AlsaLibrary* load() {
  // RTLD_LOCAL: its symbols stay out of the program's own lookups. The handle is never closed.
  void* handle = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static AlsaLibrary lib;
  bool all = true;
#define ZT_ALSA_FIND(name) all = find(handle, #name, kVersion, lib.name) && all;
#define ZT_ALSA_FIND_CURRENT(name) all = find(handle, #name, kCurrentVersion, lib.name) && all;
  ZT_ALSA_FUNCTIONS(ZT_ALSA_FIND)
  ZT_ALSA_CURRENT_FUNCTIONS(ZT_ALSA_FIND_CURRENT)
#undef ZT_ALSA_FIND
#undef ZT_ALSA_FIND_CURRENT
  if (!all) return nullptr;
  lib.snd_lib_error_set_handler(ignore_alsa_error);
  return &lib;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// True for a folder that holds anything.
bool holds_files(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      any = true;
      break;
    }
  }
  ::closedir(dir);
  return any;
}

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace

AlsaPlaces AlsaPlaces::of_system() {
  AlsaPlaces p;
  p.config_path = environment("ALSA_CONFIG_PATH");
  p.home = environment("HOME");
  p.xdg_config_home = environment("XDG_CONFIG_HOME");
  return p;
}

bool alsa_may_play(const AlsaPlaces& places) {
  if (places.config_path) return true;
  std::string root = places.root;
  if (root.empty() || root.back() != '/') root += '/';
  if (exists(root + "dev/snd") || exists(root + "etc/asound.conf")) return true;
  if (holds_files(root + "etc/alsa/conf.d") || holds_files(root + "usr/share/alsa/alsa.conf.d")) {
    return true;
  }
  if (places.home && exists(*places.home + "/.asoundrc")) return true;
  if (places.xdg_config_home) {
    if (exists(*places.xdg_config_home + "/alsa/asoundrc")) return true;
  } else if (places.home && exists(*places.home + "/.config/alsa/asoundrc")) {
    return true;
  }
  return false;
}

const AlsaLibrary* alsa_library() {
  static const AlsaLibrary* const lib = load();
  return lib;
}

}  // namespace zt
