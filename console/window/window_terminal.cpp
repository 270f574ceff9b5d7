// The VGA window through SDL.
#include "console/window/window_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include <SDL2/SDL.h>

#include "console/signals.h"
#include "console/terminal/lifecycle.h"
#include "console/window/window_keys.h"

namespace zt {
namespace {

// The window's first size: the largest whole multiple of 720x540 that the desktop's usable
// area holds with room for the window's frame, at least 720x540.
void first_size(int& w, int& h) {
  SDL_Rect usable{};
  int n = 1;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    constexpr int kFrame = 64;  // title bar and borders
    n = std::max(1, std::min((usable.w - kFrame) / vga::kShownWidth,
                             (usable.h - kFrame) / vga::kShownHeight));
  }
  w = vga::kShownWidth * n;
  h = vga::kShownHeight * n;
}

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

// Bounds the type-ahead buffer (a key held down for minutes, say).
constexpr std::size_t kMaxTypeAhead = 4096;

vga::CellRect united(vga::CellRect a, vga::CellRect b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom),
          std::max(a.right, b.right)};
}

vga::CellRect cell_at(int row, int col) {
  return {row, col, row + 1, col + 1};
}

constexpr vga::CellRect kNoCells{0, 0, 0, 0};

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

}  // namespace

Result<std::unique_ptr<WindowTerminal>> WindowTerminal::open(const std::string& title,
                                                             const vga::Font& font) {
  // The program's own handlers see the termination signals; SDL's would turn them into a quit
  // event the game never asked for.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A quiz waiting for a key may let the screen saver start; a compositor may stay on.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  const std::string drivers = desktop_drivers();
  if (drivers.empty() && !named("SDL_VIDEODRIVER")) {
    return Error{"no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)"};
  }
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_DEFAULT);
  SignalsBlocked blocked;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    return Error{std::string("no display to open the window on (") + SDL_GetError() + ")"};
  }
  // The picture is drawn on the CPU and sent as it is: on X11 straight into the window
  // (shared memory), not through an OpenGL texture, which costs a GL context (and, without a
  // GPU, a software rasterizer's dozens of threads) for no gain. Wayland has only the texture.
  if (std::string_view(SDL_GetCurrentVideoDriver()) == "x11") {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  int w = 0;
  int h = 0;
  first_size(w, h);
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    std::string why = std::string("cannot open the window (") + SDL_GetError() + ")";
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error{why};
  }
  // Shown once its size limits are set: setting them resizes a window that is on the screen.
  SDL_SetWindowMinimumSize(window, 160, 120);
  SDL_ShowWindow(window);
  if (SDL_GetWindowSurface(window) == nullptr) {
    std::string why = std::string("cannot draw in the window (") + SDL_GetError() + ")";
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error{why};
  }
  std::unique_ptr<WindowTerminal> terminal(new WindowTerminal(window, font));
  terminal->start_watcher();
  return terminal;
}

WindowTerminal::WindowTerminal(SDL_Window* window, const vga::Font& font)
    : window_(window), standard_(font), font_(font), epoch_(MonoClock::now()) {
  SDL_StartTextInput();
  wake_event_ = SDL_RegisterEvents(1);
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
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

// SDL's event wait blocks in the display connection, where no signal reaches. A thread of its
// own waits for the lifecycle's wake-up descriptor (written by the termination signals'
// handler) and pushes an event, which ends the wait at once.
void WindowTerminal::start_watcher() {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0 || wakeup_fd() < 0 || wake_event_ == (uint32_t)-1) {
    return;
  }
  SignalsBlocked blocked;
  watcher_ = std::thread([stop = stop_pipe_[0], event = wake_event_] {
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
        SDL_PushEvent(&e);
      }
    }
  });
}

void WindowTerminal::present(const Frame& frame) {
  update_phase();
  vga::CellRect dirty = kNoCells;
  int blinking = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col < kCols; ++col) {
      const Cell cell = frame.screen.at(row, col);
      if ((cell.attr & 0x80) != 0) ++blinking;
      if (!(cell == screen_.at(row, col))) dirty = united(dirty, cell_at(row, col));
    }
  }
  const vga::Cursor cursor{frame.cursor_row, frame.cursor_col, frame.cursor_visible};
  if (!(cursor == cursor_)) {
    dirty = united(dirty, cell_at(cursor_.row, cursor_.col));
    dirty = united(dirty, cell_at(cursor.row, cursor.col));
  }
  if (font_changed_ || !have_frame_) dirty = vga::CellRect{};
  screen_ = frame.screen;
  cursor_ = cursor;
  blinking_cells_ = blinking;
  font_changed_ = false;
  have_frame_ = true;
  redraw(dirty);
  pump();
}

