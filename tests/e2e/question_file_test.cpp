// SPDX-License-Identifier: MIT
// The question file under faults that show only in the real game: a file of two billion records
// (sparse, a few KB on disk) ended by a signal while the game counts its marks; a file that is no
// question file, with the process killed or the flush failing where the unlock would write; the
// file renamed, or cut short, while a question is shown.
//
// The faults at the unlock are injected with strace (its -P filter picks the calls on the
// question file, its inject option kills the game or fails the call there).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

#include "questions/question_file.h"
#include "tests/e2e/reliability_e2e.h"

namespace zt::e2e {
namespace {

using rel::alert_text;
using rel::kHeaderLen;
using rel::kRecLen;

// The largest record count a header can hold.
constexpr std::uint32_t kMostRecords = 0x7FFFFFFF;

// A locked question file of kMostRecords records over a hole: the header is written, the rest
// is made by extending the file, so it reads as NUL bytes and takes no room on the disk. The
// reason when this file system cannot hold such a file.
std::string make_sparse_questions(const std::string& path) {
  std::string header = rel::table_bytes(rel::question_fields(), {});
  rel::put32(header, 4, kMostRecords);
  header.pop_back();  // the end-of-file mark goes at the end of the records
  rel::write_file(path, header);
  const std::uint64_t size = kHeaderLen + std::uint64_t{kMostRecords} * kRecLen + 1;
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
    return "this file system cannot hold a sparse file of " + std::to_string(size) + " bytes (" +
           std::strerror(errno) + ")";
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_blocks * 512 > (1 << 20)) {
    return "this file system does not keep the " + std::to_string(size) + "-byte file sparse";
  }
  return {};
}

// What the test compares of a sparse file: its size, its blocks on disk and its first 64 KiB.
struct SparseState {
  std::uint64_t size = 0;
  long long blocks = 0;
  std::string head;
  bool operator==(const SparseState&) const = default;
};

SparseState sparse_state(const std::string& path) {
  SparseState s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.blocks = static_cast<long long>(st.st_blocks);
  std::ifstream in(path, std::ios::binary);
  s.head.resize(std::size_t{64} * 1024);
  in.read(s.head.data(), static_cast<std::streamsize>(s.head.size()));
  s.head.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

// The progress line under "Selecting Questions....." while the game counts the marks.
bool counting_shown(Session& s) {
  return s.wait_until([&] {
    return s.row_text(14).find("Selecting Questions.....") != std::string::npos &&
           s.row_text(16).find(" of " + std::to_string(kMostRecords)) != std::string::npos;
  });
}

// How the end comes during the count.
enum class End { Sigterm, TerminalClosed };

void PrintTo(End e, std::ostream* os) {
  *os << (e == End::Sigterm ? "Sigterm" : "TerminalClosed");
}

class EndDuringTheCount : public ::testing::TestWithParam<End> {};

// A request to end during the count of the sparse file ends the game at once (a terminal that
// goes away is noticed at the next progress frame), and the unlock is put back.
TEST_P(EndDuringTheCount, EndsTheGameAtOnceAndPutsTheFileBack) {
  const End end = GetParam();
  const int signo = end == End::Sigterm ? SIGTERM : SIGHUP;
  GameDir dir;
  if (const std::string why = make_sparse_questions(dir.file()); !why.empty()) GTEST_SKIP() << why;
  const SparseState before = sparse_state(dir.file());

  Session s(game_in(dir));
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");
  EXPECT_TRUE(counting_shown(s)) << "no progress under the message:\n" << s.describe();
  const auto sent = std::chrono::steady_clock::now();
  if (end == End::Sigterm) {
    s.signal(SIGTERM);
  } else {
    s.hang_up();
  }
  const auto status = s.wait_for_exit(std::chrono::seconds(30));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - sent);
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 128 + signo) << status->str();
  EXPECT_LT(took.count(), 5000) << "the count did not honour the request";
  std::cout << (end == End::Sigterm ? "SIGTERM" : "the terminal closed") << " during the count of "
            << kMostRecords << " records: the game ended " << took.count() << " ms later"
            << std::endl;
  if (end == End::Sigterm) {
    EXPECT_EQ(rel::terminal_not_restored(s), "");
  }
  EXPECT_EQ(s.stderr_text(), "");
  // The unlock is put back: the first byte holds the lock value again, nothing else changed.
  const SparseState after = sparse_state(dir.file());
  EXPECT_EQ(static_cast<std::uint8_t>(after.head.at(0)), QuestionFile::kLockValue);
  EXPECT_TRUE(after == before) << "size " << after.size << " (was " << before.size << "), blocks "
                               << after.blocks << " (was " << before.blocks << ")";
}

