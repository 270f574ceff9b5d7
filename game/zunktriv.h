// SPDX-License-Identifier: MIT
// The game driver: start-up, the category panel, the playing screen, the runs of question
// rounds with the score report between them, and the shut-down.
#pragma once

#include <string_view>

#include "display/copyright.h"
#include "game/session.h"

namespace zt {

// The authorship text at the end of the version line on the title panel.
inline constexpr std::string_view kAuthorship = "1990 Dale Pemberton";

// Exit statuses of a game.
inline constexpr int kExitPlayed = 0;      // the player quit, or left the first round with Esc
inline constexpr int kExitNoTerminal = 1;  // the terminal did not answer: the notice was shown

// The version line: "v1.00 ", the copyright text and the authorship text, centred in 39
// columns (and cut to 39 when longer).
std::string version_line(std::string_view copyright);

// Plays one game on the session's console and question file. Returns the program's exit
// status: kExitPlayed after the normal shut-down, kExitNoTerminal after the notice for a
// terminal that does not answer the probe (the question file is not touched), and 128 plus
// the signal number when a termination request (SIGINT, SIGTERM, SIGHUP) arrived, after the
// same shut-down. QuitProgram from the alert box passes through after the same shut-down, whose
// steps on the question file then show no alert of their own.
int ZUNKTRIV(Session& s, CopyrightState& copyright);

}  // namespace zt
