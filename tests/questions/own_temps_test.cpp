// SPDX-License-Identifier: MIT
// The names of a program's own temporaries and the sweep of those a killed run left: only names
// of the program's own form, of this user, whose maker is gone and which nobody holds locked.
#include "questions/own_temps.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A process id that no process has: a child that has ended and been waited for.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(OwnTemps, TheTemplateNamesTheMakerAndParsesBack) {
  const std::string t = own_temp_template("/d", "ZUNKTRIV.dat", "zunktriv");
  const std::string me = std::to_string(::getpid());
  const std::string start = std::to_string(process_start_time(::getpid()));
  EXPECT_NE(start, "0") << "the start time is read from /proc";
  EXPECT_EQ(t, "/d/.ZUNKTRIV.dat.zunktriv-" + me + "-" + start + "-XXXXXX");
  const auto parsed = parse_own_temp(t.substr(3), "zunktriv");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->base, "ZUNKTRIV.dat");
  EXPECT_EQ(parsed->pid, ::getpid());
  EXPECT_FALSE(maker_gone(*parsed)) << "this process made it";
  EXPECT_TRUE(maker_gone({parsed->base, parsed->pid, parsed->start + 1}))
      << "another process of the same id";
  EXPECT_TRUE(maker_gone({"", dead_pid(), 5}));

  struct NameCase {
    const char* name;
    const char* tag;
    bool ours;
  };
  const NameCase names[] = {
      {".Q.dat.zunktriv-lib-12-345-Ab12Cd", "zunktriv-lib", true},
      {".a.b-c.dat.zunktriv-lib-12-345-Ab12Cd", "zunktriv-lib", true},
      {".Q.dat.zunktriv-lib-12-345-Ab12Cd", "zunktriv", false},  // another program of ours
      {".Q.dat.zunktriv-12-345-Ab12Cd", "zunktriv-lib", false},
      {".Q.dat.zunktriv-lib-12-Ab12Cd", "zunktriv-lib", false},      // no start time
      {".Q.dat.zunktriv-lib-0-345-Ab12Cd", "zunktriv-lib", false},   // no process 0
      {".Q.dat.zunktriv-lib-12-345-Ab12C", "zunktriv-lib", false},   // short random part
      {".Q.dat.zunktriv-lib-12-345-Ab.2Cd", "zunktriv-lib", false},  // not mkstemp's
      {"Q.dat.zunktriv-lib-12-345-Ab12Cd", "zunktriv-lib", false},   // not hidden
      {"..zunktriv-lib-12-345-Ab12Cd", "zunktriv-lib", false},       // no base
      {".Q.dat.new-12-Ab12Cd", "zunktriv-lib", false},
  };
  for (const NameCase& c : names)
    EXPECT_EQ(parse_own_temp(c.name, c.tag).has_value(), c.ours) << c.name;
}

TEST(OwnTemps, TheSweepRemovesOnlyWhatDeadMakersOfThisProgramLeft) {
  TempDir t;
  const std::string dead = std::to_string(dead_pid());
  const std::string me = std::to_string(::getpid());
  const std::string my_start = std::to_string(process_start_time(::getpid()));
  auto file = [&](const std::string& name) { std::ofstream(t.file(name)) << "partial"; };
  const std::string stale_file = ".ZUNKTRIV.dat.zunktriv-" + dead + "-77-Ab12Cd";
  const std::string stale_dir = ".Q.dat.zunktriv-" + dead + "-77-Xy34Ef";
  const std::string reused = ".ZUNKTRIV.dat.zunktriv-" + me + "-1-Gh56Ij";  // an earlier process
  file(stale_file);
  file(reused);
  fs::create_directory(t.file(stale_dir));
  file(stale_dir + "/Q.dat");
  const std::vector<std::string> kept = {
      ".ZUNKTRIV.dat.zunktriv-" + me + "-" + my_start + "-Kl78Mn",  // alive
      ".ZUNKTRIV.dat.zunktriv-lib-" + dead + "-77-Op90Qr",          // another program's
      ".ZUNKTRIV.dat.Ab12Cd",                                       // no maker named
      ".held.zunktriv-" + dead + "-77-St12Uv",                      // locked by a live process
      ".link.zunktriv-" + dead + "-77-Wx34Yz",                      // a symbolic link
      "ZUNKTRIV.dat"};
  file(kept[0]);
  file(kept[1]);
  file(kept[2]);
  file(kept[3]);
  fs::create_symlink("ZUNKTRIV.dat", t.file(kept[4]));
  file(kept[5]);
  const int held = ::open(t.file(kept[3]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  std::vector<std::string> removed = sweep_own_temps(t.path(), "zunktriv");
  std::sort(removed.begin(), removed.end());
  std::vector<std::string> want = {t.file(stale_file), t.file(stale_dir), t.file(reused)};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(removed, want);
  std::vector<std::string> left = kept;
  std::sort(left.begin(), left.end());
  EXPECT_EQ(names_in(t.path()), left);
  ::close(held);

  // Only the base asked for, when one is.
  file(stale_file);
  file(".other.zunktriv-" + dead + "-77-Ab12Cd");
  EXPECT_EQ(sweep_own_temps(t.path(), "zunktriv", "ZUNKTRIV.dat"),
            std::vector<std::string>{t.file(stale_file)});
  EXPECT_TRUE(fs::exists(t.file(".other.zunktriv-" + dead + "-77-Ab12Cd")));
  EXPECT_TRUE(sweep_own_temps(t.file("missing"), "zunktriv").empty());
}

}  // namespace
}  // namespace zt
