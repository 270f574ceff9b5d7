// SPDX-License-Identifier: MIT
// The controlling terminal as the console's screen and keyboard.
#include "console/terminal/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "console/signals.h"
#include "console/terminal/glyph_set.h"
#include "console/terminal/lifecycle.h"

namespace zt {
namespace {

static_assert(std::is_trivially_copyable_v<Screen>, "frames are compared bytewise");

// Whether a wait that is about to block must not: a termination request is pending. Every
// blocking wait asks right before it blocks, because the byte the request's signal handler wrote
// to the wake-up pipe may already be gone: an earlier wait that the same request ended (the
// pause behind the small-terminal notice, a write to a slow terminal) drained it, and a wait
// that then blocked on the pipe would never end. Asking only at the top of a loop leaves that
// gap open.
bool termination_pending_before_wait() {
  return pending_termination() != 0;
}

// Raw input, but the keyboard's signal keys (Ctrl-C, Ctrl-Z, Ctrl-\) still send their signals;
// output unprocessed, so the renderer's bytes reach the terminal as they are.
termios raw_modes(const termios& saved) {
  termios t = saved;
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Milliseconds from now to `when`, rounded up so that a wait never ends early.
int millis_until(TimePoint when) {
  const auto left = when - MonoClock::now();
  if (left <= MonoClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 24LL * 3600 * 1000));
}

// One poll of a wait for input until `deadline` that is to end on time: it sleeps in the kernel
// until kWakeAhead before the deadline, and the rest is polled without blocking (waking from a
// sleep takes about that long).
int poll_step(pollfd* fds, nfds_t count, TimePoint deadline) {
  const TimePoint now = MonoClock::now();
  if (deadline - now <= kWakeAhead) return ::poll(fds, count, 0);
  const auto left =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - kWakeAhead - now);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
  return ::ppoll(fds, count, &ts, nullptr);
}

// Makes the terminal's input non-blocking (`flags` gets the descriptor's flags from before), puts
// it into raw modes and writes the renderer's set-up bytes, the first it receives.
Status start_tty(int fd, bool line_drawing, int& flags) {
  auto failed = [](std::string_view what) {
    const int err = errno;
    return Error{std::string(what) + " (" + std::strerror(err) + ")"};
  };
  // Our own open file description: non-blocking does not reach the shell's standard input.
  // Every read returns at once then, so no wait can block where a signal would not end it.
  const int before = ::fcntl(fd, F_GETFL);
  if (before < 0) return failed("reading its descriptor's flags failed");
  if (::fcntl(fd, F_SETFL, before | O_NONBLOCK) != 0) {
    return failed("making its input non-blocking failed");
  }
  flags = before;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return failed("reading its modes failed");
  install_lifecycle_handlers();
  return start_terminal(fd, saved, raw_modes(saved), line_drawing);
}

}  // namespace

Result<std::unique_ptr<TtyTerminal>> TtyTerminal::open(const char* colour_override) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unique_ptr<TtyTerminal>();
  termios probe{};
  if (!::isatty(fd) || ::tcgetattr(fd, &probe) != 0) {
    ::close(fd);
    return std::unique_ptr<TtyTerminal>();
  }
  const char* term = std::getenv("TERM");
  const ColourMode mode = colour_mode_for({term, std::getenv("COLORTERM")}, colour_override);
  RendererOptions options = terminal_options_for(term, locale_codeset());
  // The terminal is set up before the renderer and its screens are made, so that its first bytes
  // go out as soon as it is open.
  int flags = -1;
  if (Status st = start_tty(fd, !options.glyphs.utf8(), flags); !st) {
    ::close(fd);
    return Error{"cannot set up the terminal: " + st.error()};
  }
  auto tty = std::make_unique<TtyTerminal>(fd, true, mode, std::move(options));
  tty->fd_flags_ = flags;
  tty->query_size();
  tty->last_byte_ = MonoClock::now();
  Result<std::unique_ptr<TtyTerminal>> opened(std::move(tty));
  return opened;
}

TtyTerminal::TtyTerminal(int fd, bool owns_fd, ColourMode mode, RendererOptions options)
    : fd_(fd), owns_fd_(owns_fd), renderer_(mode, std::move(options)) {}

Status TtyTerminal::set_up() {
  if (Status st = start_tty(fd_, !renderer_.glyph_set().utf8(), fd_flags_); !st) return st;
  query_size();
  last_byte_ = MonoClock::now();
  return {};
}

TtyTerminal::~TtyTerminal() {
  restore();
  if (owns_fd_) {
    ::close(fd_);
  } else if (fd_flags_ >= 0) {
    ::fcntl(fd_, F_SETFL, fd_flags_);  // the caller's descriptor goes back as it came
  }
}

void TtyTerminal::restore() {
  if (restored_) return;
  restored_ = true;
  restore_terminal();
}

