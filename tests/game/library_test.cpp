// SPDX-License-Identifier: MIT
// The question file routines against real files and the headless console: the lock byte, the
// opening and its failures, the random number and the draw.
#include "game/library.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "console/testing/headless.h"
#include "tests/questions/dbf_test_support.h"

namespace zt {
namespace {

using testing::make_question_file;
using testing::numbered_rows;
using testing::read_bytes;
using testing::run_program;
using testing::TempDir;
using testing::write_bytes;

constexpr std::size_t kHeaderLen = 289;
constexpr std::size_t kRecLen = 293;
constexpr std::size_t kViewedOff = 292;

// The VIEWED byte of every record, read from the file itself (a second descriptor).
std::string marks_in(const std::string& path) {
  const std::string b = read_bytes(path);
  std::string m;
  for (std::size_t at = kHeaderLen; at + kRecLen <= b.size(); at += kRecLen)
    m += b[at + kViewedOff];
  return m;
}

// The VIEWED values in dbfdump's one-line-per-field output.
std::string marks_in_dump(const std::string& out) {
  std::string m;
  for (std::size_t at = out.find("VIEWED: "); at != std::string::npos;
       at = out.find("VIEWED: ", at + 1)) {
    m += out[at + 8];
  }
  return m;
}

// The file's modification time, in nanoseconds.
long long mtime_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

// Sets the modification time an hour back, so that any write to the file shows in it.
void age(const std::string& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The text inside the alert box's double frame, its lines joined with single blanks.
std::string alert_text(const Screen& screen) {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    const std::string line = row_text(screen, row);
    const std::size_t first = line.find("║");
    const std::size_t last = line.rfind("║");
    if (first == std::string::npos || last == first) continue;
    for (const char c : line.substr(first + 3, last - first - 3)) {
      if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
    }
    if (!out.empty() && out.back() != ' ') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A clock that moves on by `step` each time it is read: a long piece of work.
class SteppingClock final : public Clock {
 public:
  TimePoint now() const override { return now_ += step; }
  void sleep_until(TimePoint when) override { now_ = std::max(now_, when); }
  double seconds_since_midnight() const override { return 45296.78; }
  std::chrono::milliseconds step{0};

 private:
  mutable TimePoint now_{};
};

class SilentSpeaker final : public Speaker {
 public:
  void play(int, std::chrono::nanoseconds) override {}
};

// A headless terminal that can run something at the next blocking key wait: the player doing
// something else while the alert box waits.
class HookedTerminal final : public Terminal {
 public:
  explicit HookedTerminal(FakeClock& clock) : inner(clock) {}
  HeadlessTerminal inner;
  std::function<void()> at_next_wait;

  void present(const Frame& frame) override { inner.present(frame); }
  std::optional<int> read_key(std::optional<Millis> timeout) override {
    if (!timeout && at_next_wait) {
      auto hook = std::move(at_next_wait);
      at_next_wait = nullptr;
      hook();
    }
    return inner.read_key(timeout);
  }
  void discard_input() override { inner.discard_input(); }
  bool is_terminal() const override { return inner.is_terminal(); }
  void write_raw(std::string_view bytes) override { inner.write_raw(bytes); }
  bool input_within(Millis timeout) override { return inner.input_within(timeout); }
  bool glyphs_loadable() const override { return inner.glyphs_loadable(); }
  void reset_mode() override { inner.reset_mode(); }
};

class LibraryTest : public ::testing::Test {
 protected:
  LibraryTest() { s.file_name = dir.file("ZUNKTRIV.dat"); }

  // A question file of `n` records with these marked, locked as between sessions.
  void make_locked(int n, const std::vector<int>& marked = {}) {
    make_question_file(s.file_name, numbered_rows(n, marked));
    std::string b = read_bytes(s.file_name);
    b[0] = '\xFD';
    write_bytes(s.file_name, b);
  }
  // Unlocks and opens the file, as the driver does at start-up.
  void start() {
    SECURITY(s, s.file_name, false);
    OPEN_LIBRARY(s);
    ASSERT_TRUE(s.question_file.is_open());
  }
  // A time of day at which RND(n) gives k.
  static double time_for(int n, int k) {
    for (int i = 0; i < 1000; ++i) {
      const double t = 45290.0 + i / 100.0;
      if (RND(TimeOfDay{t}, n) == k) return t;
    }
    ADD_FAILURE() << "no time gives " << k << " of " << n;
    return 0;
  }
  void draw_at(double t) {
    clock.set_time_of_day(t);
    DRAW_QUESTION(s);
  }

  TempDir dir;
  FakeClock clock;
  RecordingSpeaker speaker{clock};
  HookedTerminal term{clock};
  Console con{term, speaker, clock};
  Session s{con};
};

TEST(Rnd, ReproducesTheWorkedCases) {
  struct Case {
    double seconds;
    int n;
    int expected;
  };
  const std::vector<Case> cases =
      {
          {45296.78, 500, 175},  // 12:34:56.78: 678 -> 461733 -> 6173 -> 6174 mod 500 + 1
          {45293.15, 500, 19},   // 315 -> 100178 -> "0017" -> 18 mod 500 + 1
          {45299.99, 2, 2},      // 999 -> seven digits -> "******" -> 0 -> 1 mod n + 1
          {45299.99, 500, 2},   {19.99, 1000, 2}, {86399.99, 7, 2},
          {45290.00, 2, 2},  // 0 -> 2 -> "     2" -> four blanks -> 0
          {45290.00, 500, 2},   {0.0, 1000, 2},   {10.0, 3, 2},
          {45296.78, 1, 1},     {45299.99, 1, 1}, {45290.00, 1, 1},
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "seconds " << c.seconds << ", n " << c.n);
    EXPECT_EQ(RND(TimeOfDay{c.seconds}, c.n), c.expected);
  }
}

TEST(Rnd, StaysWithinOneToN) {
  // The result depends on the last digit of the seconds and the hundredths: 1000 inputs.
  for (int n : {1, 2, 3, 7, 500, 9999, 1000000}) {
    for (int i = 0; i < 1000; ++i) {
      const double t = 45290.0 + i / 100.0;
      const int r = RND(TimeOfDay{t}, n);
      ASSERT_GE(r, 1) << t << " " << n;
      ASSERT_LE(r, n) << t << " " << n;
      if (n == 1) {
        ASSERT_EQ(r, 1);
      }
    }
  }
  EXPECT_EQ(RND(TimeOfDay{45296.78}, 0), 1) << "no division by zero";
}

TEST_F(LibraryTest, RndReadsTheConsoleClock) {
  clock.set_time_of_day(45296.78);
  EXPECT_EQ(RND(s, 500), 175);
}

TEST_F(LibraryTest, SecurityWritesOnlyTheLockByte) {
  make_question_file(s.file_name, numbered_rows(3));
  const std::string unlocked = read_bytes(s.file_name);
  std::string locked = unlocked;
  locked[0] = '\xFD';

  EXPECT_EQ(SECURITY(s, s.file_name, true), "");
  EXPECT_EQ(read_bytes(s.file_name), locked);
  EXPECT_EQ(SECURITY(s, s.file_name, false), "");
  EXPECT_EQ(read_bytes(s.file_name), unlocked);
  EXPECT_EQ(s.question_file.lock_byte_found(), std::optional<std::uint8_t>(0xFD));
  SECURITY(s, s.file_name, false);
  EXPECT_EQ(read_bytes(s.file_name), unlocked);
  EXPECT_EQ(s.question_file.lock_byte_found(), std::optional<std::uint8_t>(0x03));
}

TEST_F(LibraryTest, SecurityLeavesFilesThatAreNoQuestionFileAlone) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string memo_table(400, ' ');
  memo_table[0] = '\x83';
  std::string other_table(400, ' ');
  other_table[0] = 0x30;
  const std::vector<Case> cases = {
      {"a text file", "Dear diary,\nnothing happened.\n"},
      {"an empty file", ""},
      {"another table format", other_table},
      {"a table with a memo file", memo_table},
  };
  const std::string before = con.color();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(s.file_name, c.bytes);
    for (bool lock : {true, false}) {
      EXPECT_EQ(SECURITY(s, s.file_name, lock), "");
      EXPECT_EQ(read_bytes(s.file_name), c.bytes);
    }
  }
  // A missing file stays missing; nothing is shown.
  const std::string missing = dir.file("nothing.dat");
  SECURITY(s, missing, false);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(con.color(), before);
  EXPECT_TRUE(term.inner.waits().empty());
}

// A file named like the question file whose first byte happens to be the lock value, but which
// is no question file of this game: the unlock writes nothing to it (its modification time
// stays too), and the open reports why in words the player can act on.
TEST_F(LibraryTest, UnlockLeavesALockedFileThatIsNoQuestionFileAlone) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;  // in the alert and in Quit's message
  };
  auto question_file_but = [&](const std::function<void(std::string&)>& change) {
    std::filesystem::remove(s.file_name);
    make_locked(3);
    std::string b = read_bytes(s.file_name);
    change(b);
    return b;
  };
  // An xz archive of nothing: its magic number begins with 0xFD.
  const std::string xz(
      "\xFD"
      "7zXZ\0\0\x04\xE6\xD6\xB4\x46\0\0\0\0\x1C\xDF\x44\x21\x1F\xB6\xF3\x7D"
      "\x01\0\0\0\0\x04YZ",
      32);
  const std::vector<Case> cases = {
      {"an xz archive", xz,
       "not a question file of this game, so it was left as it is (the header length 55014 runs "
       "past the end of "
       "the 32-byte file)"},
      {"the lock byte alone", "\xFD", "fewer than the 32 of a table header"},
      {"a text after the lock byte", "\xFDQuestion, answer\n", "not a question file of this game"},
      {"a question file cut short",
       question_file_but([](std::string& b) { b.resize(b.size() - 100); }),
       "shorter than its header says"},
      {"a table without VIEWED", question_file_but([](std::string& b) { b[32 * 8 + 2] = 'X'; }),
       "no field VIEWED"},
      {"a question file without questions", question_file_but([](std::string& b) { b[4] = 0; }),
       "holds no questions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(s.file_name, c.bytes);
    age(s.file_name);
    const long long mtime = mtime_of(s.file_name);
    SECURITY(s, s.file_name, false);
    EXPECT_TRUE(read_bytes(s.file_name) == c.bytes) << "the unlock wrote to the file";
    EXPECT_EQ(mtime_of(s.file_name), mtime);
    EXPECT_FALSE(s.question_file.lock_byte_found().has_value());
    ASSERT_TRUE(s.question_file.unlock_refusal().has_value());
    EXPECT_NE(s.question_file.unlock_refusal()->find(c.reason), std::string::npos)
        << *s.question_file.unlock_refusal();
    EXPECT_EQ(s.question_file.unlock_refusal()->rfind(s.file_name + ": ", 0), 0u)
        << *s.question_file.unlock_refusal();

    const std::size_t waits = term.inner.waits().size();
    term.inner.push_key(key::kEnter);  // Quit
    try {
      OPEN_LIBRARY(s);
      ADD_FAILURE() << "opened";
    } catch (const QuitProgram& quit) {
      EXPECT_EQ(quit.message.rfind(*s.question_file.unlock_refusal() + "\n", 0), 0u)
          << quit.message;
    }
    ASSERT_EQ(term.inner.waits().size(), waits + 1);
    EXPECT_NE(screen_text(term.inner.waits().back()).find(s.file_name), std::string::npos);
    EXPECT_TRUE(read_bytes(s.file_name) == c.bytes) << "the file changed";
    EXPECT_EQ(mtime_of(s.file_name), mtime);
  }
}

