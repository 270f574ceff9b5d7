// SPDX-License-Identifier: MIT
// The end-to-end harness: a pseudo-terminal, a stand-in shell, and a libvterm screen.
#include "testing/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "text/utf8.h"

namespace zt::e2e {
namespace {

// The default marks are tested first because libvterm keeps them apart from the indexed or RGB
// kind, so a default colour would also pass one of the later tests. Foreground and background have
// separate marks, hence the flag. An RGB colour is packed as 0xRRGGBB: red 0x12, green 0x34, blue
// 0x56 give 0x123456.
Colour colour_of(const VTermColor& c, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return Colour{};
  if (VTERM_COLOR_IS_INDEXED(&c)) return Colour::indexed(c.indexed.idx);
  return Colour::of_rgb((uint32_t{c.rgb.red} << 16) | (uint32_t{c.rgb.green} << 8) | c.rgb.blue);
}

// Child side, between fork and exec: only async-signal-safe calls.
[[noreturn]] void child_fail(const char* what) {
  // errno is turned into its text before the first write, which could overwrite it.
  const char* err = std::strerror(errno);
  [[maybe_unused]] ssize_t n = ::write(2, what, std::strlen(what));
  n = ::write(2, ": ", 2);
  n = ::write(2, err, std::strlen(err));
  n = ::write(2, "\n", 1);
  ::_exit(127);
}

// Sends the int as its raw bytes in native order, which read_status puts together again. A short
// write goes on from `off`, an interrupted one is repeated, and any other error gives up.
void write_int(int fd, int value) {
  const char* p = reinterpret_cast<const char*>(&value);
  std::size_t off = 0;
  while (off < sizeof value) {
    const ssize_t n = ::write(fd, p + off, sizeof value - off);
    if (n > 0)
      off += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      return;
  }
}

}  // namespace

std::string Colour::str() const {
  switch (kind) {
    case ColourKind::Default:
      return "default";
    case ColourKind::Indexed:
      return "index " + std::to_string(index);
    case ColourKind::Rgb: {
      // "#RRGGBB" and its terminator need 8 bytes; 0xFF prints as "#0000FF".
      char buf[16];
      std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb));
      return buf;
    }
  }
  return "?";
}

std::string ExitStatus::str() const {
  if (!exited) return "still running";
  // The signal is looked at before the code, because read_status fills in the code only for a
  // normal exit.
  if (signal != 0)
    return "killed by signal " + std::to_string(signal) + (core_dumped ? " (core dumped)" : "");
  return "exit status " + std::to_string(code);
}

std::string build_path(std::string_view relative) {
  return std::string(ZT_E2E_BINARY_DIR) + "/" + std::string(relative);
}

// A string property into `into`: libvterm 0.1 (Debian 12) gives it whole, 0.2 and later
// (Debian 13 has 0.3) in fragments, the first marked initial.
static void take_string(std::string& into, const VTermValue* val) {
#if VTERM_VERSION_MAJOR > 0 || VTERM_VERSION_MINOR >= 2
  if (val->string.initial) into.clear();
  // A fragment is taken by its length, as libvterm does not end it with a nul. "Zu" marked initial
  // and then "nk" leave "Zunk" in `into`.
  if (val->string.str != nullptr) into.append(val->string.str, val->string.len);
#else
  into = val->string != nullptr ? val->string : "";
#endif
}

Emulator::Emulator(TermSize size) : rows_(size.rows), cols_(size.cols) {
  vt_ = vterm_new(rows_, cols_);
  // All input is decoded as UTF-8 from here on, which is why feed() must turn Latin-1 bytes into
  // UTF-8 first.
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Emulator::on_output, this);
  screen_ = vterm_obtain_screen(vt_);
  // By name: libvterm's later versions add members to the callbacks (sb_clear in 0.3).
  static const VTermScreenCallbacks callbacks = [] {
    // Zeroing leaves every callback not named here null, and libvterm skips those. The struct is
    // static because libvterm keeps the pointer, not a copy.
    VTermScreenCallbacks c{};
    c.settermprop = &Emulator::on_settermprop;
    c.bell = &Emulator::on_bell;
    return c;
  }();
  // `this` becomes the `self` of the static callbacks, so the emulator must keep its address for
  // as long as `vt_` lives.
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // libvterm makes the alternate buffer only on request; without it a switch to the alternate
  // screen is refused.
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // Set after the reset, so that the properties the reset itself sets are not counted among the
  // program's.
  counting_props_ = true;
}

