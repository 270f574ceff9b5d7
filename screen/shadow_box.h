// SPDX-License-Identifier: MIT
// The game's panel primitive: a solid panel with a drop shadow of half and full blocks.
#pragma once

#include <optional>
#include <string_view>

#include "console/console.h"

namespace zt {

// How a panel looks: its background, its shadow and its border.
struct PanelStyle {
  // The background part of a colour spec ("r", "/b"): the panel is black on it.
  std::string_view background;
  // A whole colour spec for the shadow glyphs ("n+", "n/gr"); its background fills the other
  // half of the half-block cells.
  std::string_view shadow_color;
  // "single" or "double" in any case draw the console's single- or double-line border; anything
  // else, or none, draws no border.
  std::optional<std::string_view> border = std::nullopt;
};

// Paints the panel's rows and columns as blanks in "/" + background (black on that background),
// with its border if any, then the shadow in the shadow colour: a lower half block at
// (top, right+1), full blocks below it through row bottom, and upper half blocks on row
// bottom+1 from column left+1 through right+1. The shadow colour stays current and the output
// position ends at (bottom+1, right+2). Nothing of the covered region is saved.
void SHADOW_BOX(Console& console, const CellRect& panel, const PanelStyle& style);

}  // namespace zt
