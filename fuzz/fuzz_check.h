// SPDX-License-Identifier: MIT
// What the fuzz targets share: a check that stops the run with a readable message (libFuzzer
// then keeps the input as a crash), and a reader that takes small choices from the input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zt::fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* condition,
                              const std::string& detail) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// A byte string shown with its control and non-ASCII bytes escaped, for failure messages.
inline std::string show(std::string_view bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      out += c;
    } else {
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out + "\"";
}

// Takes choices from a byte string, front to back; once it is used up every choice is 0.
class Choices {
 public:
  explicit Choices(std::string_view bytes) : bytes_(bytes) {}

  std::uint8_t byte() {
    return pos_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[pos_++]) : 0;
  }
  // A number from 0 to n - 1 (n > 0).
  std::size_t below(std::size_t n) {
    const std::size_t v =
        static_cast<std::size_t>(byte()) | (static_cast<std::size_t>(byte()) << 8);
    return v % n;
  }
  bool flag() { return (byte() & 1) != 0; }
  std::string_view rest() const { return bytes_.substr(std::min(pos_, bytes_.size())); }
  bool empty() const { return pos_ >= bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace zt::fuzz

// Checks a condition on every build (NDEBUG or not); `detail` is only built on failure.
#define ZT_FUZZ_CHECK(condition, detail)                                          \
  do {                                                                            \
    if (!(condition)) ::zt::fuzz::fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (false)