Emulator::~Emulator() {
  // This also frees the screen layer, so `screen_` must not be released separately.
  vterm_free(vt_);
}

void Emulator::feed(std::string_view bytes) {
  // The bytes are kept as received, before any decoding: autowrap() searches them, and
  // wait_until() uses their number to notice new output.
  output_.append(bytes);
  if (latin1_) {
    // An ISO-8859-1 terminal: 0xA0-0xFF are the Latin-1 characters, 0x80-0x9F are the C1
    // controls, which mean what ESC and the byte less 0x40 mean.
    std::string decoded;
    for (char c : bytes) {
      // A plain char may be signed; without the cast every byte from 0x80 up could be negative and
      // pass as ASCII.
      const auto b = static_cast<uint8_t>(c);
      if (b < 0x80) {
        decoded += c;
      } else if (b < 0xA0) {
        // 0x9B, for instance, becomes ESC and 0x5B, the usual "ESC [" that opens a control
        // sequence, while 0xE9 takes the other branch and becomes the two UTF-8 bytes 0xC3 0xA9.
        decoded += '\x1b';
        decoded += static_cast<char>(b - 0x40);
      } else {
        append_utf8(decoded, b);
      }
    }
    write_input(decoded);
    return;
  }
  write_input(bytes);
}

void Emulator::write_input(std::string_view bytes) {
  // libvterm decodes a run of text into an array on the stack, four bytes for every byte it is
  // given: a few megabytes in one call overflow the stack. It takes them in pieces.
  constexpr std::size_t kPiece = std::size_t{64} * 1024;
  // 150000 bytes go in as 65536, 65536 and 18928. An escape sequence may be cut between two
  // pieces, since libvterm keeps its parser state from call to call.
  for (std::size_t off = 0; off < bytes.size(); off += kPiece) {
    const std::size_t len = std::min(kPiece, bytes.size() - off);
    vterm_input_write(vt_, bytes.data() + off, len);
  }
}

// libvterm hands over key presses and its replies to the program's queries through this one
// callback. `sending_keys_` tells them apart: keys always go to the sink, replies only when
// answering is on.
void Emulator::on_output(const char* bytes, std::size_t len, void* self) {
  auto* e = static_cast<Emulator*>(self);
  if ((e->sending_keys_ || e->answering_) && e->sink_) e->sink_(std::string_view(bytes, len));
}

int Emulator::on_settermprop(VTermProp prop, VTermValue* val, void* self) {
  auto* e = static_cast<Emulator*>(self);
  // Each call counts, even one that sets the value already held.
  if (e->counting_props_) ++e->prop_sets_[prop];
  switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
      e->cursor_visible_ = val->boolean != 0;
      break;
    case VTERM_PROP_ALTSCREEN:
      e->alt_screen_ = val->boolean != 0;
      break;
    case VTERM_PROP_TITLE:
      take_string(e->title_, val);
      break;
    case VTERM_PROP_ICONNAME:
      take_string(e->icon_name_, val);
      break;
    case VTERM_PROP_REVERSE:
      e->reverse_video_ = val->boolean != 0;
      break;
    case VTERM_PROP_MOUSE:
      e->mouse_mode_ = val->number;
      break;
    default:
      break;
  }
  // A result of 1 accepts the property, also for those the switch passes over; libvterm stores a
  // new value only when it is accepted.
  return 1;
}

int Emulator::on_bell(void* self) {
  ++static_cast<Emulator*>(self)->bells_;
  return 1;
}

void Emulator::press(VTermKey key, VTermModifier mod) {
  // The flag is up just around the libvterm call, which runs on_output before it returns; a reply
  // produced at another time is therefore not mistaken for a key.
  sending_keys_ = true;
  vterm_keyboard_key(vt_, key, mod);
  sending_keys_ = false;
}

void Emulator::type(std::string_view utf8) {
  sending_keys_ = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char u = decode_utf8(utf8, i);
    // A byte that is not UTF-8 is no character a terminal could send for a key.
    if (u.valid()) vterm_keyboard_unichar(vt_, u.cp, VTERM_MOD_NONE);
    // Invalid input is stepped over by its size too, so the loop ends only if decode_utf8 gives at
    // least 1 for every position.
    i += u.size;
  }
  sending_keys_ = false;
}

