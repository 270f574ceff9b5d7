// SPDX-License-Identifier: MIT
// Plain forms of typography: the characters that code page 437 lacks but that a text can do
// without, given the nearest form it has.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zt {

// The plain forms of typographic characters that code page 437 lacks: curly quotes and primes
// become straight quotes, dashes and the minus sign a hyphen, the ellipsis three dots, the
// multiplication sign an x, the acute accent an apostrophe, typographic blanks a blank; soft
// hyphens, zero-width characters, direction marks and the byte order mark disappear. Both
// importers of the question-library tool fold through this one table; zunktriv-lib(1) lists
// it.
struct PlainForm {
  char32_t cp;
  std::string_view plain;
};
std::span<const PlainForm> plain_forms();

// The plain form of `cp` if the table has one.
std::optional<std::string_view> plain_form(char32_t cp);

// Replaces the characters of plain_forms() by their plain forms; adds the number replaced to
// `*folded` when given. Bytes that are not UTF-8 are left for the conversion to report.
std::string plain_typography(std::string_view utf8, std::size_t* folded = nullptr);

}  // namespace zt
