// SPDX-License-Identifier: MIT
// The snow switch: records whether the screen may show snow or suppression is asked for.
#pragma once

#include <optional>

#include "console/console.h"

namespace zt {

// With an argument, allows snow (true) or asks for its suppression (false) in the console's
// snow setting (0 or 1). Returns whether snow was allowed before the call. Screen output does
// not depend on the setting.
bool SNOW(Console& console, std::optional<bool> allow = std::nullopt);

}  // namespace zt
