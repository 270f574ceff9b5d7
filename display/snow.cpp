// SPDX-License-Identifier: MIT
// The snow switch over the console's snow setting.
#include "display/snow.h"

namespace zt {

bool SNOW(Console& console, std::optional<bool> allow) {
  uint16_t& setting = console.snow_setting();
  const uint16_t before = setting;
  // The setting speaks of suppression, the argument and result of whether snow is allowed.
  if (allow) setting = *allow ? 0 : 1;
  return before != 1;
}

}  // namespace zt