bool TtyTerminal::is_terminal() const {
  return ::isatty(STDIN_FILENO) == 1 && !dead_;
}

void TtyTerminal::query_size() {
  winsize ws{};
  int rows = kRows;
  int cols = kCols;
  // Some pseudo-terminals report 0x0 until someone sets a size: take the screen's own size.
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  renderer_.set_size(rows, cols);
}

void TtyTerminal::lost_terminal() {
  dead_ = true;
  request_termination(SIGHUP);
}

bool TtyTerminal::write_all(std::string_view bytes, bool is_frame) {
  if (dead_ || restored_) return false;
  if (!terminal_running()) {
    // Stopped and given back: whatever is drawn now is drawn again in full on continue.
    renderer_.invalidate();
    return false;
  }
  std::size_t off = 0;
  while (off < bytes.size()) {
    const bool first = is_frame && off == 0;
    if (first) count_frame_shown();
    const ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      continue;
    }
    if (first) uncount_frame_shown();
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The terminal is slow: wait until it takes more, or until the program is asked to end.
      if (termination_pending_before_wait()) {
        renderer_.invalidate();  // the frame was cut short
        return false;
      }
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeup_fd(), POLLIN, 0}};
      ::poll(fds, wakeup_fd() >= 0 ? 2 : 1, -1);
      if (fds[1].revents & POLLIN) drain_wakeups();
      if (pending_termination() != 0 || !terminal_running()) {
        renderer_.invalidate();  // the frame was cut short
        return false;
      }
      continue;
    }
    lost_terminal();
    return false;
  }
  return true;
}

void TtyTerminal::draw_last_frame() {
  if (!have_frame_) return;
  const Frame frame{screen_, cursor_row_, cursor_col_, cursor_visible_, glyphs_};
  renderer_.render(frame, frame_bytes_);
  drawn_ = write_all(frame_bytes_, true);
}

MonoClock::duration TtyTerminal::handle_events(bool redraw) {
  const bool resized = take_resize();
  const bool continued = take_continue();
  if (!resized && !continued) return {};
  if (continued) renderer_.invalidate();
  query_size();
  drawn_ = false;
  if (!redraw || !have_frame_) return {};
  const MonoClock::duration paused =
      renderer_.fits() ? MonoClock::duration{} : pause_while_too_small();
  if (renderer_.fits()) draw_last_frame();
  return paused;
}

MonoClock::duration TtyTerminal::pause_while_too_small() {
  const TimePoint start = MonoClock::now();
  const std::size_t typed_before = parser_.key_count();
  drawn_ = false;
  while (!renderer_.fits() && !dead_ && pending_termination() == 0) {
    write_all(renderer_.render_notice());
    // Wait for a resize, a continue, a termination request or the terminal going away.
    for (;;) {
      if (termination_pending_before_wait()) break;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeup_fd(), POLLIN, 0}};
      const int n = ::poll(fds, wakeup_fd() >= 0 ? 2 : 1, -1);
      if (n < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) drain_wakeups();
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        // Keys typed at the notice are dropped: the player cannot see what they would do. Those
        // typed before it stay, and so does a sequence cut by a read, so that its rest does
        // not become letters once the game goes on.
        drain_and_discard(typed_before);
      }
      if (dead_ || pending_termination() != 0) break;
      const bool resized = take_resize();
      const bool continued = take_continue();
      if (resized || continued) {
        if (continued) renderer_.invalidate();
        query_size();
        break;
      }
    }
  }
  return MonoClock::now() - start;
}

void TtyTerminal::present(const Frame& frame) {
  // A loop of key polls presents the same frame again and again: that must cost next to nothing.
  const bool same =
      have_frame_ && frame.cursor_visible == cursor_visible_ &&
      (!cursor_visible_ || (frame.cursor_row == cursor_row_ && frame.cursor_col == cursor_col_)) &&
      std::memcmp(&frame.screen, &screen_, sizeof screen_) == 0 &&
      std::memcmp(frame.glyphs.data(), glyphs_.data(), sizeof glyphs_) == 0;
  if (same && drawn_) {
    if (!dead_) handle_events(true);
    return;
  }
  screen_ = frame.screen;
  glyphs_ = frame.glyphs;
  cursor_row_ = frame.cursor_row;
  cursor_col_ = frame.cursor_col;
  cursor_visible_ = frame.cursor_visible;
  have_frame_ = true;
  if (dead_) return;
  handle_events(false);
  if (!renderer_.fits()) pause_while_too_small();
  if (dead_ || pending_termination() != 0 || !renderer_.fits()) return;
  draw_last_frame();
}