// The lock byte at the end goes to the file the game opened, whatever file has the name by then.
TEST_F(LibraryTest, TheLockGoesToTheFileTheTableOpened) {
  make_locked(4);
  start();
  draw_at(time_for(4, 2));
  const std::string renamed = dir.file("renamed.dat");
  ASSERT_EQ(std::rename(s.file_name.c_str(), renamed.c_str()), 0);
  make_question_file(s.file_name, numbered_rows(5));  // another table under the name, unlocked
  const std::string other = read_bytes(s.file_name);
  close_tables(s);
  SECURITY(s, s.file_name, true);
  EXPECT_EQ(read_bytes(renamed)[0], '\xFD');
  EXPECT_EQ(marks_in(renamed), "NYNN");
  EXPECT_TRUE(read_bytes(s.file_name) == other) << "the table under the name was written";
  EXPECT_TRUE(dbf::Table::open(s.file_name).ok()) << "and is free";
}

// A question file cut short by another program while the game plays: the close reports it (the
// alert box), and neither the close nor the lock writes to it.
TEST_F(LibraryTest, AFileCutShortWhileOpenIsReportedAndNotWritten) {
  make_locked(4);
  start();
  draw_at(time_for(4, 2));
  ASSERT_EQ(::truncate(s.file_name.c_str(), 100), 0);
  const std::string cut = read_bytes(s.file_name);
  term.inner.push_keys({key::kRight, key::kEnter});  // Default: go on
  close_tables(s);
  ASSERT_EQ(term.inner.waits().size(), 2u) << "one alert, two keys";
  const std::string alert = alert_text(term.inner.waits().front());
  EXPECT_NE(
      alert.find(
          "the file is now 100 bytes, it had 1462 when it was opened: another program changed it"),
      std::string::npos)
      << alert;
  SECURITY(s, s.file_name, true);
  EXPECT_TRUE(read_bytes(s.file_name) == cut)
      << "now " << read_bytes(s.file_name).size() << " bytes";
}

