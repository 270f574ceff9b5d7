// SPDX-License-Identifier: MIT
// End-to-end test harness: runs a program in a pseudo-terminal whose output feeds a libvterm
// screen, types keys as real terminals send them, and reads back what the screen shows.
//
// The program runs under a small stand-in for a shell: the shell is the session leader, the
// program is its own foreground process group, so job control (Ctrl-Z, SIGTSTP, SIGCONT)
// behaves as in a real terminal. Every wait polls for a condition with a timeout; nothing here
// sleeps for a fixed time.
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::e2e {

using Millis = std::chrono::milliseconds;

// How long waits last unless a test says otherwise: long enough for a loaded CI machine.
inline constexpr Millis kWait{10000};

// A program's argv and environment for execve, built before fork (nothing may allocate in the
// child). The environment is PATH, HOME, TMPDIR and the sanitizer options of ours,
// TERM=xterm-256color and LANG=C.UTF-8, then `env` over them, less the names in `unset`.
class ExecArgs {
 public:
  ExecArgs(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
           const std::vector<std::string>& unset = {});
  ExecArgs(const ExecArgs&) = delete;
  ExecArgs& operator=(const ExecArgs&) = delete;
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> argv_strings_;
  std::vector<std::string> env_strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The size of a terminal.
struct TermSize {
  int rows = 25;
  int cols = 80;
};

// Opens a pseudo-terminal of `size`: its master side, non-blocking, and the name of its
// other side in `slave`. Throws when there is none.
int open_pty(TermSize size, std::string& slave);

struct Options {
  std::vector<std::string> argv;  // argv[0]: the program's path
  int rows = 25;
  int cols = 80;
  // The child's environment: PATH, HOME and TMPDIR from the test, TERM=xterm-256color and
  // LANG=C.UTF-8, then these (added or replacing), then `unset` removed.
  std::map<std::string, std::string> env;
  std::vector<std::string> unset;
  std::string working_dir;     // empty: the test's own
  bool answer_queries = true;  // false: the terminal never answers (cursor position and so on)
  bool no_terminal = false;    // no controlling terminal at all: stdin and stdout are /dev/null
  bool latin1 = false;         // the terminal decodes ISO-8859-1, not UTF-8 (Emulator::set_latin1)
  // The largest file the program may write (RLIMIT_FSIZE, soft and hard); none: as the test's.
  std::optional<std::uint64_t> file_size_limit;
};

// The emulator's key for function key Fn.
inline VTermKey fn_key(int n) {
  return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n));
}

enum class ColourKind { Default, Indexed, Rgb };

struct Colour {
  ColourKind kind = ColourKind::Default;
  int index = 0;     // Indexed
  uint32_t rgb = 0;  // Rgb, 0xRRGGBB
  bool operator==(const Colour&) const = default;
  static Colour indexed(int i) { return Colour{ColourKind::Indexed, i, 0}; }
  static Colour of_rgb(uint32_t v) { return Colour{ColourKind::Rgb, 0, v}; }
  std::string str() const;
};

struct CellView {
  char32_t ch = U' ';  // an erased cell reads as a blank
  std::string text;    // the character in UTF-8
  Colour fg;
  Colour bg;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

struct ExitStatus {
  bool exited = false;  // ended by exit (code) or by a signal
  int code = 0;
  int signal = 0;
  bool core_dumped = false;
  std::string str() const;
};

// A terminal emulator screen (libvterm) fed with bytes, without any process behind it.
class Emulator {
 public:
  explicit Emulator(TermSize size);
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Bytes as a program writes them to the terminal.
  void feed(std::string_view bytes);
  // Whether the terminal decodes ISO-8859-1 (with C1 controls in 0x80-0x9F) instead of UTF-8.
  void set_latin1(bool on) { latin1_ = on; }
  // Where the terminal's own replies and keyboard bytes go (nothing when unset).
  void set_sink(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }
  // Key presses through the emulator's keyboard; the bytes go to the sink.
  void press(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  void type(std::string_view utf8);
  // Whether replies (cursor position reports and the like) reach the sink; keys always do.
  void set_answering(bool on) { answering_ = on; }

  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  CellView cell(int row, int col) const;
  std::string row_text(int row) const;
  // Trailing blanks of each row removed, rows joined with '\n'.
  std::string screen_text() const;
  VTermPos cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alt_screen() const { return alt_screen_; }
  // By the last auto-wrap mode set in the bytes fed (on when none was set).
  bool autowrap() const;
  const std::string& title() const { return title_; }
  const std::string& icon_name() const { return icon_name_; }
  bool reverse_video() const { return reverse_video_; }
  int mouse_mode() const { return mouse_mode_; }  // VTERM_PROP_MOUSE_NONE when none was asked for
  // How often the bytes fed so far set this terminal property (after the emulator's own reset).
  int times_set(VTermProp prop) const {
    const auto it = prop_sets_.find(prop);
    return it == prop_sets_.end() ? 0 : it->second;
  }
  int bells() const { return bells_; }
  const std::string& output() const { return output_; }
  // Default colours and no attributes in the pen now.
  bool pen_is_default() const;

 private:
  void write_input(std::string_view bytes);
  static void on_output(const char* bytes, std::size_t len, void* self);
  static int on_settermprop(VTermProp prop, VTermValue* val, void* self);
  static int on_bell(void* self);

  int rows_;
  int cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::function<void(std::string_view)> sink_;
  bool answering_ = true;
  bool latin1_ = false;
  bool sending_keys_ = false;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;
  std::string title_;
  std::string icon_name_;
  bool reverse_video_ = false;
  int mouse_mode_ = 0;
  std::map<VTermProp, int> prop_sets_;
  bool counting_props_ = false;  // off during the emulator's own reset
  int bells_ = 0;
  std::string output_;
};

class Session {
 public:
  explicit Session(Options options);
  ~Session();  // a program still running is killed
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The program's process id.
  pid_t pid() const { return program_pid_; }
  // How many bytes the program has read so far, from any descriptor (its rchar in /proc); no
  // value when that cannot be told.
  std::optional<std::uint64_t> bytes_read() const;
  // Waits until the program has read `total` bytes in all (bytes_read). A read makes no output
  // that could end a wait, so the count is looked at every few milliseconds. False when the
  // time ran out, the program ended or the count cannot be told.
  bool wait_for_read(std::uint64_t total, Millis timeout = kWait);

