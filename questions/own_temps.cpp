// SPDX-License-Identifier: MIT
// The names of a program's own temporaries and the sweep of those that killed runs left.
#include "questions/own_temps.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zt {
namespace {

constexpr std::size_t kRandomPart = 6;  // mkstemp's XXXXXX

bool alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A decimal number taking the whole of `digits`.
template <typename N>
std::optional<N> number(std::string_view digits) {
  N n{};
  if (digits.empty() || digits.size() > 20) return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Reads a small file whole; empty when it cannot be read.
std::string small_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  std::string text;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Removes the files of a temporary folder (held open as `fd`), without going into folders.
void empty_folder(int fd) {
  const int walk = ::dup(fd);
  if (walk < 0) return;
  DIR* d = ::fdopendir(walk);
  if (d == nullptr) {
    ::close(walk);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      ::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(d);
}

// Removes one stale temporary `name` of the folder `dir_fd`, when it is this user's, still the
// same file and held by no process. True when it is gone.
bool remove_stale(int dir_fd, const char* name) {
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat st {};
  struct stat now {};
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
      (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
      now.st_ino == st.st_ino) {
    if (S_ISDIR(st.st_mode)) {
      empty_folder(fd);
      removed = ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0;
    } else {
      removed = ::unlinkat(dir_fd, name, 0) == 0;
    }
  }
  ::close(fd);
  return removed;
}

}  // namespace

unsigned long long process_start_time(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const std::string stat = small_file(path);
  // The name in parentheses may hold blanks and parentheses: the fields follow the last ')'.
  // The start time is the 22nd field, the 20th after the name.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::size_t at = close + 1;
  for (int field = 0; field < 20; ++field) {
    at = stat.find(' ', at);
    if (at == std::string::npos) return 0;
    ++at;
  }
  const std::size_t end = stat.find(' ', at);
  return number<unsigned long long>(std::string_view(stat).substr(at, end - at)).value_or(0);
}

std::string own_temp_template(const std::string& dir, std::string_view base, std::string_view tag) {
  static const unsigned long long start = process_start_time(::getpid());
  return dir + "/." + std::string(base) + "." + std::string(tag) + "-" +
         std::to_string(::getpid()) + "-" + std::to_string(start) + "-" +
         std::string(kRandomPart, 'X');
}

std::optional<OwnTempName> parse_own_temp(std::string_view name, const std::string& tag) {
  // From the end: the random part, the start time, the process id, then ".TAG-" and the base.
  if (name.size() < 2 || name[0] != '.' || name.size() < kRandomPart + 1) return std::nullopt;
  const std::string_view random = name.substr(name.size() - kRandomPart);
  if (!std::all_of(random.begin(), random.end(), alnum)) return std::nullopt;
  std::string_view rest = name.substr(0, name.size() - kRandomPart);
  if (rest.empty() || rest.back() != '-') return std::nullopt;
  rest.remove_suffix(1);
  const std::size_t start_dash = rest.rfind('-');
  if (start_dash == std::string_view::npos) return std::nullopt;
  const auto start = number<unsigned long long>(rest.substr(start_dash + 1));
  rest = rest.substr(0, start_dash);
  const std::size_t pid_dash = rest.rfind('-');
  if (pid_dash == std::string_view::npos) return std::nullopt;
  const auto pid = number<pid_t>(rest.substr(pid_dash + 1));
  rest = rest.substr(0, pid_dash);
  const std::string lead = "." + std::string(tag);
  if (!start || !pid || *pid <= 0 || rest.size() <= lead.size() + 1 ||
      rest.substr(rest.size() - lead.size()) != lead) {
    return std::nullopt;
  }
  return OwnTempName{std::string(rest.substr(1, rest.size() - lead.size() - 1)), *pid, *start};
}

bool maker_gone(const OwnTempName& name) {
  const pid_t pid = name.pid;
  const unsigned long long start = name.start;
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // A process has that id: the maker, unless it started at another time.
  if (start == 0) return false;
  const unsigned long long now = process_start_time(pid);
  return now != 0 && now != start;
}

std::vector<std::string> sweep_own_temps(const std::string& dir, std::string_view tag,
                                         std::optional<std::string_view> base) {
  std::vector<std::string> removed;
  const std::string tag_text(tag);
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return removed;
  const int walk = ::dup(dir_fd);
  DIR* d = walk < 0 ? nullptr : ::fdopendir(walk);
  if (d == nullptr) {
    if (walk >= 0) ::close(walk);
    ::close(dir_fd);
    return removed;
  }
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d)) {
    const std::optional<OwnTempName> n = parse_own_temp(e->d_name, tag_text);
    if (!n || (base && n->base != *base) || !maker_gone(*n)) continue;
    stale.emplace_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : stale) {
    if (!remove_stale(dir_fd, name.c_str())) continue;
    std::string path = dir == "." ? std::string() : dir + "/";
    path += name;
    removed.push_back(std::move(path));
  }
  ::close(dir_fd);
  return removed;
}

}  // namespace zt
