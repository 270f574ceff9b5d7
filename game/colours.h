// SPDX-License-Identifier: MIT
// The colour specs that several of the game's routines draw in, named once by their role. A
// colour that only one place uses stays written where it is drawn.
#pragma once

#include <string_view>

namespace zt {

// The question box: black on blue. Every round clears the box in it, and so do the reset of
// the question file and the progress line of a long pass.
inline constexpr std::string_view kBoxColour = "/b";
// The messages shown in the question box while the question file is opened or reset: blinking
// yellow on blue.
inline constexpr std::string_view kMessageColour = "gr+*/b";
// The shadows of the question box and of the instruction bar on the desktop: black on brown.
inline constexpr std::string_view kPanelShadowColour = "n/gr";

// The instruction bar: cleared in black on red, its words in bright white on red and the keys
// they name in yellow on red, by the key help, the feedback panels and the score report's key
// legend alike.
inline constexpr std::string_view kBarColour = "/r";
inline constexpr std::string_view kBarTextColour = "w+/r";
inline constexpr std::string_view kBarKeyColour = "gr+/r";

}  // namespace zt
