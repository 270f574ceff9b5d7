// SPDX-License-Identifier: MIT
// Checks on the messages the question-library tool prints: they go to a terminal, so no
// character of the input may reach it as something that acts on the terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/utf8.h"

namespace zt::fuzz {

// The first character of a UTF-8 text that could act on a terminal or hide text there (C0 and
// C1 controls, DEL, line and paragraph separators, bidirectional and zero-width format
// characters, the byte order mark), or a byte that is not UTF-8; npos when there is none.
inline std::size_t unsafe_char(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Char u = decode_utf8(text, i);
    if (!u.valid()) return i;
    const char32_t cp = u.cp;
    const bool unsafe = cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0x200B && cp <= 0x200F) ||
                        (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
                        cp == 0xFEFF;
    if (unsafe) return i;
    i += u.size;
  }
  return std::string_view::npos;
}

// The longest message allowed: input is quoted in messages up to 60 characters, each shown in
// at most six bytes (\u202e; a byte that is not UTF-8 in four, \xff), so a message stays one
// readable line.
inline constexpr std::size_t kMaxMessageBytes = 1024;

// A message must begin with the file's name, be safe to print and be of readable length.
inline void check_message(const std::string& message, std::string_view name, const char* kind) {
  ZT_FUZZ_CHECK(message.size() <= kMaxMessageBytes, std::string(kind) + " of " +
                                                        std::to_string(message.size()) +
                                                        " bytes: " + show(message.substr(0, 300)));
  ZT_FUZZ_CHECK(message.compare(0, name.size(), name) == 0,
                std::string(kind) + " does not begin with the file's name: " + show(message));
  const std::size_t bad = unsafe_char(message);
  ZT_FUZZ_CHECK(bad == std::string_view::npos, std::string(kind) +
                                                   " carries an unsafe character at byte " +
                                                   std::to_string(bad) + ": " + show(message));
}

}  // namespace zt::fuzz
