// Careful file handling for the question-library tool.
#include "tools/lib_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace zt::tools {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

Failure io_failure(int status, const std::string& path, const std::string& what, int err) {
  return Failure{status, path + ": " + what + " (" + errno_text(err) + ")"};
}

// Reads everything from `fd` into `out`; false with errno set on a read error.
bool read_all(int fd, std::string& out, std::uint64_t limit) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      errno = EFBIG;
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool flock_now(int fd, int op) {
  while (::flock(fd, op | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens a regular file; a FIFO or device of that name is refused before it can block.
int open_regular(const std::string& path, int flags, std::string& why) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    why = errno_text(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file";
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

void sync_directory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

HeldFile HeldFile::open(const std::string& path, Mode mode) {
  std::string why;
  const int fd = open_regular(path, mode == Mode::Write ? O_RDWR : O_RDONLY, why);
  if (fd < 0) {
    throw Failure{kExitNoInput, path + ": cannot open it for " +
                                    (mode == Mode::Write ? "reading and writing" : "reading") +
                                    " (" + why + ")"};
  }
  HeldFile f(fd, path, mode);
  if (!flock_now(fd, mode == Mode::Write ? LOCK_EX : LOCK_SH)) {
    if (errno == EWOULDBLOCK) {
      throw Failure{kExitNoInput,
                    path + ": the file is in use by another program (is a game running on it?)"};
    }
    throw io_failure(kExitNoInput, path, "cannot lock it", errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw io_failure(kExitIo, path, "cannot read its size", errno);
  f.size_ = static_cast<std::uint64_t>(st.st_size);
  const std::string first = f.read_at(0, 1);
  if (!first.empty()) f.first_ = static_cast<std::uint8_t>(first[0]);
  return f;
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      mode_(other.mode_),
      size_(other.size_),
      first_(other.first_) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    mode_ = other.mode_;
    size_ = other.size_;
    first_ = other.first_;
  }
  return *this;
}

HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string HeldFile::read_at(std::uint64_t offset, std::size_t n) const {
  std::string out(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw io_failure(kExitIo, path_, "cannot read it", errno);
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  out.resize(done);
  return out;
}

Result<dbf::Table> HeldFile::table(std::span<const dbf::Requirement> required) const {
  return dbf::Table::open(path_, required, dbf::Access::ReadOnly,
                          dbf::OpenOptions{.accept_locked = true, .held_fd = fd_});
}

void HeldFile::write_at(std::uint64_t offset, std::string_view bytes) {
  if (mode_ != Mode::Write) throw Failure{kExitIo, path_ + ": the file was opened for reading only"};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw io_failure(kExitIo, path_, "writing failed", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (offset == 0 && !bytes.empty()) first_ = static_cast<std::uint8_t>(bytes[0]);
}

void HeldFile::sync() {
  if (::fsync(fd_) != 0) throw io_failure(kExitIo, path_, "flushing to the device failed", errno);
}

std::string header_date_today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::string date(3, '\0');
  date[0] = static_cast<char>(std::clamp(tm.tm_year, 0, 255));
  date[1] = static_cast<char>(tm.tm_mon + 1);
  date[2] = static_cast<char>(tm.tm_mday);
  return date;
}

NewFile::NewFile(const std::string& target, bool replace) : target_(target), replace_(replace) {
  if (target.empty()) throw Failure{kExitUsage, "the output file name is empty"};
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    if (!replace) {
      throw Failure{kExitCantCreate, target + ": the file exists already (--force replaces it)"};
    }
    if (S_ISLNK(st.st_mode) || !S_ISREG(st.st_mode)) {
      throw Failure{kExitCantCreate, target + ": it is not a regular file; only a regular file is replaced"};
    }
    std::string why;
    target_fd_ = open_regular(target, O_RDONLY, why);
    if (target_fd_ < 0) throw Failure{kExitCantCreate, target + ": cannot open it (" + why + ")"};
    // Another program that holds the file (a game running on it) keeps it.
    if (!flock_now(target_fd_, LOCK_EX)) {
      const int err = errno;
      ::close(target_fd_);
      target_fd_ = -1;
      if (err == EWOULDBLOCK) {
        throw Failure{kExitCantCreate, target + ": the file is in use by another program"};
      }
      throw io_failure(kExitCantCreate, target, "cannot lock it", err);
    }
  } else if (errno != ENOENT) {
    throw io_failure(kExitCantCreate, target, "cannot look at it", errno);
  }

  std::string tmpl = directory_of(target) + "/." + base_of(target) + ".new-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    const int err = errno;
    if (target_fd_ >= 0) ::close(target_fd_);
    throw io_failure(kExitCantCreate, target, "cannot create a file in its directory", err);
  }
  dir_ = tmpl;
  temp_ = dir_ + "/" + base_of(target);
}

void NewFile::append(std::string_view bytes) {
  if (append_fd_ < 0) {
    append_fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (append_fd_ < 0) throw io_failure(kExitCantCreate, target_, "cannot create the new file", errno);
  }
  if (!write_all(append_fd_, bytes)) throw io_failure(kExitIo, target_, "writing failed", errno);
}

NewFile::~NewFile() {
  if (append_fd_ >= 0) ::close(append_fd_);
  if (!committed_) {
    ::unlink(temp_.c_str());
    ::rmdir(dir_.c_str());
  }
  if (target_fd_ >= 0) ::close(target_fd_);
}

void NewFile::commit() {
  if (append_fd_ >= 0) {
    const int closing = std::exchange(append_fd_, -1);
    if (::fsync(closing) != 0) {
      const int err = errno;
      ::close(closing);
      throw io_failure(kExitIo, target_, "flushing the new file to the device failed", err);
    }
    if (::close(closing) != 0 && errno != EINTR) {
      throw io_failure(kExitIo, target_, "writing failed", errno);
    }
  }
  const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_failure(kExitIo, target_, "the new file has gone", errno);
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    throw io_failure(kExitIo, target_, "flushing the new file to the device failed", err);
  }
  ::close(fd);

  if (replace_) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      throw io_failure(kExitCantCreate, target_, "cannot move the new file into place", errno);
    }
  } else {
    // Never over a file that appeared meanwhile.
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) {
        throw Failure{kExitCantCreate, target_ + ": the file exists already (--force replaces it)"};
      }
      if (errno != EINVAL && errno != ENOSYS) {
        throw io_failure(kExitCantCreate, target_, "cannot move the new file into place", errno);
      }
      // A file system without that kind of rename: a hard link fails just as safely.
      if (::link(temp_.c_str(), target_.c_str()) != 0) {
        if (errno == EEXIST) {
          throw Failure{kExitCantCreate, target_ + ": the file exists already (--force replaces it)"};
        }
        throw io_failure(kExitCantCreate, target_, "cannot move the new file into place", errno);
      }
      ::unlink(temp_.c_str());
    }
  }
  committed_ = true;
  ::rmdir(dir_.c_str());
  sync_directory(directory_of(target_));
}

