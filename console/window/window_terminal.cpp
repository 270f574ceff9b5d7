// SPDX-License-Identifier: MIT
// The VGA window through SDL.
#include "console/window/window_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "console/signals.h"
#include "console/terminal/lifecycle.h"
#include "console/vga/key_table.h"
#include "console/window/sdl_library.h"
#include "console/window/window_keys.h"

namespace zt {
namespace {

// Room left on the desktop's usable area for the window's title bar and borders.
constexpr int kFrame = 64;

// Blocks every asynchronous signal in the calling thread until destroyed, so that the threads
// started meanwhile (SDL's, the watcher) never take one: the signals stay with the main
// thread, whose waits they cut short.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) sigdelset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

// Bounds the cache of the blink phases' scaled blocks (a screen full of blinking cells, say),
// in pixels: 2 M pixels, 8 MB.
constexpr std::size_t kMaxPhasePixels = std::size_t{2} << 20;

// Bounds the type-ahead buffer (a key held down for minutes, say).
constexpr std::size_t kMaxTypeAhead = 4096;

// Changed cells this many columns apart or closer are sent in one run: a rectangle costs more
// than the few cells between.
constexpr int kJoinGap = 2;

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The video drivers that show a window on a desktop, for the displays the environment names.
// SDL would otherwise fall back to drivers that show nothing (offscreen) or take over the
// console's screen (KMS/DRM). SDL_VIDEODRIVER, when set, still decides.
std::string desktop_drivers() {
  std::string drivers;
  if (named("DISPLAY")) drivers = "x11";
  if (named("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

// The display going away. Xlib reports it through process-wide handlers, whose defaults end
// the program at once (status 1, no shut-down); these make it a hang-up instead. They run
// inside the window's own calls on the main thread, whose wait then sees the request. Nothing
// may be pushed to SDL from here: SDL sends its wake-ups over a second connection of its own,
// whose loss would end the program through Xlib's default exit.
std::atomic<bool> g_display_lost{false};

void display_lost() {
  if (g_display_lost.exchange(true)) return;
  request_termination(SIGHUP);
}

int on_x_io_error(Display*) {
  display_lost();
  return 0;
}

void on_x_io_exit(Display*, void*) {
  // Returning lets Xlib carry on with the connection marked dead: every later call on it
  // returns at once, and the game's own shut-down runs.
  display_lost();
}

// A request about our window that fails (it was destroyed by another client) is the window
// gone; other failed requests change nothing the game relies on and are ignored, as the
// default handler would end the program.
unsigned long g_x_window = 0;
int on_x_error(Display*, XErrorEvent* e) {
  if (e != nullptr && g_x_window != 0 && e->resourceid == g_x_window &&
      (e->error_code == BadWindow || e->error_code == BadDrawable)) {
    display_lost();
  }
  return 0;
}

// Appends the runs of cells of one row that `wanted` picks, cells kJoinGap apart joined.
template <typename Wanted>
void row_runs(int row, const Wanted& wanted, std::vector<vga::CellRect>& runs) {
  int col = 0;
  while (col < kCols) {
    if (!wanted(row, col)) {
      ++col;
      continue;
    }
    int last = col;
    for (int c = col + 1; c < kCols && c <= last + kJoinGap + 1; ++c) {
      if (wanted(row, c)) last = c;
    }
    runs.push_back({row, col, row + 1, last + 1});
    col = last + 1;
  }
}

// The blocks of the cells `wanted` picks: each row's runs, a run joined to the block above it
// when that block ends on the row above with the same columns.
template <typename Wanted>
std::vector<vga::CellRect> blocks_of(const Wanted& wanted) {
  std::vector<vga::CellRect> blocks;
  std::vector<vga::CellRect> runs;
  std::vector<std::size_t> open;  // the blocks that end on the row above
  std::vector<std::size_t> next;
  for (int row = 0; row < kRows; ++row) {
    runs.clear();
    next.clear();
    row_runs(row, wanted, runs);
    for (const vga::CellRect& run : runs) {
      const auto above = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
        return blocks[i].left == run.left && blocks[i].right == run.right;
      });
      if (above != open.end()) {
        blocks[*above].bottom = row + 1;
        next.push_back(*above);
      } else {
        next.push_back(blocks.size());
        blocks.push_back(run);
      }
    }
    open.swap(next);
  }
  return blocks;
}

vga::CellRect cell_at(int row, int col) {
  return {row, col, row + 1, col + 1};
}

}  // namespace

std::vector<vga::CellRect> changed_blocks(const Screen& before, const Screen& after) {
  return blocks_of([&](int row, int col) { return !(before.at(row, col) == after.at(row, col)); });
}

std::vector<vga::CellRect> blinking_blocks(const Screen& screen) {
  return blocks_of([&](int row, int col) { return (screen.at(row, col).attr & 0x80) != 0; });
}

Result<std::unique_ptr<WindowTerminal>> WindowTerminal::open(const std::string& title,
                                                             const vga::Font& font,
                                                             WindowOptions options) {
  std::string why;
  const SdlLibrary* lib = sdl_library(&why);
  if (lib == nullptr) return Error{why};
  const SdlLibrary& sdl = *lib;
  // The program's own handlers see the termination signals; SDL's would turn them into a quit
  // event the game never asked for.
  sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A quiz waiting for a key may let the screen saver start; a compositor may stay on.
  sdl.SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl.SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  const std::string drivers = desktop_drivers();
  if (drivers.empty() && !named("SDL_VIDEODRIVER")) {
    return Error{"no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"};
  }
  sdl.SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
  SignalsBlocked blocked;
  if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return Error{std::string("no display to open the window on (") + sdl.SDL_GetError() + ")"};
  }
  // The picture is drawn on the CPU and sent as it is: on X11 straight into the window
  // (shared memory), not through an OpenGL texture, which costs a GL context (and, without a
  // GPU, a software rasterizer's dozens of threads) for no gain. Wayland has only the texture.
  if (std::string_view(sdl.SDL_GetCurrentVideoDriver()) == "x11") {
    sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  SDL_Rect usable{0, 0, 0, 0};
  if (sdl.SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 1024, 768};
  const vga::Rect size = vga::opening_size(usable.w - kFrame, usable.h - kFrame, options.aspect);
  SDL_Window* window =
      sdl.SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w,
                           size.h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    std::string error = std::string("cannot open the window (") + sdl.SDL_GetError() + ")";
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error{error};
  }
  // Shown once its size limits are set: setting them resizes a window that is on the screen.
  sdl.SDL_SetWindowMinimumSize(window, 160, 120);
  sdl.SDL_ShowWindow(window);
  if (sdl.SDL_GetWindowSurface(window) == nullptr) {
    std::string error = std::string("cannot draw in the window (") + sdl.SDL_GetError() + ")";
    sdl.SDL_DestroyWindow(window);
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error{error};
  }
  std::unique_ptr<WindowTerminal> terminal(new WindowTerminal(sdl, window, font, options));
  terminal->watch_display();
  terminal->start_watcher();
  return terminal;
}

WindowTerminal::WindowTerminal(const SdlLibrary& sdl, SDL_Window* window, const vga::Font& font,
                               WindowOptions options)
    : sdl_(sdl),
      window_(window),
      options_(options),
      standard_(font),
      font_(font),
      epoch_(MonoClock::now()) {
  sdl_.SDL_StartTextInput();
  wake_event_ = sdl_.SDL_RegisterEvents(1);
  screen_.fill(Cell{' ', 0x07});
  place();
}

WindowTerminal::~WindowTerminal() {
  if (watcher_.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_pipe_[1], &byte, 1);
    watcher_.join();
  }
  for (int fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
  }
  // With the display gone there is nothing to close: the connection is dead, the program ends.
  if (g_display_lost.load()) return;
  sdl_.SDL_DestroyWindow(window_);
  sdl_.SDL_QuitSubSystem(SDL_INIT_VIDEO);
  sdl_.SDL_Quit();
}