void WindowTerminal::redraw(vga::CellRect cells) {
  if (cells.empty()) return;
  vga::draw_cells(screen_, font_, phase_, cursor_, picture_, cells);
  show(cells);
}

void WindowTerminal::show(vga::CellRect cells) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || rect_.w <= 0 || rect_.h <= 0 || cells.empty()) return;
  int x0 = 0;
  int x1 = 0;
  int y0 = 0;
  int y1 = 0;
  xs_.reach(cells.left * vga::kCellWidth, cells.right * vga::kCellWidth, x0, x1);
  ys_.reach(cells.top * vga::kCellHeight, cells.bottom * vga::kCellHeight, y0, y1);
  const int w = x1 - x0;
  const int h = y1 - y0;
  if (w <= 0 || h <= 0) return;
  scratch_.resize(static_cast<std::size_t>(w) * h);
  vga::scale_block(picture_, xs_, ys_, x0, y0, x1, y1, scratch_.data(), w);
  const SDL_Rect area{rect_.x + x0, rect_.y + y0, w, h};
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* target = static_cast<uint8_t*>(surface->pixels) +
                 static_cast<std::ptrdiff_t>(area.y) * surface->pitch +
                 static_cast<std::ptrdiff_t>(area.x) * surface->format->BytesPerPixel;
  SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB888, scratch_.data(), w * 4, surface->format->format,
                    target, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurfaceRects(window_, &area, 1);
}

void WindowTerminal::place() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  rect_ = vga::picture_rect(surface->w, surface->h);
  xs_ = vga::AxisMap(vga::kWidth, rect_.w);
  ys_ = vga::AxisMap(vga::kHeight, rect_.h);
  vga::draw_cells(screen_, font_, phase_, cursor_, picture_);
  show(vga::CellRect{});
  SDL_UpdateWindowSurface(window_);
}

void WindowTerminal::update_phase() {
  const vga::Phase now = vga::phase_at(MonoClock::now() - epoch_);
  if (now == phase_) return;
  vga::CellRect dirty = kNoCells;
  if (now.blink_on != phase_.blink_on && blinking_cells_ > 0) {
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kCols; ++col) {
        if ((screen_.at(row, col).attr & 0x80) != 0) dirty = united(dirty, cell_at(row, col));
      }
    }
  }
  if (now.cursor_on != phase_.cursor_on && cursor_.visible) {
    dirty = united(dirty, cell_at(cursor_.row, cursor_.col));
  }
  phase_ = now;
  redraw(dirty);
}

bool WindowTerminal::animating() const {
  return have_frame_ && (cursor_.visible || blinking_cells_ > 0);
}

void WindowTerminal::pump() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) handle(event);
}

bool WindowTerminal::wait_event(std::optional<TimePoint> deadline) {
  std::optional<TimePoint> wake = deadline;
  if (animating()) {
    const TimePoint change =
        epoch_ + vga::next_phase_change(MonoClock::now() - epoch_, !cursor_.visible);
    wake = wake ? std::min(*wake, change) : change;
  }
  SDL_Event event;
  int got = 0;
  if (!wake) {
    got = SDL_WaitEvent(&event);
  } else {
    const auto left = std::chrono::ceil<Millis>(*wake - MonoClock::now()).count();
    got = SDL_WaitEventTimeout(&event, static_cast<int>(std::clamp<long long>(left, 1, 1 << 30)));
  }
  if (got != 0) handle(event);
  update_phase();
  return got != 0;
}

void WindowTerminal::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      request_termination(SIGHUP);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) request_termination(SIGHUP);
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) place();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) SDL_UpdateWindowSurface(window_);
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
  if (toggles_full_screen(sym, mod)) {
    if (event.key.repeat == 0) toggle_full_screen();
    return;
  }
  if (const auto code = key_code(sym, mod); code && keys_.size() < kMaxTypeAhead) {
    keys_.push_back(*code);
  }
}

void WindowTerminal::toggle_full_screen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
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
