// SPDX-License-Identifier: MIT
// Fuzz target for whole games. The input is a question file image and a script of keys; the
// game is played on the headless console from the category panel to its end, whatever the
// keys do (answers, Esc, the score report, the alert box's choices, termination requests).
//
// Input layout: byte 0 is the number of key bytes, taken from the end of the input; bytes 1
// and 2 choose the time of day (and so every draw); the bytes between are the question file.
// An input of fewer than three bytes plays without a question file.
//
// Rules checked:
// - a file the game cannot play (not a question file of this game, with or without the lock
//   value in byte 0, or one without questions) is left exactly as it was, byte for byte and
//   with its modification time, so it was never written at all; no file at all stays no file;
// - in a file it can play only header byte 0 (the lock byte), bytes 1 to 3 (the date of the
//   last update) and the VIEWED field of its records ever change, the size never does, and a
//   changed VIEWED holds "Y" or "N";
// - once anything of the file changed, the game ends with the file locked (byte 0 = 0xFD),
//   however it ends;
// - the game ends with a known status or by the alert box's Quit; no other exception escapes,
//   and no termination request is left pending for the next run.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/testing/headless.h"
#include "display/copyright.h"
#include "fuzz/fuzz_check.h"
#include "game/session.h"
#include "game/zunktriv.h"
#include "questions/dbf.h"
#include "questions/question_file.h"
#include "questions/question_schema.h"

namespace {

using zt::fuzz::show;

// A directory of its own for the question file, made once; the file is written anew for
// every input. A named file rather than a memory file: the game opens it by name, checks it is
// a regular file and locks it, as it does with a player's file. The shared-memory file system
// where there is one (the game flushes the file at every end, which costs a disk dearly), else
// $TMPDIR.
class FileDir {
 public:
  FileDir() {
    std::string tmpl = "/dev/shm/zt-fuzz-game-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      const char* base = std::getenv("TMPDIR");
      tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zt-fuzz-game-XXXXXX";
      ZT_FUZZ_CHECK(::mkdtemp(tmpl.data()) != nullptr,
                    std::string("cannot make a directory: ") + std::strerror(errno));
    }
    dir_ = tmpl;
    path_ = dir_ + "/" + zt::kQuestionFileName;
  }
  ~FileDir() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  FileDir(const FileDir&) = delete;
  FileDir& operator=(const FileDir&) = delete;

  const std::string& path() const { return path_; }

  // Writes the image as the question file; no value: no file at all.
  void put(const std::optional<std::string_view>& image) {
    ::unlink(path_.c_str());
    if (!image) return;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ZT_FUZZ_CHECK(fd >= 0, std::strerror(errno));
    std::size_t done = 0;
    while (done < image->size()) {
      const ssize_t n = ::write(fd, image->data() + done, image->size() - done);
      ZT_FUZZ_CHECK(n > 0, std::strerror(errno));
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }

  // When the file was last modified (nanoseconds), or -1 when it does not exist.
  long long mtime() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
  }

  // The file's bytes now; no value when it does not exist.
  std::optional<std::string> get() const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ZT_FUZZ_CHECK(errno == ENOENT, std::strerror(errno));
      return std::nullopt;
    }
    std::string bytes;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      ZT_FUZZ_CHECK(n >= 0, std::strerror(errno));
      if (n == 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
  }

 private:
  std::string dir_;
  std::string path_;
};

// The keys a script byte stands for: everything the game's waits react to, and a termination
// request (SIGTERM, as from kill).
constexpr int kTerminate = -1;
int key_of(std::uint8_t b) {
  static constexpr int kKeys[] = {
      zt::key::kSpace,
      zt::key::kEnter,
      zt::key::kEsc,
      zt::key::kUp,
      zt::key::kDown,
      zt::key::kLeft,
      zt::key::kRight,
      zt::key::kHome,
      zt::key::kEnd,
      zt::key::kPgUp,
      zt::key::kPgDn,
      'A',
      'B',
      'C',
      'D',
      'b',
      'Q',
      'q',
      'R',
      'r',
      'x',
      kTerminate,
  };
  constexpr std::size_t n = sizeof kKeys / sizeof kKeys[0];
  return kKeys[b % n];
}