// On X11: the connection's loss and the window's destruction become a hang-up (see
// display_lost), instead of Xlib's default handlers ending the program.
void WindowTerminal::watch_display() {
  SDL_SysWMinfo info{};
  sdl_.SDL_GetVersion(&info.version);
  if (sdl_.SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  const XlibFunctions* x = xlib_functions();
  if (x == nullptr) return;
  x_display_ = info.info.x11.display;
  x_window_ = info.info.x11.window;
  x_fd_ = ConnectionNumber(info.info.x11.display);
  g_x_window = x_window_;
  x->XSetErrorHandler(on_x_error);
  x->XSetIOErrorHandler(on_x_io_error);
  if (x->XSetIOErrorExitHandler != nullptr) {
    x->XSetIOErrorExitHandler(info.info.x11.display, on_x_io_exit, nullptr);
  }
  // The window's own X events, for its destruction (DestroyNotify), which SDL does not report.
  sdl_.SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

// SDL's event wait blocks in the display connection, where no signal reaches. A thread of its
// own waits for the lifecycle's wake-up descriptor (written by the termination signals'
// handler) and pushes an event, which ends the wait at once. On X11 the window waits on the
// connection itself, with the wake-up descriptor, and needs none.
void WindowTerminal::start_watcher() {
  if (x_fd_ >= 0) return;
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0 || wakeup_fd() < 0 ||
      wake_event_ == static_cast<uint32_t>(-1)) {
    return;
  }
  SignalsBlocked blocked;
  watcher_ = std::thread([stop = stop_pipe_[0], event = wake_event_, sdl = &sdl_] {
    pollfd fds[2] = {{wakeup_fd(), POLLIN, 0}, {stop, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) {
        drain_wakeups();
        SDL_Event e{};
        e.type = event;
        sdl->SDL_PushEvent(&e);
      }
    }
  });
}

void WindowTerminal::present(const Frame& frame) {
  update_phase();
  std::vector<vga::CellRect> blocks;
  if (font_changed_ || !have_frame_) {
    blocks.push_back(vga::CellRect{});
  } else {
    blocks = changed_blocks(screen_, frame.screen);
  }
  const vga::Cursor cursor{frame.cursor_row, frame.cursor_col, frame.cursor_visible};
  if (!(cursor == cursor_)) {
    blocks.push_back(cell_at(cursor_.row, cursor_.col));
    blocks.push_back(cell_at(cursor.row, cursor.col));
  }
  if (!blocks.empty()) {
    blinking_ = blinking_blocks(frame.screen);
    clear_phase_cache();  // the blinks' pixels were the screen before
  }
  screen_ = frame.screen;
  cursor_ = cursor;
  font_changed_ = false;
  have_frame_ = true;
  redraw(blocks);
  pump();
}

void WindowTerminal::redraw(const std::vector<vga::CellRect>& blocks, bool by_phase) {
  if (blocks.empty()) return;
  for (const vga::CellRect& cells : blocks) {
    vga::draw_cells(screen_, font_, phase_, cursor_, picture_, cells);
  }
  show(blocks, by_phase);
}

void WindowTerminal::clear_phase_cache() {
  phase_cache_.clear();
  phase_cache_pixels_ = 0;
}

// The scaled pixels of `block` in the phase now: from the cache when a blink or cursor phase
// showed them before on the same screen, else scaled and kept.
const std::vector<uint32_t>& WindowTerminal::phase_pixels(const vga::Rect& block) {
  for (const PhaseBlock& cached : phase_cache_) {
    if (cached.block == block && cached.phase == phase_) return cached.pixels;
  }
  const std::size_t size = static_cast<std::size_t>(block.w) * block.h;
  if (phase_cache_pixels_ + size > kMaxPhasePixels) {
    phase_cache_.clear();
    phase_cache_pixels_ = 0;
  }
  phase_cache_pixels_ += size;
  PhaseBlock& added = phase_cache_.emplace_back();
  added.block = block;
  added.phase = phase_;
  added.pixels.resize(size);
  scaler_.scale(picture_, block, added.pixels.data(), block.w);
  return added.pixels;
}

void WindowTerminal::show(const std::vector<vga::CellRect>& blocks, bool by_phase) {
  if (g_display_lost.load()) return;
  SDL_Surface* surface = sdl_.SDL_GetWindowSurface(window_);
  const vga::Rect& rect = scaler_.rect();
  if (surface == nullptr || rect.empty()) return;
  if (rect.x + rect.w > surface->w || rect.y + rect.h > surface->h) return;  // a resize pending
  if (SDL_MUSTLOCK(surface) && sdl_.SDL_LockSurface(surface) != 0) return;
  // The window's pixels are most often 0x00RRGGBB, the picture's own form: scaled straight in.
  const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888;
  areas_.clear();
  for (const vga::CellRect& cells : blocks) {
    const vga::Rect block = scaler_.reach(cells);
    if (block.empty()) continue;
    const SDL_Rect area{rect.x + block.x, rect.y + block.y, block.w, block.h};
    auto* target = static_cast<uint8_t*>(surface->pixels) +
                   static_cast<std::ptrdiff_t>(area.y) * surface->pitch +
                   static_cast<std::ptrdiff_t>(area.x) * surface->format->BytesPerPixel;
    const uint32_t* pixels = nullptr;
    if (by_phase) {
      pixels = phase_pixels(block).data();
    } else if (direct) {
      scaler_.scale(picture_, block, reinterpret_cast<uint32_t*>(target), surface->pitch / 4);
    } else {
      scratch_.resize(static_cast<std::size_t>(block.w) * block.h);
      scaler_.scale(picture_, block, scratch_.data(), block.w);
      pixels = scratch_.data();
    }
    if (pixels != nullptr && direct) {
      for (int y = 0; y < block.h; ++y) {
        std::copy_n(
            pixels + static_cast<std::ptrdiff_t>(y) * block.w, block.w,
            reinterpret_cast<uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * surface->pitch));
      }
    } else if (pixels != nullptr) {
      sdl_.SDL_ConvertPixels(block.w, block.h, SDL_PIXELFORMAT_RGB888, pixels, block.w * 4,
                             surface->format->format, target, surface->pitch);
    }
    areas_.push_back(area);
  }
  if (SDL_MUSTLOCK(surface)) sdl_.SDL_UnlockSurface(surface);
  if (!areas_.empty()) {
    sdl_.SDL_UpdateWindowSurfaceRects(window_, areas_.data(), static_cast<int>(areas_.size()));
  }
}

