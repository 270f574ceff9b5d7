// SPDX-License-Identifier: MIT
/* The window benchmark's baseline: a bare SDL window (720x540, or the size given) that waits in
   SDL_WaitEvent and fills itself with another colour at each key press, so that its waiting CPU
   and its key -> pixels latency are the floor that SDL and the X server set. With the argument
   "blink" it also inverts one cell (9x16, or the size given) every 114 ms, as a blinking VGA
   cursor needs, so that the cost of the smallest update at that rate is the floor of a wait
   with the cursor shown. Ends when the window closes.

     sdl_wait [blink [WIDTH HEIGHT CELL_WIDTH CELL_HEIGHT]] */
#include <SDL2/SDL.h>

static void fill(SDL_Window* window, int n) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == NULL) return;
  const Uint8 v = (n % 2) ? 0xFF : 0x00;
  SDL_FillRect(surface, NULL, SDL_MapRGB(surface->format, v, v, v));
  SDL_UpdateWindowSurface(window);
}

static int width = 720, height = 540, cell_w = 9, cell_h = 16;

static void invert_cell(SDL_Window* window, int n) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == NULL) return;
  const SDL_Rect cell = {width / 2, height / 2, cell_w, cell_h};
  const Uint8 v = (n % 2) ? 0xAA : 0x00;
  SDL_FillRect(surface, &cell, SDL_MapRGB(surface->format, v, v, v));
  SDL_UpdateWindowSurfaceRects(window, &cell, 1);
}

int main(int argc, char** argv) {
  const int blink = argc > 1 && SDL_strcmp(argv[1], "blink") == 0;
  if (blink && argc == 6) {
    width = SDL_atoi(argv[2]);
    height = SDL_atoi(argv[3]);
    cell_w = SDL_atoi(argv[4]);
    cell_h = SDL_atoi(argv[5]);
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); /* as the game on X11 */
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("sdl_wait", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width, height, 0);
  if (window == NULL) return 1;
  int n = 0;
  fill(window, n);
  SDL_Event event;
  int lit = 0;
  for (;;) {
    if (blink) {
      if (!SDL_WaitEventTimeout(&event, 114)) {
        invert_cell(window, ++lit);
        continue;
      }
    } else if (!SDL_WaitEvent(&event)) {
      break;
    }
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_KEYDOWN) fill(window, ++n);
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
      SDL_UpdateWindowSurface(window);
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
