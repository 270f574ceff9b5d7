// SPDX-License-Identifier: MIT
// libasound is loaded at run time, by the speaker's helper thread: the game does not link it, a
// speaker that goes away early never loads it, and once loaded every function the speaker calls
// is there.
#include "console/sound/alsa_library.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/sound/alsa_speaker.h"
#include "tests/support/temp_dir.h"

namespace zt {
namespace {

bool asound_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("libasound.so") != std::string::npos;
}

// What a program reads in the dynamic section of `path`: its NEEDED lines.
std::string needed_of(const std::string& path) {
  const std::string command = "readelf -d '" + path + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    if (std::string_view(buf).find("(NEEDED)") != std::string_view::npos) out += buf;
  }
  ::pclose(p);
  return out;
}

TEST(AlsaLibrary, TheGameDoesNotLinkIt) {
  const std::string needed = needed_of(ZT_GAME);
  if (needed.empty()) GTEST_SKIP() << "readelf could not read " << ZT_GAME;
  EXPECT_NE(needed.find("libc.so"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libasound"), std::string::npos) << needed;
}

TEST(AlsaLibrary, ASpeakerGoneAtOnceNeverLoadsItAndAToneLoadsItAtOnce) {
  ASSERT_FALSE(asound_mapped()) << "the test itself links libasound";
  // In children, since the library stays loaded once it is.
  auto in_child = [](auto&& body) {
    const pid_t pid = ::fork();
    if (pid == 0) _exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_TRUE(in_child([] {
    SystemClock clock;
    open_speaker(clock).reset();
    return !asound_mapped();
  }));
  EXPECT_TRUE(in_child([] {
    // A configuration of ALSA's that may name a device, whether or not this machine has a sound
    // card.
    ::setenv("ALSA_CONFIG_PATH", "/dev/null", 1);
    SystemClock clock;
    auto speaker = open_speaker(clock);
    // A tone asked for at once: the helper thread opens the device without its delay, and the
    // library is loaded by the time the tone's 1 ms is over (or the device is found missing).
    const auto t0 = clock.now();
    speaker->play(440, std::chrono::milliseconds(1));
    const bool soon = clock.now() - t0 < std::chrono::milliseconds(15);
    speaker.reset();
    return asound_mapped() && soon;
  }));
}

// Whether ALSA could have a device to play on, from the sound devices and the configuration
// files of a system standing in a temporary folder.
TEST(AlsaLibrary, ANoSoundSystemIsToldFromOneThatMayHaveSound) {
  const testing::TempDir dir;
  const std::string root = dir.path() + "/system";
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // below the root
    std::vector<std::string> files;    // below the root
    bool config_path = false;
    bool xdg = false;
    bool may_play;
  };
  const std::vector<Case> cases = {
      {"nothing at all: a server with no sound card", {}, {}, false, false, false},
      {"empty configuration folders",
       {"etc/alsa/conf.d", "usr/share/alsa/alsa.conf.d"},
       {},
       false,
       false,
       false},
      {"sound devices", {"dev/snd"}, {}, false, false, true},
      {"the system's configuration", {}, {"etc/asound.conf"}, false, false, true},
      {"a sound server's plugin",
       {},
       {"usr/share/alsa/alsa.conf.d/50-pulseaudio.conf"},
       false,
       false,
       true},
      {"a local configuration", {}, {"etc/alsa/conf.d/10-file.conf"}, false, false, true},
      {"the user's own", {}, {"home/.asoundrc"}, false, false, true},
      {"the user's own, in the configuration folder",
       {},
       {"home/.config/alsa/asoundrc"},
       false,
       false,
       true},
      {"the user's own, where XDG_CONFIG_HOME says", {}, {"xdg/alsa/asoundrc"}, false, true, true},
      {"XDG_CONFIG_HOME elsewhere: the default folder is not read",
       {},
       {"home/.config/alsa/asoundrc"},
       false,
       true,
       false},
      {"ALSA_CONFIG_PATH", {}, {}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/home");
    for (const std::string& f : c.folders) {
      std::filesystem::create_directories(std::filesystem::path(root) / f);
    }
    for (const std::string& f : c.files) {
      const std::filesystem::path file = std::filesystem::path(root) / f;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file) << "# nothing\n";
    }
    AlsaPlaces places;
    places.root = root;
    places.home = root + "/home";
    if (c.xdg) places.xdg_config_home = root + "/xdg";
    if (c.config_path) places.config_path = root + "/none.conf";
    EXPECT_EQ(alsa_may_play(places), c.may_play);
  }
}

TEST(AlsaLibrary, EveryFunctionIsFound) {
  const AlsaLibrary* lib = alsa_library();
  ASSERT_NE(lib, nullptr) << "libasound.so.2 is not installed";
#define ZT_EXPECT_FOUND(name) EXPECT_NE(lib->name, nullptr) << #name;
  ZT_ALSA_FUNCTIONS(ZT_EXPECT_FOUND)
  ZT_ALSA_CURRENT_FUNCTIONS(ZT_EXPECT_FOUND)
#undef ZT_EXPECT_FOUND
  EXPECT_TRUE(asound_mapped());
  EXPECT_EQ(alsa_library(), lib) << "loaded once";
}

}  // namespace
}  // namespace zt