  // --- Keys ---
  // Bytes as the terminal would send them (for forms a particular terminal sends), however
  // many: the program's output is taken in meanwhile. False when the terminal did not take them
  // all (the program ended, or read nothing for kWait).
  bool send(std::string_view bytes);
  // A key through the emulator's keyboard, in the bytes its current modes call for.
  void press(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  // Text typed character by character (UTF-8).
  void type(std::string_view utf8);

  // --- Screen ---
  // Takes in whatever the program wrote so far. Every query below does it first.
  void pump();
  bool wait_for_text(std::string_view text, Millis timeout = kWait);
  bool wait_until(const std::function<bool()>& condition, Millis timeout = kWait);
  // One row, all columns, in UTF-8.
  std::string row_text(int row);
  // The screen as text, trailing blanks of each row removed, rows joined with '\n'.
  std::string screen_text();
  CellView cell(int row, int col);
  VTermPos cursor();
  bool cursor_visible();
  bool alt_screen();
  bool autowrap();  // by the last auto-wrap mode the program set (on when it set none)
  std::string title();
  int bells();
  // Every byte the program wrote to the terminal.
  const std::string& output();
  // The pen now: default colours and no attributes.
  bool pen_is_default();

  // --- Terminal ---
  void resize(int rows, int cols);
  int rows() const { return emulator_.rows(); }
  int cols() const { return emulator_.cols(); }
  // The emulated screen itself.
  Emulator& emulator() {
    pump();
    return emulator_;
  }
  // The terminal's modes now, and as they were before the program started.
  termios modes() const;
  const termios& initial_modes() const { return initial_modes_; }
  bool modes_as_initial() const;
  // The terminal goes away (the master side is closed), as when a terminal window is shut.
  void hang_up();

  // --- Process ---
  void signal(int signo);
  // Waits until the program ends; no value when it did not within `timeout`.
  std::optional<ExitStatus> wait_for_exit(Millis timeout = kWait);
  // Waits until the program is stopped (job control), or continued again.
  bool wait_for_stop(Millis timeout = kWait);
  bool wait_for_continue(Millis timeout = kWait);
  bool running();
  // What the program wrote to standard error.
  std::string stderr_text();

  // The screen and standard error, for failure messages.
  std::string describe();

 private:
  bool write_master(std::string_view bytes);
  void read_status();
  // Waits for any input from the child; false when there is none left to wait for.
  bool wait_any(int ms);

  Options options_;
  int master_ = -1;
  int stderr_fd_ = -1;
  int status_fd_ = -1;
  pid_t shell_pid_ = -1;
  pid_t program_pid_ = -1;
  termios initial_modes_{};

  Emulator emulator_;
  std::string unfed_;  // output read while writing to the terminal, not yet fed to the screen
  std::string stderr_;
  std::string status_bytes_;

  std::optional<ExitStatus> exit_;
  bool stopped_ = false;
  int stops_ = 0;
  int continues_ = 0;
};

// The path of a program built in the build tree (relative to ZT_BINARY_DIR as the tests see it).
std::string build_path(std::string_view relative);

}  // namespace zt::e2e