INSTANTIATE_TEST_SUITE_P(Ends, EndDuringTheCount,
                         ::testing::Values(End::Sigterm, End::TerminalClosed),
                         [](const auto& param_info) {
                           return std::string(param_info.param == End::Sigterm ? "Sigterm"
                                                                               : "TerminalClosed");
                         });

// --- Faults injected with strace ---

std::string find_strace() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string candidate = dirs.substr(start, end - start) + "/strace";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// The game in `dir` under strace, which does `inject` (strace's syntax) to the calls on the
// question file.
Options game_with_fault(const GameDir& dir, const std::string& strace, std::string_view inject) {
  Options o = game_in(dir);
  const std::string game = o.argv[0];
  // Only the calls on the question file are traced, so only they count for `inject`.
  o.argv = {strace, "-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-P", dir.file()};
  for (const std::string& filter :
       {std::string("trace=write,pwrite64,pwritev2,fsync"), "inject=" + std::string(inject)}) {
    o.argv.push_back("-e");
    o.argv.push_back(filter);
  }
  o.argv.push_back(game);
  // A sanitizer build's leak check cannot run under ptrace: it would fail every exit.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string before = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  o.env["ASAN_OPTIONS"] = before + "detect_leaks=0";
  return o;
}

// The game's process under strace (its only child).
pid_t child_of(pid_t parent) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  pid_t found = -1;
  while (const dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) {
      found = pid;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

// An xz archive of nothing: it begins with 0xFD, the lock value.
const std::string kXzArchive(
    "\xFD"
    "7zXZ\0\0\x04\xE6\xD6\xB4\x46\0\0\0\0\x1C\xDF\x44\x21\x1F\xB6\xF3\x7D"
    "\x01\0\0\0\0\x04YZ",
    32);

struct UnlockFault {
  const char* name;
  const char* inject;
};

void PrintTo(const UnlockFault& f, std::ostream* os) {
  *os << f.name;
}

class ForeignFileAtTheUnlock : public ::testing::TestWithParam<UnlockFault> {};

// The unlock writes nothing into a file that is no question file, so no fault there can leave
// it changed: the player gets the reason and the file keeps every byte and its time.
TEST_P(ForeignFileAtTheUnlock, IsNeverWritten) {
  const std::string strace = find_strace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  GameDir dir;
  rel::write_file(dir.file(), kXzArchive);
  rel::age(dir.file());
  const long long mtime = rel::mtime_of(dir.file());

  Session s(game_with_fault(dir, strace, GetParam().inject));
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");
  EXPECT_TRUE(s.wait_until([&] { return alert_text(s).find("Quit") != std::string::npos; }))
      << s.describe();
  const std::string alert = alert_text(s);
  EXPECT_NE(alert.find("ZUNKTRIV.dat: not a question file of this game"), std::string::npos)
      << alert;
  s.press(VTERM_KEY_ENTER);
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 1) << status->str();
  EXPECT_TRUE(testing::read_bytes(dir.file()) == kXzArchive) << "the archive was changed";
  EXPECT_EQ(rel::mtime_of(dir.file()), mtime);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ForeignFileAtTheUnlock,
    ::testing::Values(
        // Killed at the second write to the file: the one that would put the first byte back.
        UnlockFault{"KilledAtTheSecondWrite", "write,pwrite64:signal=KILL:when=2"},
        // The flush after the first write fails (the lock byte's flush is a write of the same
        // byte with RWF_DSYNC).
        UnlockFault{"FirstFlushFails", "pwritev2:error=EIO:when=1"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The unlock of a question file whose flush fails has still written the byte: when the game then
// ends before the file is open for the session (a request during the count), it puts the first
// byte back as the unlock found it.
TEST(QuestionFile, AnUnlockWhoseFlushFailedIsPutBackAfterAnEndDuringTheCount) {
  const std::string strace = find_strace();
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  GameDir dir;
  if (const std::string why = make_sparse_questions(dir.file()); !why.empty()) GTEST_SKIP() << why;
  const SparseState before = sparse_state(dir.file());

  Session s(game_with_fault(dir, strace, "pwritev2:error=EIO:when=1"));
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");
  EXPECT_TRUE(counting_shown(s)) << "no progress under the message:\n" << s.describe();
  const pid_t game = child_of(s.pid());
  ASSERT_GT(game, 0) << "the game under strace";
  ASSERT_EQ(::kill(game, SIGTERM), 0);
  const auto status = s.wait_for_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 128 + SIGTERM) << status->str() << "\n" << s.describe();
  const SparseState after = sparse_state(dir.file());
  EXPECT_EQ(static_cast<std::uint8_t>(after.head.at(0)), QuestionFile::kLockValue)
      << "left unlocked";
  EXPECT_TRUE(after == before);
}

// --- The file changed under the game while a question is shown ---

// Renamed, with another question table (one another program uses, unlocked) put under the name:
// the marks and the lock byte go to the file the game opened; the new one is not touched.
TEST(QuestionFile, RenamedWhilePlaying) {
  GameDir dir;
  const std::string before = rel::locked_questions(6);
  rel::write_file(dir.file(), before);
  const std::string renamed = dir.path() + "/ZUNKTRIV.old";
  const std::string other =
      rel::table_bytes(rel::question_fields(), rel::questions(4), dbf::kVersion);

  Session s(game_in(dir));
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");
  const std::optional<int> q1 = rel::wait_question(s);
  ASSERT_TRUE(q1) << s.describe();
  ASSERT_EQ(std::rename(dir.file().c_str(), renamed.c_str()), 0);
  rel::write_file(dir.file(), other);
  rel::age(dir.file());
  const long long mtime = rel::mtime_of(dir.file());

  s.type("c");
  ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
  s.type(" ");
  const std::optional<int> q2 = rel::wait_question(s, q1);
  ASSERT_TRUE(q2) << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("You answered 1 out of 1 correctly")) << s.describe();
  s.type("q");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0) << status->str();

  const rel::TableState t = rel::table_state(renamed);
  ASSERT_TRUE(t.opened) << t.error;
  EXPECT_EQ(t.first_byte, QuestionFile::kLockValue) << "the file the game played was left unlocked";
  EXPECT_EQ(rel::set_text(t.marked), rel::set_text({*q1}));
  EXPECT_EQ(rel::change_outside_marks(before, testing::read_bytes(renamed)), "");
  EXPECT_TRUE(testing::read_bytes(dir.file()) == other)
      << "the table put under the name was written";
  EXPECT_EQ(rel::mtime_of(dir.file()), mtime);
}