// A count that takes a while shows how far it has come on the question box's line 16, in bright
// white on blue, and leaves the colour and the output position as a quick count does; a quick
// count shows nothing there.
TEST_F(LibraryTest, ALongCountShowsHowFarItHasCome) {
  make_locked(20000, {7});
  struct Seen {
    std::string row16;
    std::uint8_t attr = 0;
    std::string colour;
    int row = 0, col = 0;
    int presents = 0;
  };
  auto count_with = [&](std::chrono::milliseconds step) {
    SteppingClock slow;
    slow.step = step;
    SilentSpeaker quiet;
    HeadlessTerminal screen{clock};
    Console console{screen, quiet, slow};
    Session session{console};
    session.file_name = s.file_name;
    SECURITY(session, session.file_name, false);
    OPEN_LIBRARY(session);
    EXPECT_EQ(session.TOTVIEWED, 1);
    close_tables(session);
    SECURITY(session, session.file_name, true);
    return Seen{row_text(screen.shown(), 16),
                screen.shown().at(16, 30).attr,
                console.color(),
                console.row(),
                console.col(),
                screen.presents()};
  };
  const Seen quick = count_with(std::chrono::milliseconds{0});
  const Seen slow = count_with(std::chrono::milliseconds{200});
  EXPECT_EQ(quick.row16, std::string(80, ' '));
  EXPECT_EQ(quick.presents, 1) << "the message alone";
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(slow.row16, m, std::regex(" {14}( *)Record ([0-9]+) of 20000( *) {15}")))
      << slow.row16;
  EXPECT_LE(m[3].length() - m[1].length(), 1) << "centred in the box";
  EXPECT_EQ(slow.attr, 0x1F) << "bright white on blue";
  EXPECT_GT(slow.presents, 1) << "shown at once";
  EXPECT_EQ(slow.colour, quick.colour);
  EXPECT_EQ(slow.row, quick.row);
  EXPECT_EQ(slow.col, quick.col);
}