// Changes the emulator's size alone; Session::resize also tells the kernel, and through it the
// program.
void Emulator::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

CellView Emulator::cell(int row, int col) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
  CellView v;
  // libvterm marks a cell nothing was written to with a zero first character; it is shown as a
  // blank. `ch` holds only the base character, while `text` also gets the combining marks after
  // it.
  v.ch = c.chars[0] ? c.chars[0] : U' ';
  if (c.chars[0] == 0) {
    v.text = " ";
  } else {
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
      append_utf8(v.text, c.chars[i]);
  }
  v.fg = colour_of(c.fg, true);
  v.bg = colour_of(c.bg, false);
  v.bold = c.attrs.bold;
  v.blink = c.attrs.blink;
  v.reverse = c.attrs.reverse;
  // libvterm numbers the underline styles, so any style other than none counts as underlined.
  v.underline = c.attrs.underline != 0;
  return v;
}

// Joins the UTF-8 texts of the cells, so a byte offset in the result is not a column once the row
// holds a non-ASCII character.
std::string Emulator::row_text(int row) const {
  std::string out;
  for (int c = 0; c < cols_; ++c) out += cell(row, c).text;
  return out;
}

std::string Emulator::screen_text() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    std::string line = row_text(r);
    const std::size_t end = line.find_last_not_of(' ');
    // "ab" and two blanks give `end` 1 and are cut from 2 on; a row of blanks alone gives npos and
    // is emptied. Emptied rows still get their newline, so the n-th line of the text is the n-th
    // row.
    line.erase(end == std::string::npos ? 0 : end + 1);
    if (r > 0) out += '\n';
    out += line;
  }
  return out;
}

VTermPos Emulator::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos;
}

// Works from the raw output: the later of the two sequences decides, and wrapping counts as on
// until it is first switched off. With "off" at offset 10 and "on" at 50 the answer is true. Only
// these exact spellings are recognised.
bool Emulator::autowrap() const {
  const std::size_t off = output_.rfind("\x1b[?7l");
  const std::size_t on = output_.rfind("\x1b[?7h");
  if (off == std::string::npos) return true;
  return on != std::string::npos && on > off;
}

// Looks at the pen, the style the next character would get, and not at cells already drawn. Each
// attribute must be read from its own member of the value: boolean, number or colour.
bool Emulator::pen_is_default() const {
  VTermState* state = vterm_obtain_state(vt_);
  VTermValue v{};
  for (VTermAttr a : {VTERM_ATTR_BOLD, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK, VTERM_ATTR_REVERSE,
                      VTERM_ATTR_STRIKE}) {
    vterm_state_get_penattr(state, a, &v);
    if (v.boolean) return false;
  }
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v);
  if (v.number) return false;
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&v.color)) return false;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v);
  return VTERM_COLOR_IS_DEFAULT_BG(&v.color);
}

