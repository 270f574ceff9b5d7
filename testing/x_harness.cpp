// SPDX-License-Identifier: MIT
// The window tests' X side.
#include "testing/x_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "testing/harness.h"

namespace zt::e2e::x {
namespace {

using Clock = std::chrono::steady_clock;

// The exit status of a finished child: its code, or 128 + the signal that ended it.
int status_of(int raw) {
  // A child that calls _exit(127) reads as 127, one ended by SIGKILL (9) as 137, so both count as
  // failures to callers that compare with 0.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Polls without blocking until the child has ended. No value means it had not been collected in
// time; it can then be killed and reaped by a second call, as the destructors below do. `peak_kb`
// is written only when the child is collected.
std::optional<int> reap(pid_t pid, Millis timeout, std::optional<long>* peak_kb = nullptr) {
  std::optional<int> status;
  wait_until(
      [&] {
        int raw = 0;
        rusage usage{};
        if (::wait4(pid, &raw, WNOHANG, &usage) != pid) return false;
        status = status_of(raw);
        if (peak_kb != nullptr) *peak_kb = usage.ru_maxrss;
        return true;
      },
      timeout);
  return status;
}

// Runs a program of the X utilities on the display and waits for it; whether it succeeded.
bool run_tool(const std::string& display, const std::vector<std::string>& argv) {
  // Built before fork, so that the child only makes system calls on memory that is already laid
  // out.
  ExecArgs args(argv, {{"DISPLAY", display}});
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvpe(argv[0].c_str(), args.argv(), args.envp());
    ::_exit(127);
  }
  const auto status = reap(pid, kWait);
  return status && *status == 0;
}

// X errors (a window gone while it is looked at) are answers here, not failures.
int ignore_x_error(Display*, XErrorEvent*) {
  // Xlib's default handler would end the test process. The failing call still reports the error
  // through its own result (0 or null), which the queries below check.
  return 0;
}

// A server that a test ends is no failure of the test either: its connection is left dead,
// without the default handlers' exit.
int ignore_x_io_error(Display*) {
  return 0;
}
// Xlib calls this once the I/O error handler has returned, so replacing that handler alone would
// not prevent the exit.
void ignore_x_io_exit(Display*, void*) {}

// PNG pieces: CRC-32 of the chunks, Adler-32 of the zlib stream.
uint32_t crc32(const std::string& bytes) {
  // Entry n is the remainder of the single byte n after eight shifts with the reflected
  // polynomial. For n = 128, seven shifts leave 1 and the eighth gives 0xEDB88320 itself. The
  // table is built once, at the first call.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Highest byte first, as PNG and the zlib checksum want it: 0x00010203 becomes 00 01 02 03.
void put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  // The length written above counts the data alone, while the checksum covers type and data but
  // not the length. An empty chunk such as IEND thus still has a checksum, over its four type
  // bytes.
  const std::string body = type + data;
  out += body;
  put32(out, crc32(body));
}

// A zlib stream of stored (uncompressed) blocks.
std::string zlib_stored(const std::string& raw) {
  std::string out = "\x78\x01";
  std::size_t at = 0;
  // The loop runs at least once, so that empty input still gets a final block, which the format
  // needs.
  do {
    // A stored block's length field has 16 bits. 70000 bytes become one block of 65535 and a final
    // one of 4465.
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    // The lowest bit marks the last block; the zero bits above it say "stored".
    out += static_cast<char>(at + n == raw.size() ? 1 : 0);
    // The length goes low byte first, unlike put32, followed by its complement: 4465 (0x1171) is
    // written as 71 11 8E EE.
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  // The checksum runs over the raw bytes, without the block headers. For the bytes 1 and 2, `a`
  // goes 1, 2, 4 and `b` goes 0, 2, 6, which gives 0x00060004.
  uint32_t a = 1;
  uint32_t b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(out, (b << 16) | a);
  return out;
}

}  // namespace

// The condition is looked at before the clock, so it is tested at least once even with a zero
// timeout, and once more after the last sleep. A condition that blocks can overrun the timeout.
bool wait_until(const std::function<bool()>& condition, Millis timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(Millis(5));
  }
}

Image crop(const Image& image, int x, int y, int w, int h) {
  Image out{w, h, std::vector<uint32_t>(std::size_t(w) * h)};
  for (int j = 0; j < h; ++j) {
    // Pixels lie row by row: in a crop 10 wide, pixel (3, 2) is entry 23 and comes from (x + 3, y
    // + 2) of the source.
    for (int i = 0; i < w; ++i) out.pixels[std::size_t(j) * w + i] = image.at(x + i, y + j);
  }
  return out;
}

bool write_png(const std::string& path, const Image& image) {
  std::string raw;
  // Each row takes one filter byte and three bytes per pixel: an image of 80x25 needs 25 * 241 =
  // 6025 bytes.
  raw.reserve(std::size_t(image.height) * (1 + 3 * std::size_t(image.width)));
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = image.at(x, y);
      raw += static_cast<char>(p >> 16);
      raw += static_cast<char>((p >> 8) & 0xFF);
      raw += static_cast<char>(p & 0xFF);
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, static_cast<uint32_t>(image.width));
  put32(header, static_cast<uint32_t>(image.height));
  // The length is given because the string holds zero bytes; without it the header would end after
  // the second byte.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlib_stored(raw));
  chunk(png, "IEND", "");
  std::ofstream out(path, std::ios::binary);
  out << png;
  return static_cast<bool>(out);
}