// The player: keys from the script, pressed whenever the game waits for one (polls included);
// a termination request where the script says so, and a hang-up once the script is used up, so
// that every game ends through its own shut-down.
class ScriptedTerminal final : public zt::Terminal {
 public:
  explicit ScriptedTerminal(zt::FakeClock& clock) : clock_(clock), inner_(clock) {
    inner_.max_empty_polls_ = 1 << 30;  // only the probe reply comes from the inner terminal
  }
  void push(int key) { script_.push_back(key); }

  void present(const zt::Frame& frame) override { inner_.present(frame); }
  std::optional<int> read_key(std::optional<zt::Millis> timeout) override {
    if (std::optional<int> reply = inner_.read_key(zt::Millis{0})) return reply;
    if (script_.empty()) {
      zt::request_termination(SIGHUP);
      return std::nullopt;
    }
    const int key = script_.front();
    script_.pop_front();
    if (key == kTerminate) {
      zt::request_termination(SIGTERM);
      return std::nullopt;
    }
    if (timeout) clock_.advance(zt::Millis{1});
    return key;
  }
  void discard_input() override { inner_.discard_input(); }
  bool is_terminal() const override { return true; }
  void write_raw(std::string_view bytes) override { inner_.write_raw(bytes); }
  bool input_within(zt::Millis timeout) override { return inner_.input_within(timeout); }
  bool glyphs_loadable() const override { return true; }
  void reset_mode() override { inner_.reset_mode(); }

 private:
  zt::FakeClock& clock_;
  zt::HeadlessTerminal inner_;
  std::deque<int> script_;
};

// Where a record's VIEWED byte lies, for a file the game can play.
struct Layout {
  std::size_t header_len = 0;
  std::size_t rec_len = 0;
  std::size_t viewed_offset = 0;
  std::uint32_t count = 0;
};

// The layout of the image when the game can play it: byte 0 holds the table or the lock value,
// and with the table value there it is a question file with at least one question.
std::optional<Layout> playable(std::string_view image, const std::string& scratch) {
  if (image.empty()) return std::nullopt;
  const auto b0 = static_cast<std::uint8_t>(image[0]);
  if (b0 != zt::dbf::kVersion && b0 != zt::QuestionFile::kLockValue) return std::nullopt;
  std::string copy(image);
  copy[0] = static_cast<char>(zt::dbf::kVersion);
  {
    ::unlink(scratch.c_str());
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ZT_FUZZ_CHECK(fd >= 0, std::strerror(errno));
    ZT_FUZZ_CHECK(::write(fd, copy.data(), copy.size()) == static_cast<ssize_t>(copy.size()),
                  std::strerror(errno));
    ::close(fd);
  }
  std::optional<Layout> out;
  {
    zt::Result<zt::dbf::Table> t =
        zt::dbf::Table::open(scratch, zt::question_requirements(), zt::dbf::Access::ReadOnly);
    if (t.ok() && t->count() > 0) {
      const zt::dbf::Field& viewed = t->fields()[*t->field_index("VIEWED")];
      out = Layout{t->header_length(), t->record_length(), viewed.offset, t->count()};
    }
  }
  ::unlink(scratch.c_str());
  return out;
}

// Whether `offset` is a byte the game may change in a playable file.
bool may_change(const Layout& l, std::size_t offset) {
  if (offset <= 3) return true;  // the lock byte and the date of the last update
  if (offset < l.header_len) return false;
  const std::size_t rel = offset - l.header_len;
  if (rel / l.rec_len >= l.count) return false;
  return rel % l.rec_len == l.viewed_offset;
}

}  // namespace