void refuse_same_file(const std::string& input, const std::string& output) {
  struct stat in {};
  struct stat out {};
  if (input == "-" || ::stat(input.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return;
  if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
    throw Failure{kExitCantCreate, output + ": the output would replace the input " + input};
  }
}

std::string read_input(const std::string& path, std::uint64_t limit) {
  std::string out;
  const std::string name = path == "-" ? "standard input" : path;
  auto too_large = [&] {
    return Failure{kExitData, name + ": the file is too large for a question list (more than " +
                                  std::to_string(limit >> 20) + " MB)"};
  };
  if (path == "-") {
    if (!read_all(STDIN_FILENO, out, limit)) {
      if (errno == EFBIG) throw too_large();
      throw io_failure(kExitIo, name, "reading failed", errno);
    }
    return out;
  }
  std::string why;
  const int fd = open_regular(path, O_RDONLY, why);
  if (fd < 0) throw Failure{kExitNoInput, path + ": cannot open it (" + why + ")"};
  // Room for the whole file at once: grown piece by piece, the text would be copied at each
  // doubling and take twice its size for a moment.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= limit) {
    out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  }
  const bool ok = read_all(fd, out, limit);
  const int err = errno;
  ::close(fd);
  if (!ok && err == EFBIG) throw too_large();
  if (!ok) throw io_failure(kExitIo, path, "reading failed", err);
  return out;
}

}  // namespace zt::tools
