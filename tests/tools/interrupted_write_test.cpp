// SPDX-License-Identifier: MIT
// zunktriv-lib ended from outside while it writes a question file: by every signal whose default
// ends a program, and by SIGKILL, during an import, an append, a merge and an import to standard
// output. The tool is stopped (SIGSTOP, by the preloaded tests/e2e/tty_fault_shim.c) at its first
// write into the temporary, or at the flush of the complete temporary, and the signal is sent
// there. A caught signal leaves nothing behind; after SIGKILL the next run removes what was left
// and says so. Either way the target is as it was.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "tests/tools/tool_support.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using testing::read_bytes;
using testing::TempDir;
using testing::ToolRun;
using testing::write_bytes;

const std::string kHeader = "question,answer_a,answer_b,answer_c,answer_d,correct,category\n";

std::string csv_of(int rows) {
  std::string csv = kHeader;
  for (int i = 0; i < rows; ++i) csv += "Question " + std::to_string(i) + "?,a,b,c,d,A,1\n";
  return csv;
}

struct WriteCase {
  const char* name;
  std::vector<std::string> args;
  bool target_exists;  // the command adds to Q.dat, which is there before
};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << c.name;
}

// Every name in a folder, and in the folders in it, as paths below it.
std::vector<std::string> everything_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Stop {
  const char* name;
  const char* calls;  // ZT_STOP_CALL
};

constexpr Stop kStops[] = {{"first write", "write,pwrite"}, {"flush of the whole file", "fsync"}};

constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,
                            SIGALRM, SIGPROF, SIGVTALRM, SIGPIPE, SIGKILL};

class InterruptedWrite : public ::testing::TestWithParam<WriteCase> {
 protected:
  void SetUp() override {
    if (!fs::exists(testing::tool_path())) GTEST_SKIP() << "zunktriv-lib is not built";
    ::getrlimit(RLIMIT_CORE, &old_core_);
    const struct rlimit none { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &none);  // SIGQUIT dumps core by default
  }
  void TearDown() override { ::setrlimit(RLIMIT_CORE, &old_core_); }

  // The folder as it is before each run: the inputs, the target when there is one, a temporary
  // folder of its own.
  void arrange(const WriteCase& c) {
    fs::remove_all(dir_.file("work"));
    fs::create_directories(dir_.file("work/tmp"));
    write_bytes(work("big.csv"), csv_of(2000));
    write_bytes(work("small.csv"), csv_of(3));
    testing::make_question_file(work("base.dat"), testing::numbered_rows(5));
    if (c.target_exists) testing::make_question_file(work("Q.dat"), testing::numbered_rows(4));
  }
  std::string work(const std::string& name) const { return dir_.file("work/" + name); }

  testing::ToolOptions options(const char* stop_calls) const {
    testing::ToolOptions o;
    o.cwd = dir_.file("work");
    o.stdout_path = dir_.file("stdout");
    o.env = {"TMPDIR=" + work("tmp")};
    if (stop_calls != nullptr) {
      const char* asan = std::getenv("ASAN_OPTIONS");
      o.env.push_back("LD_PRELOAD=" + std::string(ZT_BINARY_DIR) + "/lib/tty_fault_shim.so");
      o.env.push_back(std::string("ZT_STOP_CALL=") + stop_calls);
      o.env.push_back("ZT_STOP_PATH=.zunktriv-lib-");
      o.env.push_back("ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                      "verify_asan_link_order=0");
    }
    return o;
  }

  TempDir dir_;
  struct rlimit old_core_ {};
};

// Waits (20 s at most) until the child has stopped itself: false when it ended instead, or
// did not stop in time (it is killed then).
bool stopped(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WUNTRACED | WNOHANG);
    if (got == pid) return WIFSTOPPED(status);
    if (got < 0 && errno != EINTR) return false;
    ::usleep(1000);
  }
  ::kill(pid, SIGKILL);
  return false;
}

TEST_P(InterruptedWrite, LeavesNothingBehindAndTheNextRunCleansUp) {
  const WriteCase& c = GetParam();
  for (const Stop& stop : kStops) {
    for (const int sig : kSignals) {
      SCOPED_TRACE(std::string(strsignal(sig)) + " at the " + stop.name);
      arrange(c);
      const std::vector<std::string> before = everything_in(dir_.file("work"));
      const std::string target_before = c.target_exists ? read_bytes(work("Q.dat")) : "";
      testing::ToolChild child = testing::start_tool(c.args, options(stop.calls));
      ASSERT_GT(child.pid, 0);
      ASSERT_TRUE(stopped(child.pid)) << "it did not stop at the step";
      const pid_t pid = child.pid;
      ::kill(pid, sig);
      ::kill(pid, SIGCONT);
      const ToolRun r = testing::finish_tool(child);
      EXPECT_EQ(r.signal, sig) << "it did not die of the signal: " << describe(r);
      if (c.target_exists) {
        EXPECT_TRUE(read_bytes(work("Q.dat")) == target_before) << "the target changed";
      } else {
        EXPECT_FALSE(fs::exists(work("Q.dat"))) << "a target was made";
      }
      const std::vector<std::string> left = everything_in(dir_.file("work"));
      std::vector<std::string> litter;
      std::set_difference(left.begin(), left.end(), before.begin(), before.end(),
                          std::back_inserter(litter));
      std::string note;  // what the next run says it removed
      if (sig == SIGKILL) {
        // The temporary folder, named by the killed run, and its file.
        ASSERT_EQ(litter.size(), 2u) << ::testing::PrintToString(litter);
        const std::string temp_dir = litter[0];
        EXPECT_NE(temp_dir.find(".zunktriv-lib-" + std::to_string(pid) + "-"), std::string::npos)
            << temp_dir;
        note = "zunktriv-lib: removed " +
               (temp_dir.rfind("tmp/", 0) == 0 ? work(temp_dir) : temp_dir) +
               ", left by an earlier run that was killed before it finished\n";
      } else {
        EXPECT_EQ(litter, std::vector<std::string>{}) << "litter left";
      }

      // The same command again, on a small input: it removes what is left and says so.
      std::vector<std::string> args = c.args;
      std::replace(args.begin(), args.end(), std::string("big.csv"), std::string("small.csv"));
      const ToolRun next = testing::run_tool(args, options(nullptr));
      EXPECT_EQ(next.status, 0) << describe(next);
      if (note.empty()) {
        EXPECT_EQ(next.err.find("removed"), std::string::npos) << describe(next);
      } else {
        EXPECT_NE(next.err.find(note), std::string::npos) << describe(next);
      }
      std::vector<std::string> after = everything_in(dir_.file("work"));
      std::vector<std::string> extra;
      std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                          std::back_inserter(extra));
      const std::vector<std::string> made = c.target_exists || c.args.back() == "-"
                                                ? std::vector<std::string>{}
                                                : std::vector<std::string>{"Q.dat"};
      EXPECT_EQ(extra, made) << "left after the next run";
    }
  }
}

const WriteCase kWrites[] = {
    {"Import", {"import", "big.csv", "-o", "Q.dat"}, false},
    {"Append", {"import", "--append", "big.csv", "-o", "Q.dat"}, true},
    {"Merge", {"merge", "base.dat", "big.csv", "-o", "Q.dat"}, false},
    {"ImportToStandardOutput", {"import", "big.csv", "-o", "-"}, false},
};

INSTANTIATE_TEST_SUITE_P(Commands, InterruptedWrite, ::testing::ValuesIn(kWrites),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zt