TEST_F(LibraryTest, SecurityNeverWritesWhileAnotherProgramHoldsTheFile) {
  make_locked(3);
  const std::string locked = read_bytes(s.file_name);
  std::string unlocked = locked;
  unlocked[0] = 0x03;
  write_bytes(s.file_name, unlocked);
  auto other = dbf::Table::open(s.file_name);  // another holder of the file
  ASSERT_TRUE(other.ok()) << other.error();
  SECURITY(s, s.file_name, true);
  EXPECT_EQ(read_bytes(s.file_name), unlocked);
  EXPECT_FALSE(s.question_file.lock_byte_found().has_value());
}

TEST_F(LibraryTest, SecurityClosesTheOpenTableFirst) {
  make_locked(3);
  start();
  SECURITY(s, s.file_name, true);
  EXPECT_FALSE(s.question_file.is_open());
  EXPECT_EQ(read_bytes(s.file_name)[0], '\xFD');
}

TEST_F(LibraryTest, OpenLibraryShowsItsMessageAndCountsTheMarks) {
  // "y", " " and "N" are not marks; only "Y" is.
  auto rows = numbered_rows(6, {2, 5});
  rows[2].viewed = "y";
  rows[3].viewed = " ";
  make_question_file(s.file_name, rows);
  s.QUESTIONS = 9;
  s.RIGHTANS = 8;
  s.VALUE = 32;
  OPEN_LIBRARY(s);
  ASSERT_TRUE(s.question_file.is_open());
  EXPECT_EQ(s.MAX_REC, 6);
  EXPECT_EQ(s.TOTVIEWED, 2);
  EXPECT_EQ(s.QUESTIONS, 0);
  EXPECT_EQ(s.RIGHTANS, 0);
  EXPECT_EQ(s.VALUE, 0);

  const Screen& screen = con.screen();
  EXPECT_EQ(row_text(screen, 14),
            std::string(27, ' ') + "Selecting Questions....." + std::string(29, ' '));
  for (int col = 14; col <= 64; ++col) {
    EXPECT_EQ(screen.at(14, col).attr, 0x9E) << "blinking yellow on blue at column " << col;
  }
  EXPECT_EQ(screen.at(14, 13).attr, 0x07);
  EXPECT_EQ(screen.at(14, 65).attr, 0x07);
  EXPECT_TRUE(term.inner.waits().empty()) << "no alert";
}

