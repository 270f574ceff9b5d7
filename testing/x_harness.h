// SPDX-License-Identifier: MIT
// End-to-end tests of the VGA window: a virtual X server (Xvfb) of the test's own, a program
// started on it without a terminal, its window found, captured, resized and closed through Xlib
// as a window manager would, keys typed with xdotool, and images written as PNG files. Every
// wait polls for a condition with a timeout.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace zt::e2e::x {

using Millis = std::chrono::milliseconds;
inline constexpr Millis kWait{15000};

// Polls `condition` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition, Millis timeout = kWait);

// An image, 0xRRGGBB a pixel, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
  bool operator==(const Image&) const = default;
};
// The block of `image` at (x, y), w x h (which must lie inside it).
Image crop(const Image& image, int x, int y, int w, int h);
// Writes `image` as a PNG file (uncompressed); false when it could not be written.
bool write_png(const std::string& path, const Image& image);
// How many pixels differ, and the first that does, for a failure message.
std::string difference(const Image& got, const Image& want);

// A virtual X server of its own: a free display number, a screen of `width` x `height` at 24
// bits, no window manager, no network listener.
class Xvfb {
 public:
  // Whether the Xvfb program is installed (the setup script installs it).
  static bool installed();
  Xvfb(int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }
  // Ends the server at once (SIGKILL), as a crash or a killed session would.
  void kill_server();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A program started on the display with no terminal: stdin /dev/null, a session of its own,
// its standard error kept in a file.
class Program {
 public:
  Program(const std::vector<std::string>& argv, const std::string& working_dir,
          const std::map<std::string, std::string>& env);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the end; the exit status (or 128 + signal), none on timeout.
  std::optional<int> wait_for_exit(Millis timeout = kWait);
  // What the program wrote to standard error.
  std::string error_output() const;
  // Its peak resident memory in kB, once it has ended.
  std::optional<long> peak_kb() const { return peak_kb_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::optional<long> peak_kb_;
  std::string stderr_path_;
};

// A client connection to the display, doing what a window manager and a screenshot tool would.
class Connection {
 public:
  explicit Connection(const std::string& display);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool ok() const { return display_ != nullptr; }

  // The mapped top-level window of process `pid` (its _NET_WM_PID), 0 when there is none; a
  // window manager's frame around it is looked into.
  unsigned long window_of(pid_t pid);
  // Whether a window manager runs (it names its check window on the root window).
  bool has_window_manager();
  // Whether the window manager has published its list of clients (the end of its start-up).
  bool window_manager_started();
  // Whether a window manager takes a window mapped now (reparents it into its frame).
  bool manages_windows();
  // Destroys the window, as another client may.
  void destroy(unsigned long window);
  // The window's size, none when it is gone.
  std::optional<std::pair<int, int>> size(unsigned long window);
  // The window's content as the screen shows it, or the block at (x, y), w x h, of it.
  std::optional<Image> capture(unsigned long window);
  std::optional<Image> capture(unsigned long window, int x, int y, int w, int h);
  // Presses and releases a key (an X key name: "Down", "space") through the XTest extension,
  // into the focused window, and returns once the server has it.
  bool press(const char* key_name);
  // Asks the window to close (WM_DELETE_WINDOW), as the title bar's close button does.
  void close(unsigned long window);
  // Moves the window to the screen's top-left corner with a new size.
  void resize(unsigned long window, int width, int height);

 private:
  _XDisplay* display_ = nullptr;
};

// Types keys into the focused window with xdotool (X key names: "x", "space", "Escape").
bool xdotool_keys(const std::string& display, const std::vector<std::string>& keys);
// Types text (UTF-8) into the focused window with xdotool, as a keyboard layout that has its
// characters would.
bool xdotool_type(const std::string& display, const std::string& text);
// Kills the client that made `window` with xkill, as a player clicking it with xkill does.
bool xkill(const std::string& display, unsigned long window);

// A window manager (openbox) on the display, ready once constructed when installed.
class WindowManager {
 public:
  static bool installed();
  explicit WindowManager(const std::string& display);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;
  bool running() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace zt::e2e::x
