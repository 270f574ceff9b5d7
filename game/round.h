// SPDX-License-Identifier: MIT
// The question round (PLAY_ROUND). The rules it lays the screen out by are in game/layout.h.
#pragma once

#include "game/session.h"

namespace zt {

// How a round ended.
enum class RoundEnd {
  Answered,   // an answer was chosen and judged, and the player pressed Space (VALUE 32)
  Abandoned,  // Esc in the answer menu: the question was given back, VALUE is unchanged
};

// One question round: clears the question box, draws a question, shows its title, text and
// answers, runs the answer menu, judges the choice with a tone and a feedback panel, counts a
// right answer and waits for Space.
RoundEnd PLAY_ROUND(Session& s);

}  // namespace zt