namespace {

// An input taken apart: the question file image (none: no file), the key script and the time of
// day the game starts at.
struct GameInput {
  std::optional<std::string_view> image;
  std::string_view keys;
  double time_of_day = 45296.78;
};

GameInput split_input(std::string_view input) {
  GameInput in;
  if (input.size() >= 3) {
    const std::size_t key_bytes =
        std::min<std::size_t>(static_cast<std::uint8_t>(input[0]), input.size() - 3);
    const unsigned hundredths =
        static_cast<std::uint8_t>(input[1]) | (static_cast<unsigned>(input[2]) << 8);
    in.time_of_day = 45000.0 + hundredths / 100.0;
    in.image = input.substr(3, input.size() - 3 - key_bytes);
    in.keys = input.substr(input.size() - key_bytes);
  }
  return in;
}

// Plays one game on the file at `file_name` with the keys of the script; its exit status, the
// alert box's Quit included. Any other way out of the game fails the check.
int play(const std::string& file_name, std::string_view keys, double time_of_day) {
  int status = -1;
  zt::FakeClock clock;
  clock.set_time_of_day(time_of_day);
  zt::RecordingSpeaker speaker(clock);
  ScriptedTerminal terminal(clock);
  for (char k : keys) terminal.push(key_of(static_cast<std::uint8_t>(k)));
  zt::Console console(terminal, speaker, clock);
  zt::Session session(console);
  session.file_name = file_name;
  zt::CopyrightState copyright;
  try {
    status = zt::ZUNKTRIV(session, copyright);
  } catch (const zt::QuitProgram& quit) {
    status = quit.status;
  } catch (const std::exception& e) {
    ZT_FUZZ_CHECK(false, std::string("the game ended with an exception: ") + e.what());
  } catch (const zt::Interrupted& stop) {
    ZT_FUZZ_CHECK(false,
                  "a termination request escaped the game: signal " + std::to_string(stop.signal));
  }
  return status;
}

// A file the game could play, after the game: the same size, only the bytes it may change
// changed (VIEWED marks to "Y" or "N"), and locked when anything changed.
void check_played_file(std::string_view image, const std::string& after, const Layout& layout) {
  ZT_FUZZ_CHECK(after.size() == image.size(), "the file's size changed from " +
                                                  std::to_string(image.size()) + " to " +
                                                  std::to_string(after.size()));
  bool changed = false;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] == image[i]) continue;
    changed = true;
    ZT_FUZZ_CHECK(may_change(layout, i), "byte " + std::to_string(i) + " changed from " +
                                             show(image.substr(i, 1)) + " to " +
                                             show(after.substr(i, 1)));
    if (i >= layout.header_len) {
      const char mark = after[i];
      ZT_FUZZ_CHECK(mark == 'Y' || mark == 'N', "a VIEWED mark became " + show(after.substr(i, 1)));
    }
  }
  if (changed) {
    ZT_FUZZ_CHECK(static_cast<std::uint8_t>(after[0]) == zt::QuestionFile::kLockValue,
                  "the game ended with the file changed but not locked (byte 0 " +
                      show(after.substr(0, 1)) + ")");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FileDir files;
  static const std::string scratch = files.path() + ".check";
  const GameInput in = split_input(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<std::string_view>& image = in.image;

  files.put(image);
  const long long written_at = files.mtime();
  const std::optional<Layout> layout = image ? playable(*image, scratch) : std::nullopt;

  zt::clear_termination();
  const int status = play(files.path(), in.keys, in.time_of_day);
  zt::clear_termination();
  ZT_FUZZ_CHECK(status == 0 || status == 1 || status == 128 + SIGTERM || status == 128 + SIGHUP,
                "exit status " + std::to_string(status));

  const std::optional<std::string> after = files.get();
  if (!image) {
    ZT_FUZZ_CHECK(!after, "a question file appeared where there was none");
    return 0;
  }
  ZT_FUZZ_CHECK(after.has_value(), "the question file is gone");
  if (!layout) {
    ZT_FUZZ_CHECK(*after == *image, "a file the game cannot play was changed: " + show(*image) +
                                        " became " + show(*after));
    ZT_FUZZ_CHECK(files.mtime() == written_at,
                  "a file the game cannot play was written (its bytes put back)");
    return 0;
  }
  check_played_file(*image, *after, *layout);
  return 0;
}
