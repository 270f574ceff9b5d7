// SPDX-License-Identifier: MIT
// SDL 2 and, under it, Xlib, loaded at run time: only a program that opens the window maps
// them, so the terminal game starts without the sixty-odd libraries SDL brings, and runs on a
// system that has none of them.
#pragma once

#include <string>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

namespace zt {

// The SDL functions the window calls, found in the loaded library. Each member has the name and
// the type of the function it points to.
struct SdlLibrary {
#define ZT_SDL_FUNCTIONS(X)       \
  X(SDL_ConvertPixels)            \
  X(SDL_CreateWindow)             \
  X(SDL_DestroyWindow)            \
  X(SDL_EventState)               \
  X(SDL_FillRect)                 \
  X(SDL_GetCurrentVideoDriver)    \
  X(SDL_GetDisplayBounds)         \
  X(SDL_GetDisplayUsableBounds)   \
  X(SDL_GetError)                 \
  X(SDL_GetVersion)               \
  X(SDL_GetWindowDisplayIndex)    \
  X(SDL_GetWindowFlags)           \
  X(SDL_GetWindowPosition)        \
  X(SDL_GetWindowSize)            \
  X(SDL_GetWindowSurface)         \
  X(SDL_GetWindowWMInfo)          \
  X(SDL_HasEvents)                \
  X(SDL_InitSubSystem)            \
  X(SDL_LockSurface)              \
  X(SDL_MapRGB)                   \
  X(SDL_PollEvent)                \
  X(SDL_PumpEvents)               \
  X(SDL_PushEvent)                \
  X(SDL_Quit)                     \
  X(SDL_QuitSubSystem)            \
  X(SDL_RaiseWindow)              \
  X(SDL_RegisterEvents)           \
  X(SDL_SetHint)                  \
  X(SDL_SetHintWithPriority)      \
  X(SDL_SetWindowBordered)        \
  X(SDL_SetWindowFullscreen)      \
  X(SDL_SetWindowMinimumSize)     \
  X(SDL_SetWindowPosition)        \
  X(SDL_SetWindowSize)            \
  X(SDL_ShowCursor)               \
  X(SDL_ShowWindow)               \
  X(SDL_StartTextInput)           \
  X(SDL_UnlockSurface)            \
  X(SDL_UpdateWindowSurface)      \
  X(SDL_UpdateWindowSurfaceRects) \
  X(SDL_WaitEvent)                \
  X(SDL_WaitEventTimeout)
// A function name cannot be parenthesized here.
#define ZT_SDL_MEMBER(name) decltype(&::name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
  ZT_SDL_FUNCTIONS(ZT_SDL_MEMBER)
#undef ZT_SDL_MEMBER
};

// The Debian package that installs the SDL 2 library.
inline constexpr const char* kSdlPackage = "libsdl2-2.0-0";

// Loads SDL 2 and finds its functions, the first time it is called; the library stays loaded
// for the rest of the run. Null when it is not there or lacks a function, and then `why` (when
// given) says so, naming the package to install.
const SdlLibrary* sdl_library(std::string* why = nullptr);

// The Xlib functions the window calls to notice the display going away and a window manager's
// presence, from the copy of libX11 that SDL's X11 driver loaded. The exit handler's setter is
// null with a libX11 older than 1.7.
struct XlibFunctions {
  int (*(*XSetErrorHandler)(int (*)(Display*, XErrorEvent*)))(Display*, XErrorEvent*) = nullptr;
  int (*(*XSetIOErrorHandler)(int (*)(Display*)))(Display*) = nullptr;
  void (*XSetIOErrorExitHandler)(Display*, void (*)(Display*, void*), void*) = nullptr;
  Atom (*XInternAtom)(Display*, const char*, Bool) = nullptr;
  int (*XGetWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                            unsigned long*, unsigned long*, unsigned char**) = nullptr;
  int (*XFree)(void*) = nullptr;
  Window (*XDefaultRootWindow)(Display*) = nullptr;
};

// Xlib as SDL loaded it; null when SDL did not load it (another video driver).
const XlibFunctions* xlib_functions();

}  // namespace zt
