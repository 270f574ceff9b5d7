// SPDX-License-Identifier: MIT
// Where the game finds its question file.
#include "app/question_lookup.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "questions/own_temps.h"
#include "questions/question_schema.h"
#include "text/visible.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

// The demo set relative to the installed program, and in a build tree relative to the program
// built there, with the file that tells a build tree (CMake's cache beside its output folders).
constexpr std::string_view kDemoFromGame = ZT_DEMO_FROM_GAME;
constexpr std::string_view kBuildDemoFromGame = ZT_BUILD_DEMO_FROM_GAME;
constexpr std::string_view kBuildMarkFromGame = ZT_BUILD_MARK_FROM_GAME;

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool is_absolute(const std::optional<std::string>& path) {
  return path && !path->empty() && (*path)[0] == '/';
}

// Anything at all by that name, a dangling symbolic link included.
bool something_at(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool regular_file_at(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string real_path(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// The program's path from argv[0]: as given when it names a path, else the first executable of
// that name on PATH.
std::string executable_from_argv0(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return {};
  const std::string name = argv0;
  if (name.find('/') != std::string::npos) return real_path(name);
  const std::optional<std::string> path = env_value("PATH");
  if (!path) return {};
  std::string_view dirs = *path;
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return real_path(candidate);
  }
  return {};
}

std::string errno_text(int err) {
  return std::strerror(err);
}

// Makes the missing folders of `dir`, each for its owner alone.
Status make_folders(const std::string& dir) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return Error{part + ": cannot make the folder (" + errno_text(errno) + ")"};
    }
  }
  return {};
}

// Copies the bytes of descriptor `in` (the file `from`) to `out` (the file `to`) and flushes
// them to the device.
Status copy_bytes(int in, const std::string& from, int out, const std::string& to) {
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{from + ": cannot read it (" + errno_text(errno) + ")"};
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Error{to + ": cannot write it (" + errno_text(errno) + ")"};
      done += w;
    }
  }
  if (::fsync(out) != 0) return Error{to + ": cannot write it (" + errno_text(errno) + ")"};
  return {};
}

// Moves `tmp` to `to` unless something has that name already (`made` false then).
Status rename_no_replace(const std::string& tmp, const std::string& to, bool& made) {
  made = false;
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    made = true;
    return {};
  }
  if (errno == EEXIST) return {};
  if (errno != EINVAL && errno != ENOSYS) {
    return Error{to + ": cannot put the copy in place (" + errno_text(errno) + ")"};
  }
  // A file system that cannot rename without replacing: a hard link refuses a name in use too.
  if (::link(tmp.c_str(), to.c_str()) == 0) {
    made = true;
    return {};
  }
  if (errno == EEXIST) return {};
  return Error{to + ": cannot put the copy in place (" + errno_text(errno) + ")"};
}

void sync_folder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The demo set to make the player's copy from: the first of demo_places that is a file.
std::optional<std::string> find_demo(const LookupEnv& env) {
  for (const std::string& place : demo_places(env.executable)) {
    if (regular_file_at(place)) return place;
  }
  return std::nullopt;
}

std::string working_dir_line(const LookupEnv& env) {
  std::string line = "- " + std::string(kQuestionFileName) + " in this folder";
  if (!env.working_dir.empty()) line += ", " + env.working_dir;
  return line + "\n";
}

std::string demo_line(const LookupEnv& env) {
  const std::vector<std::string> places = demo_places(env.executable);
  if (places.empty()) return "- the demo set beside the game: where the game is cannot be told\n";
  std::string line = "- the demo set beside the game, to copy from: " + places.front();
  for (std::size_t i = 1; i < places.size(); ++i) line += " or " + places[i];
  return line + "\n";
}

// The alert's text when there is nothing to play; `copy_line` tells about the player's copy.
std::string advice_text(const LookupEnv& env, const std::string& copy_line) {
  return "No question file to play. The game looked for:\n" + working_dir_line(env) + copy_line +
         demo_line(env) + "Put a question file named " + std::string(kQuestionFileName) +
         " in this folder and choose Retry, or start the game as: zunktriv FILE. "
         "zunktriv-lib import makes a question file from CSV; installing the game again "
         "brings back its demo set.";
}