void WindowTerminal::place() {
  if (g_display_lost.load()) return;
  SDL_Surface* surface = sdl_.SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  sdl_.SDL_FillRect(surface, nullptr, sdl_.SDL_MapRGB(surface->format, 0, 0, 0));
  scaler_ = vga::Scaler(surface->w, surface->h, options_.aspect);
  placed_w_ = surface->w;
  placed_h_ = surface->h;
  clear_phase_cache();
  vga::draw_cells(screen_, font_, phase_, cursor_, picture_);
  show({vga::CellRect{}});
  sdl_.SDL_UpdateWindowSurface(window_);
}

void WindowTerminal::update_phase() {
  const vga::Phase now = vga::phase_at(MonoClock::now() - epoch_);
  if (now == phase_) return;
  phase_blocks_.clear();
  if (now.blink_on != phase_.blink_on) phase_blocks_ = blinking_;
  if (now.cursor_on != phase_.cursor_on && cursor_.visible) {
    phase_blocks_.push_back(cell_at(cursor_.row, cursor_.col));
  }
  phase_ = now;
  redraw(phase_blocks_, true);
}

bool WindowTerminal::animating() const {
  return have_frame_ && (cursor_.visible || !blinking_.empty());
}

void WindowTerminal::pump() {
  SDL_Event event;
  while (sdl_.SDL_PollEvent(&event) != 0) handle(event);
}

