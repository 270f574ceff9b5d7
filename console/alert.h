// SPDX-License-Identifier: MIT
// The alert box, the program's default error handler: a box centred on the screen with the
// error's description and a light-bar menu of the choices that apply. A component over the
// console.
#pragma once

#include "console/console.h"

namespace zt {

// Shows `err` in the alert box and returns the choice ("Retry" or "Default" when the error
// allows them). "Quit" throws QuitProgram (status 1, the description and the chain of calling
// routines). The screen, colours, cursor, output position and buffered updates of the caller
// come back exactly as they were when the box closes.
ErrorChoice alert_box(Console& console, const RuntimeError& err);

}  // namespace zt