ExecArgs::ExecArgs(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env,
                   const std::vector<std::string>& unset)
    : argv_strings_(argv) {
  // Later assignments win: the few inherited variables, then TERM and LANG, then `env`, and
  // finally `unset`, which removes a name even if `env` gave it. The program sees nothing else of
  // the harness's environment.
  std::map<std::string, std::string> all;
  for (const char* name :
       {"PATH", "HOME", "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) all[name] = v;
  }
  all["TERM"] = "xterm-256color";
  all["LANG"] = "C.UTF-8";
  for (const auto& [k, v] : env) all[k] = v;
  for (const std::string& k : unset) all.erase(k);
  for (const auto& [k, v] : all) env_strings_.push_back(std::string(k).append("=").append(v));
  // The pointers lead into the string vectors, so both must be complete before the first is taken:
  // a further push_back could move the strings and leave the pointers dangling. The null at the
  // end of each list is what execve stops at.
  for (std::string& a : argv_strings_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (std::string& e : env_strings_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

int open_pty(TermSize size, std::string& slave) {
  const auto [rows, cols] = size;
  // O_NOCTTY keeps the harness from gaining a controlling terminal, and O_CLOEXEC keeps the master
  // out of the executed program.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (master >= 0) ::close(master);
    throw std::runtime_error("no pseudo-terminal");
  }
  // ptsname returns a static buffer, so the name is copied at once. The size is set before any
  // child runs, so the program finds it right at its first query.
  slave = ::ptsname(master);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ::ioctl(master, TIOCSWINSZ, &ws);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return master;
}

namespace {

// What the stand-in shell and the program need after fork, all built before it.
struct ChildPlan {
  // A reference to an object of the Session constructor; the children use their own copy of that
  // memory after fork.
  ExecArgs& exec;
  const char* workdir;  // null: the harness's own
  const char* slave;    // null: no terminal, /dev/null instead
  bool limit_fsize;
  // Has a meaning only when `limit_fsize` is set.
  rlimit fsize;
  // -1 when the session has no terminal.
  int master;
  int status_pipe[2];
  int stderr_pipe[2];
};

// Child side: the program, in its own process group and in the foreground of the terminal,
// with default signal handling, the terminal as standard input and output and the stderr pipe
// as standard error. Never returns.
[[noreturn]] void exec_program(const ChildPlan& plan, int tty) {
  ::setpgid(0, 0);
  // The new process group is still in the background here, and tcsetpgrp from there raises
  // SIGTTOU, whose default action would stop the process; hence it is ignored first.
  if (plan.slave) {
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(tty, ::getpid());
  }
  // Ignored signals stay ignored across exec, so the shell's SIGHUP and the SIGTTOU above must be
  // put back. This has to follow tcsetpgrp.
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
  }
  // The mask of blocked signals survives exec as well, so it is emptied.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::dup2(tty, 0);
  ::dup2(tty, 1);
  ::dup2(plan.stderr_pipe[1], 2);
  if (tty > 2) ::close(tty);
  // Standard error is the pipe by now, so failures from here on show up in stderr_text(). execve
  // does not search PATH, and a relative argv[0] is resolved from the new directory.
  if (plan.workdir && ::chdir(plan.workdir) != 0) child_fail("chdir");
  if (plan.limit_fsize && ::setrlimit(RLIMIT_FSIZE, &plan.fsize) != 0) child_fail("setrlimit");
  ::execve(plan.exec.argv()[0], plan.exec.argv(), plan.exec.envp());
  child_fail("exec");
}

// Child side: writes every status change of the program to `fd` until it has ended.
[[noreturn]] void report_program(pid_t program, const ChildPlan& plan) {
  const int fd = plan.status_pipe[1];
  for (;;) {
    int st = 0;
    // Without the two flags waitpid would report only the end of the program, and wait_for_stop
    // and wait_for_continue would never see a change.
    const pid_t r = ::waitpid(program, &st, WUNTRACED | WCONTINUED);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::_exit(1);
    }
    write_int(fd, st);
    if (WIFEXITED(st) || WIFSIGNALED(st)) ::_exit(0);
  }
}

// Child side: the stand-in shell, session leader holding the terminal, parent of the program.
// It never execs, so it closes the harness's ends itself (else closing the master would not
// hang up). Never returns.
[[noreturn]] void run_shell(const ChildPlan& plan) {
  if (plan.master >= 0) ::close(plan.master);
  ::close(plan.status_pipe[0]);
  ::close(plan.stderr_pipe[0]);
  ::setsid();
  int tty = -1;
  if (plan.slave) {
    tty = ::open(plan.slave, O_RDWR);  // the first terminal a session leader opens becomes its own
    if (tty < 0) child_fail("open terminal");
    ::ioctl(tty, TIOCSCTTY, 0);
  } else {
    tty = ::open("/dev/null", O_RDWR);
  }
  ::signal(SIGHUP, SIG_IGN);  // the shell outlives a hang-up, to report how the program ended
  // The shell stays as the program's parent within the same session: in an orphaned process group
  // the terminal's stop signals would have no effect. Parent and child both call setpgid, so the
  // group exists whichever of them runs first.
  const pid_t program = ::fork();
  if (program < 0) child_fail("fork");
  if (program == 0) exec_program(plan, tty);
  ::setpgid(program, program);
  ::close(tty);
  ::close(plan.stderr_pipe[1]);
  // The pid must go out before any status, because read_status takes the first int as the pid.
  write_int(plan.status_pipe[1], program);
  report_program(program, plan);
}

// pump() and read_status() read until nothing is left, which would block for ever on a blocking
// descriptor.
void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

// Returns once the shell has reported the program's pid. That comes before exec is known to have
// worked: a program that cannot be executed shows up as exit status 127 with a message on its
// standard error.
Session::Session(Options options)
    : options_(std::move(options)), emulator_({options_.rows, options_.cols}) {
  if (options_.argv.empty()) throw std::invalid_argument("no program to run");
  emulator_.set_answering(options_.answer_queries);
  emulator_.set_latin1(options_.latin1);
  // The sink holds `this`, so the session must stay at its address.
  emulator_.set_sink([this](std::string_view bytes) { write_master(bytes); });

  // Everything the children need is built before fork.
  ExecArgs exec(options_.argv, options_.env, options_.unset);
  std::string slave_name;
  // The terminal's modes are recorded before the program can change them; modes_as_initial()
  // compares against them.
  if (!options_.no_terminal) {
    master_ = open_pty({options_.rows, options_.cols}, slave_name);
    ::tcgetattr(master_, &initial_modes_);
  }
  ChildPlan plan{exec,
                 options_.working_dir.empty() ? nullptr : options_.working_dir.c_str(),
                 slave_name.empty() ? nullptr : slave_name.c_str(),
                 options_.file_size_limit.has_value(),
                 rlimit{},
                 master_,
                 {-1, -1},
                 {-1, -1}};
  if (plan.limit_fsize) {
    // Hard and soft limit are equal, so an unprivileged program cannot raise its limit again.
    plan.fsize.rlim_cur = plan.fsize.rlim_max = static_cast<rlim_t>(*options_.file_size_limit);
  }
  // The program must not inherit the pipe ends; its standard error survives exec because dup2
  // makes a copy without the close-on-exec flag.
  if (::pipe2(plan.status_pipe, O_CLOEXEC) != 0 || ::pipe2(plan.stderr_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("no pipe");
  }

  shell_pid_ = ::fork();
  if (shell_pid_ < 0) throw std::runtime_error("fork failed");
  if (shell_pid_ == 0) run_shell(plan);

  ::close(plan.status_pipe[1]);
  ::close(plan.stderr_pipe[1]);
  // The parent has closed its write ends, so reading gives end of file once the children's copies
  // are gone too.
  status_fd_ = plan.status_pipe[0];
  stderr_fd_ = plan.stderr_pipe[0];
  set_nonblocking(status_fd_);
  set_nonblocking(stderr_fd_);
  if (!wait_until([this] { return program_pid_ > 0; }))
    throw std::runtime_error("the program did not start");
}

Session::~Session() {
  // SIGKILL ends even a stopped program. The shell then reports the end and exits, which lets the
  // waitpid below return.
  if (program_pid_ > 0 && !exit_) {
    ::kill(program_pid_, SIGKILL);
  }
  if (shell_pid_ > 0) {
    int st = 0;
    while (::waitpid(shell_pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
  if (stderr_fd_ >= 0) ::close(stderr_fd_);
  if (status_fd_ >= 0) ::close(status_fd_);
}

bool Session::write_master(std::string_view bytes) {
  std::size_t off = 0;
  // The time limit runs from the last byte accepted, not from the start, so a long input may take
  // longer than kWait as long as it moves.
  auto last_progress = std::chrono::steady_clock::now();
  while (off < bytes.size() && master_ >= 0) {
    const ssize_t n = ::write(master_, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<std::size_t>(n);
      last_progress = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;  // the terminal is gone
    // The terminal holds all the input it can until the program reads some, and the program
    // may itself wait until its output is read: take in its output meanwhile (fed to the screen
    // later, as this may run inside the emulator's own reply), so neither side blocks.
    char buf[8192];
    for (;;) {
      const ssize_t got = ::read(master_, buf, sizeof buf);
      if (got > 0) {
        unfed_.append(buf, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    // The program may have ended while its input was full; without this look the loop would wait
    // out the whole limit.
    if (status_fd_ >= 0) read_status();
    if (exit_) return false;  // nobody will read the rest
    const auto left = kWait - std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() -
                                                                 last_progress);
    if (left.count() <= 0) return false;
    // Wakes when there is room for more input or when the program has written something to take
    // in.
    pollfd p{master_, POLLIN | POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));
  }
  // True only if everything was written. After a hang-up, or without a terminal, that holds for
  // empty input alone.
  return off == bytes.size();
}

std::optional<std::uint64_t> Session::bytes_read() const {
  if (program_pid_ <= 0) return std::nullopt;
  // The file holds pairs such as "rchar: 5000"; rchar counts what the process got from all its
  // read calls, files included, not just the terminal.
  std::ifstream io("/proc/" + std::to_string(program_pid_) + "/io");
  for (std::string name; io >> name;) {
    std::uint64_t value = 0;
    if (!(io >> value)) break;
    if (name == "rchar:") return value;
  }
  return std::nullopt;
}

// `total` counts from the program's start, not from this call: if bytes_read() gave 5000 before
// three bytes were sent, wait for 5003.
bool Session::wait_for_read(std::uint64_t total, Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    const std::optional<std::uint64_t> read = bytes_read();
    if (read && *read >= total) return true;
    if (!read || exit_) return false;
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // Nothing signals that the program has read its input, so the count is looked at again after 5
    // ms at most.
    wait_any(static_cast<int>(std::min<long long>(left, 5)));
  }
}

bool Session::send(std::string_view bytes) {
  return write_master(bytes);
}

void Session::press(VTermKey key, VTermModifier mod) {
  // Output already written may change how keys are encoded: once application cursor keys are on,
  // the up arrow is sent as "ESC O A" and not "ESC [ A".
  pump();
  emulator_.press(key, mod);
}

void Session::type(std::string_view utf8) {
  pump();
  emulator_.type(utf8);
}

void Session::read_status() {
  char buf[256];
  for (;;) {
    const ssize_t n = ::read(status_fd_, buf, sizeof buf);
    if (n > 0) {
      status_bytes_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of file means the shell is gone; -1 keeps the closed descriptor out of later reads and
    // polls.
    if (n == 0) {
      ::close(status_fd_);
      status_fd_ = -1;
    }
    break;
  }
  // Only whole ints are taken: with 4-byte ints, 10 waiting bytes give two values and leave 2 for
  // the next read.
  while (status_bytes_.size() >= sizeof(int)) {
    int value = 0;
    std::memcpy(&value, status_bytes_.data(), sizeof value);
    status_bytes_.erase(0, sizeof value);
    if (program_pid_ <= 0) {
      program_pid_ = value;
      continue;
    }
    if (WIFSTOPPED(value)) {
      stopped_ = true;
      ++stops_;
    } else if (WIFCONTINUED(value)) {
      stopped_ = false;
      ++continues_;
    } else {
      // A status that is neither a stop nor a continuation is the program's end, by exit or by
      // signal.
      ExitStatus st;
      st.exited = true;
      if (WIFEXITED(value)) st.code = WEXITSTATUS(value);
      if (WIFSIGNALED(value)) {
        st.signal = WTERMSIG(value);
        st.core_dumped = WCOREDUMP(value);
      }
      exit_ = st;
    }
  }
}

void Session::pump() {
  if (!unfed_.empty()) {
    // The bytes are moved out first because feeding can make the emulator reply, and write_master
    // may then add to `unfed_` again.
    const std::string bytes = std::move(unfed_);
    unfed_.clear();
    emulator_.feed(bytes);
  }
  char buf[8192];
  while (master_ >= 0) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      emulator_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EAGAIN: nothing more now; EIO: no program holds the terminal any more
  }
  while (stderr_fd_ >= 0) {
    const ssize_t n = ::read(stderr_fd_, buf, sizeof buf);
    if (n > 0) {
      stderr_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // End of file comes when the last process holding the pipe has closed it, which can be later
    // than the program's own end if it left children behind.
    if (n == 0) {
      ::close(stderr_fd_);
      stderr_fd_ = -1;
    }
    break;
  }
  if (status_fd_ >= 0) read_status();
}

bool Session::wait_any(int ms) {
  pollfd fds[3];
  nfds_t n = 0;
  bool master_open = false;
  if (master_ >= 0) {
    // A terminal no program holds any more reports a hang-up at once: do not wait on it then.
    pollfd probe{master_, POLLIN, 0};
    ::poll(&probe, 1, 0);
    master_open = (probe.revents & POLLHUP) == 0;
    if (master_open) fds[n++] = pollfd{master_, POLLIN, 0};
  }
  if (stderr_fd_ >= 0) fds[n++] = pollfd{stderr_fd_, POLLIN, 0};
  if (status_fd_ >= 0) fds[n++] = pollfd{status_fd_, POLLIN, 0};
  // False tells the caller that no source is left from which news could come.
  if (n == 0) return false;
  ::poll(fds, n, ms);
  return true;
}

bool Session::wait_until(const std::function<bool()>& condition, Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // How much has come in from the program so far.
  auto taken_in = [this] {
    // Bytes that pass from `unfed_` to the emulator leave the sum unchanged, so a different sum
    // means something new arrived.
    return emulator_.output().size() + unfed_.size() + stderr_.size() + (exit_ ? 1u : 0u) +
           static_cast<std::size_t>(stops_ + continues_);
  };
  for (;;) {
    pump();
    const std::size_t before = taken_in();
    // Asked before the deadline is checked, so a timeout of zero still gives the condition one
    // try.
    if (condition()) return true;
    const auto left =
        std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    // Every query takes in what the program wrote meanwhile: a condition that took in more while
    // it looked is asked again at once, since that output will not wake the wait below.
    if (taken_in() != before) continue;
    if (!wait_any(static_cast<int>(left))) {
      pump();
      return condition();  // nothing can change any more
    }
  }
}

bool Session::wait_for_text(std::string_view text, Millis timeout) {
  // Rows are joined by newlines and lose their trailing blanks, so text that runs on into the next
  // row does not match, nor do blanks at a row's end.
  return wait_until([&] { return screen_text().find(text) != std::string::npos; }, timeout);
}

CellView Session::cell(int row, int col) {
  pump();
  return emulator_.cell(row, col);
}

std::string Session::row_text(int row) {
  pump();
  return emulator_.row_text(row);
}

std::string Session::screen_text() {
  pump();
  return emulator_.screen_text();
}

VTermPos Session::cursor() {
  pump();
  return emulator_.cursor();
}

bool Session::cursor_visible() {
  pump();
  return emulator_.cursor_visible();
}

bool Session::alt_screen() {
  pump();
  return emulator_.alt_screen();
}

bool Session::autowrap() {
  pump();
  return emulator_.autowrap();
}

std::string Session::title() {
  pump();
  return emulator_.title();
}

int Session::bells() {
  pump();
  return emulator_.bells();
}

const std::string& Session::output() {
  pump();
  return emulator_.output();
}

bool Session::pen_is_default() {
  pump();
  return emulator_.pen_is_default();
}

void Session::resize(int rows, int cols) {
  pump();
  // The emulator takes the new size before the kernel tells the program, so the redraw that
  // follows meets a screen of the right size.
  emulator_.resize(rows, cols);
  if (master_ >= 0) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH to the foreground program
  }
}

// Gives an all-zero structure when there is no terminal.
termios Session::modes() const {
  termios t{};
  if (master_ >= 0) ::tcgetattr(master_, &t);
  return t;
}

bool Session::modes_as_initial() const {
  const termios now = modes();
  const termios& was = initial_modes_;
  // Compares the flags and control characters member by member; line speeds are left out.
  return now.c_iflag == was.c_iflag && now.c_oflag == was.c_oflag && now.c_cflag == was.c_cflag &&
         now.c_lflag == was.c_lflag && std::memcmp(now.c_cc, was.c_cc, sizeof now.c_cc) == 0;
}

void Session::hang_up() {
  // Takes in what the program has written so far, which could no longer be read once the master is
  // closed.
  pump();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void Session::signal(int signo) {
  // Reaches the program alone, not its process group. After its end the pid may belong to another
  // process, so nothing is sent.
  if (program_pid_ > 0 && !exit_) ::kill(program_pid_, signo);
}

std::optional<ExitStatus> Session::wait_for_exit(Millis timeout) {
  if (!wait_until([this] { return exit_.has_value(); }, timeout)) return std::nullopt;
  return exit_;
}

bool Session::wait_for_stop(Millis timeout) {
  return wait_until([this] { return stopped_; }, timeout);
}

bool Session::wait_for_continue(Millis timeout) {
  // The count is needed because a program that was never stopped has `stopped_` false as well. It
  // runs from the start, so an earlier continuation also satisfies it.
  return wait_until([this] { return !stopped_ && continues_ > 0; }, timeout);
}

bool Session::running() {
  pump();
  return !exit_.has_value();
}

std::string Session::stderr_text() {
  pump();
  return stderr_;
}

std::string Session::describe() {
  std::string out =
      "--- screen (" + std::to_string(rows()) + "x" + std::to_string(cols()) + ") ---\n";
  out += screen_text();
  out += "\n--- standard error ---\n" + stderr_text();
  // Read last, since the screen and standard error calls above pump and may only then learn that
  // the program has ended.
  out += "--- program: " + (exit_ ? exit_->str() : std::string("running")) + " ---";
  return out;
}

}  // namespace zt::e2e