bool WindowTerminal::wait_event(std::optional<TimePoint> deadline) {
  if (g_display_lost.load()) return false;
  std::optional<TimePoint> wake = deadline;
  if (animating()) {
    const TimePoint change =
        epoch_ + vga::next_phase_change(MonoClock::now() - epoch_, !cursor_.visible);
    wake = wake ? std::min(*wake, change) : change;
  }
  const auto left_ms = [&] {
    const auto left = std::chrono::ceil<Millis>(*wake - MonoClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
  };
  bool got = false;
  if (x_fd_ >= 0) {
    // The display connection and the termination signals' wake-up, in one kernel wait. Xlib
    // may hold events it read while it waited for a reply (the picture's last update, a resize):
    // those are taken first, for a quiet connection says nothing of them.
    sdl_.SDL_PumpEvents();
    if (sdl_.SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) return true;
    pollfd fds[2] = {{x_fd_, POLLIN, 0}, {wakeup_fd(), POLLIN, 0}};
    const int n = ::poll(fds, wakeup_fd() >= 0 ? 2 : 1, wake ? left_ms() : -1);
    if (n > 0 && (fds[1].revents & POLLIN) != 0) drain_wakeups();
    got = n > 0;
  } else {
    SDL_Event event;
    const int n = !wake ? sdl_.SDL_WaitEvent(&event)
                        : sdl_.SDL_WaitEventTimeout(&event, std::max(left_ms(), 1));
    if (n != 0) handle(event);
    got = n != 0;
  }
  update_phase();
  return got;
}

void WindowTerminal::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      request_termination(SIGHUP);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) request_termination(SIGHUP);
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) place();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED && !g_display_lost.load()) {
        // A size that changed with no event of its own (full screen left before the window
        // manager's answer, say) is placed again; else the surface is shown as it is.
        const SDL_Surface* surface = sdl_.SDL_GetWindowSurface(window_);
        if (surface != nullptr && (surface->w != placed_w_ || surface->h != placed_h_)) {
          place();
        } else {
          sdl_.SDL_UpdateWindowSurface(window_);
        }
      }
      break;
    case SDL_SYSWMEVENT:
      if (event.syswm.msg != nullptr && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = event.syswm.msg->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == x_window_) display_lost();
      }
      break;
    case SDL_KEYDOWN:
      handle_key(event);
      break;
    case SDL_TEXTINPUT:
      for (int key : vga::text_keys(event.text.text)) {
        if (keys_.size() < kMaxTypeAhead) keys_.push_back(key);
      }
      break;
    default:
      break;  // the watcher's wake-up among them: the waits look at the request themselves
  }
}