Lookup played(std::string file, bool made = false) {
  Lookup got;
  got.file = std::move(file);
  got.made_copy = made;
  return got;
}

Lookup advised(std::string file, std::string advice) {
  Lookup got;
  got.file = std::move(file);
  got.advice = std::move(advice);
  return got;
}

// The advice's line on a name that reached the demo set, which is not played.
std::string demo_set_line(const std::string& name) {
  return name.empty() ? std::string()
                      : "- " + name + ": the demo set itself, which the game never writes\n";
}

// Makes the player's copy `target` from the demo set, or says why it cannot be played.
Lookup make_player_copy(const LookupEnv& env, const std::string& target,
                        const std::string& demo_name) {
  const std::optional<std::string> demo = find_demo(env);
  if (!demo) {
    return advised(demo_name.empty() ? std::string(kQuestionFileName) : target,
                   advice_text(env, demo_set_line(demo_name) + "- your own copy, " + target +
                                        " (not made yet)\n"));
  }
  bool made = false;
  const Status st = copy_into_place(*demo, target, made);
  if (!st) {
    return advised(demo_name.empty() ? std::string(kQuestionFileName) : target,
                   advice_text(env, demo_set_line(demo_name) + "- your own copy, " + target +
                                        ", which could not be made: " + st.error() + "\n"));
  }
  return played(target, made);
}

// The player's copy, made when there is none; `demo_name` is the name that reached the demo
// set when the copy is played in its place. The copies that killed games left are removed first.
Lookup players_copy(const LookupEnv& env, const std::string& demo_name) {
  const Result<std::string> mine = player_file(env);
  if (!mine) {
    // No name of a file: with the demo set in the working folder, its own name would open it.
    return advised(
        demo_name.empty() ? std::string(kQuestionFileName) : std::string(),
        advice_text(env, demo_set_line(demo_name) + "- your own copy: there is none, since " +
                             mine.error() + "\n"));
  }
  const std::vector<std::string> removed =
      sweep_own_temps(folder_of(*mine), kGameTempTag, kQuestionFileName);
  Lookup got;
  if (!something_at(*mine)) {
    got = make_player_copy(env, *mine, demo_name);
  } else if (is_demo_set(*mine, env.executable)) {
    got = advised(std::string(),
                  advice_text(env, demo_set_line(demo_name) + "- your own copy, " + *mine +
                                       ", which is the demo set itself (a link to it): the game "
                                       "never writes that; remove the link, and the next game "
                                       "makes a copy\n"));
  } else {
    got = played(*mine);
  }
  if (got.advice.empty()) got.demo_set_name = demo_name;
  got.removed = removed;
  return got;
}

}  // namespace

LookupEnv process_lookup_env(const char* argv0) {
  LookupEnv env;
  env.xdg_data_home = env_value("XDG_DATA_HOME");
  env.home = env_value("HOME");
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  env.executable = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  if (env.executable.empty() || env.executable[0] != '/')
    env.executable = executable_from_argv0(argv0);
  if (::getcwd(buf, sizeof buf) != nullptr) env.working_dir = buf;
  return env;
}

Result<std::string> player_file(const LookupEnv& env) {
  std::string data_home;
  if (is_absolute(env.xdg_data_home)) {
    data_home = *env.xdg_data_home;
  } else if (is_absolute(env.home)) {
    data_home = *env.home + "/.local/share";
  } else {
    return Error{"neither XDG_DATA_HOME nor HOME is set to an absolute path"};
  }
  while (data_home.size() > 1 && data_home.back() == '/') data_home.pop_back();
  return data_home + "/zunktriv/" + kQuestionFileName;
}

