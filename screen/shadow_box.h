// The game's panel primitive: a solid panel with a drop shadow of half and full blocks.
#pragma once

#include <optional>
#include <string_view>

#include "console/console.h"

namespace zt {

// Paints rows top..bottom x columns left..right as blanks in "/" + `background` (black on that
// background), optionally with the console's single- or double-line border (`border` "single"
// or "double" in any case; anything else draws none), then the shadow in `shadow_color`: a
// lower half block at (top, right+1), full blocks below it through row bottom, and upper half
// blocks on row bottom+1 from column left+1 through right+1. The shadow colour stays current
// and the output position ends at (bottom+1, right+2). Nothing of the covered region is saved.
void SHADOW_BOX(Console& console, int top, int left, int bottom, int right,
                std::string_view background, std::string_view shadow_color,
                std::optional<std::string_view> border = std::nullopt);

}  // namespace zt