TEST_F(LibraryTest, OpenLibraryRefusesUnplayableFilesAndLeavesThemAsTheyWere) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  auto locked_with = [](const std::function<void(std::string&)>& change) {
    return [change](const std::string& path) {
      make_question_file(path, numbered_rows(3));
      std::string b = read_bytes(path);
      b[0] = '\xFD';
      change(b);
      write_bytes(path, b);
    };
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, "No such file"},
      {"empty table",
       [](const std::string& path) {
         make_question_file(path, {});
         std::string b = read_bytes(path);
         b[0] = '\xFD';
         write_bytes(path, b);
       },
       "holds no questions"},
      {"no VIEWED field", locked_with([](std::string& b) { b[32 * 8 + 2] = 'X'; }),
       "no field VIEWED"},
      {"record count too large", locked_with([](std::string& b) { b[4] = 9; }),
       "shorter than its header says"},
      {"text file", [](const std::string& path) { write_bytes(path, "question,answer\n"); },
       "not a dBASE III table"},
      {"still locked: another table format",
       [](const std::string& path) { write_bytes(path, std::string(300, '\x30')); },
       "version byte 0x30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(s.file_name);
    c.make(s.file_name);
    const bool existed = std::filesystem::exists(s.file_name);
    const std::string before = read_bytes(s.file_name);
    const std::size_t waits = term.inner.waits().size();
    term.inner.push_key(key::kEnter);  // "Quit", the first choice
    SECURITY(s, s.file_name, false);
    try {
      OPEN_LIBRARY(s);
      ADD_FAILURE() << "opened";
    } catch (const QuitProgram& quit) {
      EXPECT_EQ(quit.status, 1);
      EXPECT_NE(quit.message.find(c.reason), std::string::npos) << quit.message;
      EXPECT_NE(quit.message.find(s.file_name), std::string::npos) << quit.message;
      EXPECT_NE(quit.message.find("OPEN_LIBRARY"), std::string::npos) << quit.message;
    }
    EXPECT_FALSE(s.question_file.is_open());
    EXPECT_EQ(std::filesystem::exists(s.file_name), existed);
    EXPECT_EQ(read_bytes(s.file_name), before) << "the file changed";
    ASSERT_EQ(term.inner.waits().size(), waits + 1);
    const std::string alert = screen_text(term.inner.waits().back());
    EXPECT_NE(alert.find(" Quit "), std::string::npos) << alert;
    EXPECT_NE(alert.find(" Retry "), std::string::npos) << alert;
  }
}