std::vector<std::string> demo_places(const std::string& executable) {
  if (executable.empty()) return {};
  const fs::path dir = fs::path(executable).parent_path();
  std::vector<std::string> places = {(dir / kDemoFromGame).lexically_normal().string()};
  if (something_at((dir / kBuildMarkFromGame).lexically_normal().string())) {
    places.push_back((dir / kBuildDemoFromGame).lexically_normal().string());
  }
  return places;
}

Status copy_into_place(const std::string& from, const std::string& to, bool& made) {
  made = false;
  const std::string dir = folder_of(to);
  if (Status st = make_folders(dir); !st) return st;
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Error{from + ": cannot open it (" + errno_text(errno) + ")"};
  // A hidden temporary name in the same folder, so that an interrupted copy never looks like a
  // question file and the rename stays on one file system. The name tells a later game which
  // process made it, and the lock that a later game finds taken while this one copies.
  std::string tmp = own_temp_template(dir, fs::path(to).filename().string(), kGameTempTag);
  const int out = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Error{dir + ": cannot make a file there (" + errno_text(err) + ")"};
  }
  (void)::flock(out, LOCK_EX | LOCK_NB);
  Status st = copy_bytes(in, from, out, to);
  ::close(in);
  if (st && ::fchmod(out, 0644) != 0) st = Error{to + ": " + errno_text(errno)};
  if (::close(out) != 0 && st) st = Error{to + ": cannot write it (" + errno_text(errno) + ")"};
  if (st) st = rename_no_replace(tmp, to, made);
  // After a rename the temporary name is gone; after a link or a failure it is removed here.
  (void)::unlink(tmp.c_str());
  if (st) sync_folder(dir);
  return st;
}

bool is_demo_set(const std::string& path, std::string_view executable) {
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) return false;
  for (const std::string& place : demo_places(std::string(executable))) {
    struct stat demo {};
    if (::stat(place.c_str(), &demo) == 0 && demo.st_dev == file.st_dev &&
        demo.st_ino == file.st_ino) {
      return true;
    }
  }
  return false;
}

Lookup find_question_file(const std::optional<std::string>& argument, const LookupEnv& env) {
  std::optional<std::string> named = argument;
  if (!named && something_at(kQuestionFileName)) named = std::string(kQuestionFileName);
  if (named && !is_demo_set(*named, env.executable)) return played(*named);
  return players_copy(env, named.value_or(std::string()));
}

std::string after_game_lines(const Lookup& lookup) {
  std::string lines;
  for (const std::string& path : lookup.removed) {
    lines += "zunktriv: removed " + visible(path) +
             ", an unfinished copy of the demo set that a game left when it was killed\n";
  }
  if (!lookup.demo_set_name.empty()) {
    lines += "zunktriv: " + visible(lookup.demo_set_name) +
             " is the demo set, which the game never writes: your question file is " +
             visible(lookup.file) + "\n";
  } else if (lookup.made_copy) {
    lines += "zunktriv: your question file is " + visible(lookup.file) + "\n";
  }
  return lines;
}

std::string lookup_help(const LookupEnv& env) {
  const Result<std::string> mine = player_file(env);
  const std::vector<std::string> places = demo_places(env.executable);
  const std::optional<std::string> demo = find_demo(env);
  std::string text =
      "The game plays the first of these question files that exists:\n"
      "  1. FILE, when one is given;\n"
      "  2. " +
      std::string(kQuestionFileName) +
      " in the working directory;\n"
      "  3. your own copy, $XDG_DATA_HOME/zunktriv/" +
      kQuestionFileName + "\n     (by default ~/.local/share/zunktriv/), ";
  // A path goes on a line of its own, so that the lines around it keep within 80 columns.
  text +=
      mine ? "on this machine\n     " + *mine + ".\n" : "none here:\n     " + mine.error() + ".\n";
  text += "     The first game makes it from the demo set installed with the game";
  if (demo || !places.empty()) text += ",\n     " + (demo ? *demo : places.front());
  text += ".\nThe file remembers which questions were already asked.\n";
  return text;
}

}  // namespace zt