std::string difference(const Image& got, const Image& want) {
  // Sizes must agree before pixels are compared, since the loops below read both images with the
  // bounds of `got`.
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  std::size_t count = 0;
  std::string first;
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      if (got.at(x, y) == want.at(x, y)) continue;
      if (count++ == 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "first at (%d, %d): %06X, want %06X", x, y, got.at(x, y),
                      want.at(x, y));
        first = buf;
      }
    }
  }
  // Equal images give "0 pixels differ", not an empty string.
  return std::to_string(count) + " pixels differ" + (count ? "; " + first : "");
}

// --- Xvfb ---

bool Xvfb::installed() {
  return std::system("command -v Xvfb >/dev/null 2>&1") == 0;
}

Xvfb::Xvfb(int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  // Depth 24 gives eight bits to each colour, which is what Connection::capture extracts.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // The server is told the pipe's write end by number; the descriptor stays open across exec
  // because pipe() sets no close-on-exec flag.
  const std::string fd = std::to_string(fds[1]);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(fds[0]);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The server writes its display number when it is ready for clients.
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  const auto end = Clock::now() + kWait;
  // Polls in steps of 100 ms, so that the deadline is noticed while the server is still silent.
  while (Clock::now() < end && ::poll(&p, 1, 100) >= 0) {
    char c = 0;
    if ((p.revents & POLLIN) == 0) continue;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  // "99" and a newline from the server become ":99". Without a number the display name is not set.
  if (!number.empty()) display_ = ":" + number;
}

void Xvfb::kill_server() {
  // kill() with -1, the value left by a failed fork or an earlier call, would signal every process
  // the user may reach.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  reap(pid_, Millis(5000));
  // The process is gone and its id may be used again, so the destructor must find nothing to
  // signal.
  pid_ = -1;
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!reap(pid_, Millis(5000))) {
      ::kill(pid_, SIGKILL);
      reap(pid_, Millis(5000));
    }
  }
}

// --- Program ---

Program::Program(const std::vector<std::string>& argv, const std::string& working_dir,
                 const std::map<std::string, std::string>& env)
    : stderr_path_(working_dir + "/stderr.txt") {
  // Under the leak checker, the system libraries' own leaks are left out (lsan.supp).
  std::map<std::string, std::string> with_suppressions = env;
  // A value here replaces the one ExecArgs would pass on, so the test's own options are copied in
  // front: "a=1" becomes "a=1:suppressions=" and the path. Options given by the caller are left as
  // they are.
  if (with_suppressions.count("LSAN_OPTIONS") == 0) {
    const char* lsan = std::getenv("LSAN_OPTIONS");
    std::string options = lsan != nullptr ? lsan : "";
    if (!options.empty()) options += ':';
    with_suppressions["LSAN_OPTIONS"] = options + "suppressions=" + ZT_LSAN_SUPPRESSIONS;
  }
  ExecArgs args(argv, with_suppressions);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();  // no controlling terminal
    // 126 tells a missing working directory from a failed exec, which gives 127.
    if (::chdir(working_dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    ::execve(args.argv()[0], args.argv(), args.envp());
    ::_exit(127);
  }
}

Program::~Program() {
  // running() also collects a child that has just ended, so the signal below goes only to a
  // process not yet reaped.
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait_for_exit(Millis(5000));
  }
}