TEST_F(LibraryTest, OpenLibraryRetryWaitsForTheOtherProgram) {
  make_locked(4, {1});
  std::optional<dbf::Table> other;
  {
    // The other program opened the file while it was unlocked.
    std::string b = read_bytes(s.file_name);
    b[0] = 0x03;
    write_bytes(s.file_name, b);
    auto t = dbf::Table::open(s.file_name);
    ASSERT_TRUE(t.ok()) << t.error();
    other = std::move(*t);
  }
  const std::string before = read_bytes(s.file_name);
  // The player closes the other program while the alert box waits, then chooses Retry.
  term.at_next_wait = [&] { ASSERT_TRUE(other->close()); };
  term.inner.push_keys({key::kRight, key::kEnter});
  SECURITY(s, s.file_name, false);
  EXPECT_EQ(read_bytes(s.file_name), before) << "no write while the other program held it";
  OPEN_LIBRARY(s);
  ASSERT_TRUE(s.question_file.is_open());
  EXPECT_EQ(s.MAX_REC, 4);
  EXPECT_EQ(s.TOTVIEWED, 1);
  ASSERT_EQ(term.inner.waits().size(), 2u) << "one alert, two keys";
  const std::string alert = screen_text(term.inner.waits()[0]);
  EXPECT_NE(alert.find("in use"), std::string::npos) << alert;
  // Who probably holds it, and what to do.
  EXPECT_NE(alert.find("Another game is probably playing this file"), std::string::npos) << alert;
  EXPECT_NE(alert.find("then choose Retry."), std::string::npos) << alert;
}

TEST_F(LibraryTest, OpenLibraryRetryUnlocksAgain) {
  // The file is missing when the game starts; the player puts it in place, then chooses Retry.
  term.at_next_wait = [&] { make_locked(2, {2}); };
  term.inner.push_keys({key::kRight, key::kEnter});
  SECURITY(s, s.file_name, false);
  OPEN_LIBRARY(s);
  ASSERT_TRUE(s.question_file.is_open());
  EXPECT_EQ(s.MAX_REC, 2);
  EXPECT_EQ(s.TOTVIEWED, 1);
  EXPECT_EQ(read_bytes(s.file_name)[0], 0x03);
}

TEST_F(LibraryTest, DrawTakesTheRandomRecordWhenItIsUnasked) {
  make_locked(10, {1, 2});
  start();
  s.QUESTIONS = 3;
  draw_at(time_for(10, 6));
  EXPECT_EQ(s.question_file.recno(), 6u);
  EXPECT_EQ(s.QUESTIONS, 4);
  EXPECT_EQ(s.TOTVIEWED, 3);
  EXPECT_EQ(marks_in(s.file_name), "YYNNNYNNNN") << "written at once";
  const QuestionRecord q = current_question(s);
  EXPECT_EQ(q.question, "Question 6");
  EXPECT_EQ(category_number(*q.category), 6);
}

TEST_F(LibraryTest, DrawLandsOnTheOnlyUnaskedRecordWhereverRndPoints) {
  make_locked(10, {1, 2, 3, 5, 6, 7, 8, 9, 10});
  start();
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    draw_at(time_for(10, k));
    EXPECT_EQ(s.question_file.recno(), 4u);
    EXPECT_EQ(s.TOTVIEWED, 10);
    EXPECT_EQ(s.QUESTIONS, 1);
    EXPECT_EQ(marks_in(s.file_name), "YYYYYYYYYY");
    // Giving it back restores the counters and the mark.
    WITHDRAW_QUESTION(s);
    EXPECT_EQ(s.TOTVIEWED, 9);
    EXPECT_EQ(s.QUESTIONS, 0);
    EXPECT_EQ(marks_in(s.file_name), "YYYNYYYYYY");
  }
}

TEST_F(LibraryTest, DrawWrapsToTheFirstRecord) {
  make_locked(10, {2, 3, 4, 6, 7, 8, 9, 10});
  start();
  draw_at(time_for(10, 7));
  EXPECT_EQ(s.question_file.recno(), 1u);
  EXPECT_EQ(marks_in(s.file_name), "YYYYNYYYYY");
  draw_at(time_for(10, 9));
  EXPECT_EQ(s.question_file.recno(), 5u);
  EXPECT_EQ(s.TOTVIEWED, 10);
}

