// Which characters a player can type.
#include "console/typed_key.h"

#include "console/cp437.h"

namespace zt {

std::optional<int> typed_key(char32_t cp) {
  const std::optional<uint8_t> code = unicode_to_cp437(cp);
  if (!code || *code < 0x20 || *code == 0x7F) return std::nullopt;
  return *code;
}

}  // namespace zt