bool Program::running() {
  // A child can be waited for only once. Whichever of running() and wait_for_exit() collects it
  // stores status and peak memory for both.
  if (status_ || pid_ <= 0) return false;
  int raw = 0;
  rusage usage{};
  if (::wait4(pid_, &raw, WNOHANG, &usage) == pid_) {
    status_ = status_of(raw);
    peak_kb_ = usage.ru_maxrss;
    return false;
  }
  return true;
}

std::optional<int> Program::wait_for_exit(Millis timeout) {
  // After a timeout `status_` stays empty and a later call waits again; once it is set, the stored
  // status is returned at once.
  if (!status_ && pid_ > 0) status_ = reap(pid_, timeout, &peak_kb_);
  return status_;
}

std::string Program::error_output() const {
  std::ifstream in(stderr_path_);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- Connection ---

Connection::Connection(const std::string& display) {
  XSetErrorHandler(ignore_x_error);
  XSetIOErrorHandler(ignore_x_io_error);
  display_ = XOpenDisplay(display.c_str());
  // This handler belongs to one connection, unlike the two process-wide ones above, so it can be
  // set only after the display is open.
  if (display_ != nullptr) XSetIOErrorExitHandler(display_, ignore_x_io_exit, nullptr);
}

Connection::~Connection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

namespace {

// A window looked for: the one whose _NET_WM_PID is `pid`, `depth` levels down at the most.
struct WindowWanted {
  pid_t pid;
  // 0 looks at the parent's direct children alone.
  int depth;
};

// The viewable window among `parent`'s children (and theirs, down to the depth wanted) that is
// the one wanted.
unsigned long find_window(Display* display, Window parent, const WindowWanted& wanted) {
  const auto [pid, depth] = wanted;
  const Atom net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(display, children[i], &attrs) == 0) continue;
    // Skips the whole subtree: nothing inside an unmapped window is viewable.
    if (attrs.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data != nullptr && items == 1 && format == 32) {
      // Xlib hands out items of format 32 as longs, even where a long has 64 bits, so the value
      // must not be read as a 32-bit integer.
      if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) found = children[i];
    }
    if (data != nullptr) XFree(data);
    if (found == 0 && depth > 0) found = find_window(display, children[i], {pid, depth - 1});
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

unsigned long Connection::window_of(pid_t pid) {
  // Depth 2 reaches the windows that a window manager has put inside its frames. The result is 0
  // when none matches.
  return find_window(display_, DefaultRootWindow(display_), {pid, 2});
}

bool Connection::has_window_manager() {
  // With True the atom is not created: None means that no client has ever named it on this server.
  // An atom outlives its client, so the property itself is checked too.
  const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool found =
      XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                         &type, &format, &items, &after, &data) == Success &&
      data != nullptr && items == 1;
  if (data != nullptr) XFree(data);
  return found;
}

bool Connection::window_manager_started() {
  const Atom list = XInternAtom(display_, "_NET_CLIENT_LIST", True);
  if (list == None) return false;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // An empty client list is a valid one, so the test is whether the property exists (it has a
  // type), not whether it holds items.
  const bool found =
      XGetWindowProperty(display_, DefaultRootWindow(display_), list, 0, 1, False, AnyPropertyType,
                         &type, &format, &items, &after, &data) == Success &&
      type != None;
  if (data != nullptr) XFree(data);
  return found;
}

// Maps a small window and waits for its parent to be something other than the root, the sign that
// a window manager has framed it. Twenty attempts of 500 ms make about ten seconds at the most.
bool Connection::manages_windows() {
  const Window root = DefaultRootWindow(display_);
  const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 10, 10, 0, 0, 0);
  const auto reparented = [&] {
    Window r = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, probe, &r, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    return parent != root;
  };
  bool managed = false;
  for (int attempt = 0; attempt < 20 && !managed; ++attempt) {
    XMapWindow(display_, probe);
    XFlush(display_);
    managed = wait_until(reparented, Millis(500));
    if (!managed) {
      // Mapping a window that is already mapped does nothing, so it is unmapped first to make the
      // next attempt a new request.
      XUnmapWindow(display_, probe);
      XSync(display_, False);
    }
  }
  XDestroyWindow(display_, probe);
  XSync(display_, False);
  return managed;
}