// Cut short: the next write the game would make is refused with a clear reason in the alert
// box, and nothing the game does afterwards extends the file again.
TEST(QuestionFile, CutShortWhilePlaying) {
  GameDir dir;
  rel::write_file(dir.file(), rel::locked_questions(6));
  Session s(game_in(dir));
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(rel::wait_question(s)) << s.describe();
  const std::size_t cut_at = kHeaderLen + 2 * kRecLen + 10;
  ASSERT_EQ(::truncate(dir.file().c_str(), static_cast<off_t>(cut_at)), 0);
  const std::string cut = testing::read_bytes(dir.file());

  s.press(VTERM_KEY_ESCAPE);  // gives the question back: a write
  ASSERT_TRUE(s.wait_until([&] { return alert_text(s).find("Quit") != std::string::npos; }))
      << s.describe();
  const std::string alert = alert_text(s);
  EXPECT_NE(alert.find("ZUNKTRIV.dat: the file is now " + std::to_string(cut_at) + " bytes"),
            std::string::npos)
      << alert;
  EXPECT_NE(alert.find("another program changed it while it was open"), std::string::npos) << alert;
  s.press(VTERM_KEY_ENTER);  // Quit
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 1) << status->str();
  EXPECT_NE(s.stderr_text().find("another program changed it"), std::string::npos)
      << s.stderr_text();
  EXPECT_EQ(rel::terminal_not_restored(s), "");
  const std::string after = testing::read_bytes(dir.file());
  EXPECT_EQ(after.size(), cut_at) << "the file was extended";
  EXPECT_TRUE(after == cut) << "the file was written";
}

}  // namespace
}  // namespace zt::e2e
