// SPDX-License-Identifier: MIT
// A fresh directory under the system's temporary directory ($TMPDIR, else /tmp), removed with
// everything in it when it goes out of scope: the one place tests and benchmarks get a folder
// of their own.
#pragma once

#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace zt::testing {

class TempDir {
 public:
  // `prefix` starts the folder's name, so that a folder left by a killed run says whose it is.
  explicit TempDir(std::string_view prefix = "zt-test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary directory like " + pattern);
    }
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the folder.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace zt::testing