void WindowTerminal::handle_key(const SDL_Event& event) {
  const SDL_Keycode sym = event.key.keysym.sym;
  const uint16_t mod = event.key.keysym.mod;
  if (toggles_full_screen(event.key.keysym)) {
    if (event.key.repeat == 0) toggle_full_screen();
    return;
  }
  if (const auto code = key_code(sym, mod); code && keys_.size() < kMaxTypeAhead) {
    keys_.push_back(*code);
  }
}

// Whether a window manager runs on the display: one that follows the desktop's conventions
// names its check window on the root window. On Wayland the compositor is always there.
bool WindowTerminal::has_window_manager() const {
  const XlibFunctions* x = xlib_functions();
  if (x_display_ == nullptr || x == nullptr) return true;
  auto* display = static_cast<Display*>(x_display_);
  const Atom check = x->XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int status = x->XGetWindowProperty(display, x->XDefaultRootWindow(display), check, 0, 1,
                                           False, XA_WINDOW, &type, &format, &items, &after, &data);
  const bool found = status == Success && data != nullptr && items == 1;
  if (data != nullptr) x->XFree(data);
  return found;
}

// With a window manager, full screen is its state of the window; without one nobody would
// act on that request, so the window itself covers the display, and goes back to where it was.
void WindowTerminal::toggle_full_screen() {
  if (!full_screen_) {
    if (has_window_manager()) {
      sdl_.SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
      covering_ = false;
    } else {
      SDL_Rect bounds{0, 0, 0, 0};
      const int index = std::max(sdl_.SDL_GetWindowDisplayIndex(window_), 0);
      if (sdl_.SDL_GetDisplayBounds(index, &bounds) != 0) return;
      sdl_.SDL_GetWindowPosition(window_, &saved_x_, &saved_y_);
      sdl_.SDL_GetWindowSize(window_, &saved_w_, &saved_h_);
      sdl_.SDL_SetWindowPosition(window_, bounds.x, bounds.y);
      sdl_.SDL_SetWindowSize(window_, bounds.w, bounds.h);
      sdl_.SDL_RaiseWindow(window_);
      covering_ = true;
    }
    full_screen_ = true;
    sdl_.SDL_ShowCursor(SDL_DISABLE);
  } else {
    if (covering_) {
      sdl_.SDL_SetWindowSize(window_, saved_w_, saved_h_);
      sdl_.SDL_SetWindowPosition(window_, saved_x_, saved_y_);
    } else {
      sdl_.SDL_SetWindowFullscreen(window_, 0);
    }
    full_screen_ = false;
    covering_ = false;
    sdl_.SDL_ShowCursor(SDL_ENABLE);
  }
  place();
}

bool WindowTerminal::wait_input(std::optional<Millis> timeout, bool reply) {
  const std::optional<TimePoint> deadline =
      timeout ? std::optional<TimePoint>(MonoClock::now() + *timeout) : std::nullopt;
  // After a wait that ended with no event (a blink phase, say) nothing is waiting: the next
  // wait need not look first, which saves a round of the display connection on every blink.
  bool look = true;
  for (;;) {
    if (look) pump();
    if (pending_termination() != 0) return false;
    if (!keys_.empty() || (reply && reply_pending_)) return true;
    if (deadline && MonoClock::now() >= *deadline) return false;
    look = wait_event(deadline);
  }
}

std::optional<int> WindowTerminal::read_key(std::optional<Millis> timeout) {
  reply_pending_ = false;  // a reply nobody looked for is not a key
  if (!wait_input(timeout, false)) return std::nullopt;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

bool WindowTerminal::input_within(Millis timeout) {
  return wait_input(timeout, true);
}

void WindowTerminal::discard_input() {
  pump();
  keys_.clear();
  reply_pending_ = false;
}

void WindowTerminal::write_raw(std::string_view bytes) {
  if (bytes.find("\x1b[6n") != std::string_view::npos) reply_pending_ = true;
}

void WindowTerminal::reset_mode() {
  font_ = standard_;
  font_changed_ = true;
}

void WindowTerminal::load_glyph_bitmap(uint8_t code, std::span<const uint8_t> rows) {
  font_.load(code, rows);
  font_changed_ = true;
}

}  // namespace zt