// The record the draw must take for the pick `pick`, found the way the draw is specified: in the
// file itself, from the picked record forward while its VIEWED is exactly "Y", from the last
// record to the first. 0 when every record is marked.
std::uint32_t walk_in_file(const std::string& path, std::uint32_t pick) {
  const std::string m = marks_in(path);
  const auto n = static_cast<std::uint32_t>(m.size());
  std::uint32_t r = pick;
  for (std::uint32_t seen = 0; seen < n; ++seen) {
    if (m[r - 1] != 'Y') return r;
    r = r == n ? 1 : r + 1;
  }
  return 0;
}

// The file `path` with these VIEWED bytes, record by record.
void put_marks(const std::string& path, std::string_view marks) {
  std::string b = read_bytes(path);
  for (std::size_t i = 0; i < marks.size(); ++i)
    b[kHeaderLen + i * kRecLen + kViewedOff] = marks[i];
  write_bytes(path, b);
}

TEST_F(LibraryTest, DrawTakesTheRecordTheWalkOverTheFileTakes) {
  // For each pattern of marks (values other than "Y" count as unasked) and every pick that RND
  // gives over a second of times of day: the draw, which finds its record in the marks held in
  // memory, takes the record the walk over the file's marks takes; the withdrawal puts the file
  // back as it was. Then a run of draws without withdrawals, each checked the same way, until
  // the cycle starts again.
  const std::vector<std::string> patterns = {
      "N",
      "NNNNNNNNNN",
      "YYYYYYYYYN",
      "NYYYYYYYYY",  // every pick after record 1 wraps to it
      "YYNYYYYNYY",
      "Y Yy YYYYY",
      std::string(70, 'Y') + "N" + std::string(59, 'Y'),  // one free record in the second word
      "N" + std::string(129, 'Y'),
      std::string(64, 'Y') + std::string(64, 'N') + std::string(2, 'Y'),
  };
  for (const std::string& marks : patterns) {
    SCOPED_TRACE(marks);
    const int n = static_cast<int>(marks.size());
    std::remove(s.file_name.c_str());
    make_locked(n);
    put_marks(s.file_name, marks);
    start();
    std::set<int> picks;
    bool wrapped = false;
    for (int i = 0; i < 1000; ++i) {
      const double t = 45290.0 + i / 100.0;
      const int pick = RND(TimeOfDay{t}, n);
      if (!picks.insert(pick).second) continue;
      const std::string before = marks_in(s.file_name);
      const std::uint32_t expected = walk_in_file(s.file_name, static_cast<std::uint32_t>(pick));
      draw_at(t);
      ASSERT_EQ(s.question_file.recno(), expected) << "pick " << pick;
      wrapped = wrapped || expected < static_cast<std::uint32_t>(pick);
      EXPECT_EQ(marks_in(s.file_name)[expected - 1], 'Y');
      WITHDRAW_QUESTION(s);
      std::string now = before;
      now[expected - 1] = 'N';
      ASSERT_EQ(marks_in(s.file_name), now);
    }
    if (marks.find_first_not_of('Y') == 0 && marks.find('Y') != std::string::npos) {
      EXPECT_TRUE(wrapped) << "no pick wrapped to record 1";
    }
    for (int i = 0; s.TOTVIEWED < s.MAX_REC; ++i) {
      const double t = 45290.0 + (i * 37 % 1000) / 100.0;
      const std::uint32_t expected =
          walk_in_file(s.file_name, static_cast<std::uint32_t>(RND(TimeOfDay{t}, n)));
      draw_at(t);
      ASSERT_EQ(s.question_file.recno(), expected) << "draw " << i;
    }
    EXPECT_EQ(marks_in(s.file_name), std::string(marks.size(), 'Y'));
    draw_at(45290.0);  // RND gives 2 (1 for one record) and the cycle starts again
    EXPECT_EQ(s.question_file.recno(), n == 1 ? 1u : 2u);
    EXPECT_EQ(s.TOTVIEWED, 1);
    close_tables(s);
  }
}