void Connection::destroy(unsigned long window) {
  XDestroyWindow(display_, window);
  XSync(display_, False);
}

std::optional<std::pair<int, int>> Connection::size(unsigned long window) {
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(display_, window, &attrs) == 0) return std::nullopt;
  return std::make_pair(attrs.width, attrs.height);
}

std::optional<Image> Connection::capture(unsigned long window) {
  const auto wh = size(window);
  if (!wh) return std::nullopt;
  return capture(window, 0, 0, wh->first, wh->second);
}

std::optional<Image> Connection::capture(unsigned long window, int x0, int y0, int w, int h) {
  // The server refuses an area that reaches outside the window or the screen; the error is ignored
  // and null comes back, as it does when the window has gone since size() was asked.
  XImage* xi = XGetImage(display_, window, x0, y0, static_cast<unsigned>(w),
                         static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (xi == nullptr) return std::nullopt;
  Image image{w, h, std::vector<uint32_t>(std::size_t(w) * h)};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned long p = XGetPixel(xi, x, y);
      // Shifts by the mask's trailing zero bits: mask 0xFF0000 gives 16, and pixel 0x123456 then
      // yields 0x12. The result is 0xRRGGBB whatever the server's channel order. The test for zero
      // keeps an empty mask from looping forever.
      const auto channel = [&](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
          mask >>= 1;
          ++shift;
        }
        return static_cast<uint32_t>((p >> shift) & 0xFF);
      };
      image.pixels[std::size_t(y) * image.width + x] =
          (channel(xi->red_mask) << 16) | (channel(xi->green_mask) << 8) | channel(xi->blue_mask);
    }
  }
  XDestroyImage(xi);
  return image;
}

bool Connection::press(const char* key_name) {
  const KeySym sym = XStringToKeysym(key_name);
  // Only the key is looked up, not the modifiers its symbol needs, so "a" and "A" press the same
  // key. 0 means that no key carries the symbol.
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
  if (code == 0) return false;
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
  return true;
}

// Asks the program to close the window, as a title bar's button does; the program decides what
// follows. destroy() and xkill() do not ask.
void Connection::close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(display_, window, False, NoEventMask, &event);
  XFlush(display_);
}

void Connection::resize(unsigned long window, int width, int height) {
  // To the screen's top-left corner, so that all of it stays on the screen and can be captured.
  XMoveResizeWindow(display_, window, 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height));
  // Only sends the request. The new size comes later, so a caller has to wait for size() to show
  // it.
  XFlush(display_);
}

bool xdotool_type(const std::string& display, const std::string& text) {
  return run_tool(display, {"xdotool", "type", "--delay", "20", text});
}

bool xkill(const std::string& display, unsigned long window) {
  return run_tool(display, {"xkill", "-id", std::to_string(window)});
}

bool WindowManager::installed() {
  return std::system("command -v openbox >/dev/null 2>&1") == 0;
}

WindowManager::WindowManager(const std::string& display) {
  // With a home that does not exist, no user's own openbox settings are picked up from there.
  ExecArgs args({"openbox"}, {{"DISPLAY", display}, {"HOME", "/nonexistent"}});
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvpe("openbox", args.argv(), args.envp());
    ::_exit(127);
  }
  // Ready once it names its check window, has published the list of its clients, and manages a
  // window mapped then: openbox sets the check first, and a window mapped early in its start-up
  // is sometimes never taken (mapped again, it is).
  Connection c(display);
  // The order matters: the queries need an open display, so ok() comes first, and the probe window
  // is mapped only after both properties have appeared.
  ready_ = c.ok() && wait_until([&] { return c.has_window_manager(); }) &&
           wait_until([&] { return c.window_manager_started(); }) && c.manages_windows();
}

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!reap(pid_, Millis(5000))) {
      ::kill(pid_, SIGKILL);
      reap(pid_, Millis(5000));
    }
  }
}

bool xdotool_keys(const std::string& display, const std::vector<std::string>& keys) {
  std::vector<std::string> argv = {"xdotool", "key", "--delay", "20"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  ExecArgs args(argv, {{"DISPLAY", display}});
  // Unlike run_tool, this leaves the tool's output connected, so its messages appear among the
  // test's own.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvpe("xdotool", args.argv(), args.envp());
    ::_exit(127);
  }
  const auto status = reap(pid, kWait);
  return status && *status == 0;
}

}  // namespace zt::e2e::x