int TtyTerminal::wait_input(int ms) {
  if (termination_pending_before_wait()) return -1;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeup_fd(), POLLIN, 0}};
  const int n = ::poll(fds, wakeup_fd() >= 0 ? 2 : 1, ms);
  if (n == 0) return 0;
  if (n < 0) return -1;
  if (fds[1].revents & POLLIN) drain_wakeups();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    char buf[4096];
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got > 0) {
      parser_.feed(std::string_view(buf, static_cast<std::size_t>(got)));
      last_byte_ = MonoClock::now();
      return 1;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) lost_terminal();
  }
  return -1;
}

bool TtyTerminal::read_waiting() {
  for (;;) {
    char buf[4096];
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got > 0) {
      parser_.feed(std::string_view(buf, static_cast<std::size_t>(got)));
      last_byte_ = MonoClock::now();
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) lost_terminal();
    return false;
  }
}

void TtyTerminal::drain_and_discard(std::size_t keep) {
  // A bound, so that input that never stops cannot keep the program here.
  for (int rounds = 0; rounds < 64 && !dead_ && read_waiting(); ++rounds) {
  }
  parser_.discard_keys(keep);
}

bool TtyTerminal::settle_gap() {
  if (!parser_.incomplete()) return false;
  if (MonoClock::now() < last_byte_ + kEscGap) return true;
  // The gap is counted from the last read, not from the last byte the terminal sent: handling
  // the keys of a long read (a paste) can take longer than the gap while the rest of a sequence
  // waits in the kernel. Only a gap with nothing waiting ends the sequence.
  if (read_waiting() || dead_) return parser_.incomplete();
  parser_.flush();  // a lone Esc, or a sequence that never ended
  return false;
}

std::optional<int> TtyTerminal::read_key(std::optional<Millis> timeout) {
  std::optional<TimePoint> deadline;
  if (timeout) deadline = MonoClock::now() + *timeout;
  run_deferred();
  for (;;) {
    if (pending_termination() != 0) return std::nullopt;
    const MonoClock::duration paused = handle_events(true);
    if (deadline) *deadline += paused;
    if (std::optional<int> k = parser_.take()) return k;
    if (dead_) {
      lost_terminal();
      return std::nullopt;
    }
    if (parser_.incomplete() && MonoClock::now() >= last_byte_ + kEscGap) {
      settle_gap();
      continue;
    }
    const TimePoint gap_end = last_byte_ + kEscGap;
    std::optional<TimePoint> until = deadline;
    if (parser_.incomplete()) until = until ? std::min(*until, gap_end) : gap_end;
    const int got = wait_input(until ? millis_until(*until) : -1);
    // The wait is rounded up to whole milliseconds, so a quiet poll ends at the deadline.
    if (got == 0 && deadline && MonoClock::now() >= *deadline) return parser_.take();
  }
}

void TtyTerminal::discard_input() {
  // Read what the kernel holds through the parser, so that a reply or a key cut in two is still
  // known as one when its rest arrives, then drop every key.
  drain_and_discard();
}

void TtyTerminal::bell() {
  write_all("\a");
}

void TtyTerminal::write_raw(std::string_view bytes) {
  write_all(bytes);
  renderer_.invalidate();
  drawn_ = false;
}

bool TtyTerminal::input_within(Millis timeout) {
  const TimePoint deadline = MonoClock::now() + timeout;
  run_deferred();  // within the wait: it ends when it would have
  for (;;) {
    if (parser_.has_key()) return true;
    // A sequence begun and not ended is input still arriving, until its gap has passed with
    // nothing more in the kernel.
    if (settle_gap()) return true;
    if (parser_.has_key()) return true;
    if (pending_termination() != 0 || dead_) return false;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeup_fd(), POLLIN, 0}};
    const int n = poll_step(fds, wakeup_fd() >= 0 ? 2 : 1, deadline);
    if (n == 0) {
      if (MonoClock::now() >= deadline) return false;
      continue;
    }
    if (n < 0) continue;
    if (fds[0].revents & POLLIN) return true;
    if (fds[0].revents & (POLLHUP | POLLERR)) {
      lost_terminal();
      return false;
    }
    if (fds[1].revents & POLLIN) drain_wakeups();
  }
}

void TtyTerminal::defer(const std::function<void()>& work) {
  deferred_.push_back(work);
}

void TtyTerminal::run_deferred() {
  // The renderer's room too is made in the first wait rather than on the way to the first byte.
  renderer_.prepare();
  // Taken out first: work that defers more, or throws, leaves no half-run list behind.
  std::vector<std::function<void()>> work;
  work.swap(deferred_);
  for (const std::function<void()>& w : work) w();
}

void TtyTerminal::reset_mode() {
  renderer_.invalidate();
  drawn_ = false;
}

std::optional<int> NullTerminal::read_key(std::optional<Millis>) {
  request_termination(SIGHUP);
  return std::nullopt;
}

}  // namespace zt
