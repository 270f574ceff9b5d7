// SPDX-License-Identifier: MIT
// Byte-level access to a file: open for reading and writing, seek from the start, read, write,
// close. Used for the question file's lock byte, while no table has the file open (by its name
// before the game opens the table, through the table's own file after the table is closed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "text/result.h"

namespace zt {

class ByteFile {
 public:
  // Opens an existing regular file for reading and writing; the error names the file and why.
  static Result<ByteFile> open(const std::string& path);
  // Takes over `fd`, an open descriptor of a regular file known as `path` (a table's descriptor
  // duplicated, say), to close it when done.
  static ByteFile adopt(int fd, std::string path) { return ByteFile(fd, std::move(path)); }

  ByteFile(ByteFile&& other) noexcept;
  ByteFile& operator=(ByteFile&& other) noexcept;
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  ~ByteFile();

  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // Takes an exclusive lock without waiting: false when another open file holds one (a table
  // engine that has the file open, in this program or another).
  bool try_lock();

  // The file's size now.
  Result<std::uint64_t> size() const;
  // Moves the position to `offset` bytes from the start.
  Status seek(std::uint64_t offset);
  // Reads up to `size` bytes at the position; fewer only at the end of the file.
  Result<std::size_t> read(char* data, std::size_t size);
  // Writes all of `bytes` at the position.
  Status write(std::string_view bytes);
  // Flushes what was written to the device.
  Status sync();
  // Writes all of `bytes` at `offset`; the position stays where it was.
  Status write_at(std::uint64_t offset, std::string_view bytes);
  // Returns once `bytes`, just written at `offset`, are on the device, its write cache
  // included, without waiting for anything else written to the file: other writers' pages
  // still waiting to be written back stay so (sync() would write all of them first, seconds
  // for a large file just written). Where the system cannot make one write durable alone, the
  // whole file is flushed.
  Status sync_written(std::uint64_t offset, std::string_view bytes);
  // Closes the file (and releases its lock); closed afterwards even on an error.
  Status close();

 private:
  ByteFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  Error fail(std::string_view what, int err) const;

  int fd_ = -1;
  std::string path_;
};

}  // namespace zt
