// SPDX-License-Identifier: MIT
// The blanks that pad a fixed-width field, taken off a text.
#pragma once

#include <string_view>

namespace zt {

// `text` without its trailing blanks.
constexpr std::string_view trim_right(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// `text` without its blanks on either side.
constexpr std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : trim_right(text.substr(first));
}

}  // namespace zt
