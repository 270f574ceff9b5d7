// The pure VGA text-mode pixels the window and the page share (frame -> pixels, the font).
#pragma once

#include "console/window/vga_text.h"
