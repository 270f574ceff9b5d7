// SPDX-License-Identifier: MIT
// The keys of typed characters.
#include "console/keys.h"

#include "text/cp437.h"

namespace zt::key {

std::optional<int> from_typed_char(char32_t cp) {
  const std::optional<uint8_t> code = unicode_to_cp437(cp);
  if (!code || *code < 0x20 || *code == 0x7F) return std::nullopt;
  return *code;
}

}  // namespace zt::key