TEST_F(LibraryTest, DrawResetsTheLibraryWhenEveryQuestionWasAsked) {
  make_locked(5, {1, 2, 3, 4, 5});
  start();
  EXPECT_EQ(s.TOTVIEWED, 5);
  con.set_color("w+/gr");
  con.clear({0, 0, 24, 79});
  draw_at(time_for(5, 3));
  EXPECT_EQ(s.question_file.recno(), 3u);
  EXPECT_EQ(marks_in(s.file_name), "NNYNN");
  EXPECT_EQ(s.TOTVIEWED, 1);
  EXPECT_EQ(s.QUESTIONS, 1);
  // The reset leaves the question box cleared in black on blue, the message gone, the output
  // position at its top-left cell.
  const Screen& screen = con.screen();
  for (int row = 6; row <= 20; ++row) {
    for (int col = 14; col <= 64; ++col) {
      ASSERT_EQ(screen.at(row, col), (Cell{' ', 0x10})) << row << "," << col;
    }
  }
  EXPECT_EQ(screen.at(14, 13).attr, 0x6F) << "the desktop around the box is untouched";
  EXPECT_EQ(con.row(), 6);
  EXPECT_EQ(con.col(), 14);
}

TEST_F(LibraryTest, DrawEndsEvenWhenTheCountersDisagreeWithTheMarks) {
  make_locked(4, {1, 2, 3, 4});
  start();
  s.TOTVIEWED = 2;  // wrong: every record is marked
  draw_at(time_for(4, 2));
  // The search saw every record marked, so the cycle starts again with this draw.
  EXPECT_EQ(s.question_file.recno(), 2u);
  EXPECT_EQ(marks_in(s.file_name), "NYNN");
  EXPECT_EQ(s.TOTVIEWED, 1);
  EXPECT_EQ(s.QUESTIONS, 1);
}

TEST_F(LibraryTest, MarksLastAcrossSessions) {
  make_locked(6, {});
  start();
  draw_at(time_for(6, 2));
  draw_at(time_for(6, 2));
  WITHDRAW_QUESTION(s);
  draw_at(time_for(6, 5));
  EXPECT_EQ(s.QUESTIONS, 2);
  close_tables(s);
  SECURITY(s, s.file_name, true);
  EXPECT_EQ(read_bytes(s.file_name)[0], '\xFD');
  EXPECT_EQ(marks_in(s.file_name), "NYNNYN");

  Session next{con};
  next.file_name = s.file_name;
  SECURITY(next, next.file_name, false);
  OPEN_LIBRARY(next);
  EXPECT_EQ(next.TOTVIEWED, 2);
  EXPECT_EQ(next.QUESTIONS, 0);
}

TEST_F(LibraryTest, PlaysAFileThatShapelibMade) {
  const std::string path = dir.file("quiz.dbf");
  auto made =
      run_program({"dbfcreate", path, "-s", "QUESTION", "60", "-s", "ANSWER_A", "20",     "-s",
                   "ANSWER_B",  "20", "-s", "ANSWER_C", "20", "-s", "ANSWER_D", "20",     "-s",
                   "CORRECT",   "1",  "-n", "CATEGORY", "1",  "0",  "-s",       "VIEWED", "1"});
  if (!made.started) GTEST_SKIP() << "shapelib's dbfcreate is not installed";
  for (const char* q : {"One?", "Two?", "Three?"}) {
    ASSERT_EQ(run_program({"dbfadd", path, q, "a", "b", "c", "d", "A", "2", "Y"}).status, 0);
  }
  ASSERT_EQ(run_program({"dbfadd", path, "Four?", "a", "b", "c", "d", "B", "5", "N"}).status, 0);
  s.file_name = path;
  SECURITY(s, s.file_name, true);
  start();
  EXPECT_EQ(s.MAX_REC, 4);
  EXPECT_EQ(s.TOTVIEWED, 3);
  draw_at(time_for(4, 2));
  EXPECT_EQ(s.question_file.recno(), 4u);
  const QuestionRecord q = current_question(s);
  EXPECT_EQ(q.question, "Four?");
  EXPECT_EQ(category_number(*q.category), 5);
  close_tables(s);
  const auto dump = run_program({"dbfdump", "-m", "-r", path});
  EXPECT_NE(dump.out.find("Record: 3\nQUESTION: Four?"), std::string::npos) << dump.out;
  EXPECT_EQ(marks_in_dump(dump.out), "YYYY");
}

}  // namespace
}  // namespace zt
