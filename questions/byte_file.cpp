// SPDX-License-Identifier: MIT
// Byte-level file access.
#include "questions/byte_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zt {

Result<ByteFile> ByteFile::open(const std::string& path) {
  // Non-blocking while opening, so that a pipe or device of that name cannot hang the program.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return Error{path + ": cannot open it for reading and writing (" + std::strerror(errno) + ")"};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error{path + ": not a regular file"};
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return ByteFile(fd, path);
}

ByteFile::ByteFile(ByteFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

ByteFile& ByteFile::operator=(ByteFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

ByteFile::~ByteFile() {
  (void)close();
}

Error ByteFile::fail(std::string_view what, int err) const {
  return Error{path_ + ": " + std::string(what) + " (" + std::strerror(err) + ")"};
}

bool ByteFile::try_lock() {
  if (fd_ < 0) return false;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

Result<std::uint64_t> ByteFile::size() const {
  if (fd_ < 0) return Error{path_ + ": the file is closed"};
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return fail("cannot read its size", errno);
  return static_cast<std::uint64_t>(st.st_size);
}

Status ByteFile::seek(std::uint64_t offset) {
  if (fd_ < 0) return Error{path_ + ": the file is closed"};
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return fail("seeking failed", errno);
  return {};
}

Result<std::size_t> ByteFile::read(char* data, std::size_t size) {
  if (fd_ < 0) return Error{path_ + ": the file is closed"};
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("reading failed", errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

Status ByteFile::write(std::string_view bytes) {
  if (fd_ < 0) return Error{path_ + ": the file is closed"};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("writing failed", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status ByteFile::write_at(std::uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) return Error{path_ + ": the file is closed"};
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("writing failed", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status ByteFile::sync_written(std::uint64_t offset, std::string_view bytes) {
  if (fd_ < 0) return Error{path_ + ": the file is closed"};
    // Emscripten's headers name the flag (Debian 13's do) but its libc has no pwritev2.
#if defined(RWF_DSYNC) && !defined(__EMSCRIPTEN__)
  // The same bytes written again with RWF_DSYNC, which makes that one write durable as O_DSYNC
  // would (its pages, the metadata needed to read them back, and a flush of the device's cache)
  // and nothing else of the file. No other call flushes a range with the device's cache:
  // sync_file_range leaves the metadata and the cache out, fdatasync takes the whole file.
  for (std::size_t done = 0; done < bytes.size();) {
    iovec piece{const_cast<char*>(bytes.data() + done), bytes.size() - done};
    const ssize_t n = ::pwritev2(fd_, &piece, 1, static_cast<off_t>(offset + done), RWF_DSYNC);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An older kernel, or a file system without the flag: the whole file is flushed below.
      if (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) break;
      return fail("flushing to the device failed", errno);
    }
    done += static_cast<std::size_t>(n);
    if (done == bytes.size()) return {};
  }
#else
  (void)offset;
  (void)bytes;
#endif
  // Where one write cannot be made durable alone (the browser's C library has no such flag).
  return sync();
}

Status ByteFile::sync() {
  if (fd_ < 0) return Error{path_ + ": the file is closed"};
  if (::fsync(fd_) != 0) return fail("flushing to the device failed", errno);
  return {};
}

Status ByteFile::close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return fail("closing failed", errno);
  return {};
}

}  // namespace zt
