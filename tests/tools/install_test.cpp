// SPDX-License-Identifier: MIT
// Installing: `cmake --install` of the build tree puts the game, the library tool, the demo
// question set, the manual pages, the desktop entry and the icon under the prefix, below DESTDIR,
// and what it installs works.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "tests/tools/tool_support.h"

namespace zt {
namespace {

using testing::read_bytes;
using testing::TempDir;

// Runs `cmake --install` of the build tree with DESTDIR set, and an explicit prefix if given.
int install_into(const std::string& destdir, const std::string& prefix, const std::string& log) {
  std::string command = "DESTDIR='" + destdir + "' '" + std::string(ZT_CMAKE_COMMAND) +
                        "' --install '" + std::string(ZT_BINARY_DIR) + "'";
  if (!prefix.empty()) command += " --prefix '" + prefix + "'";
  command += " > '" + log + "' 2>&1";
  return std::system(command.c_str());
}

// The source of a manual page with the installed paths filled in for `prefix`.
std::string filled_page(const std::string& name, std::string_view prefix) {
  std::string page = read_bytes(std::string(ZT_SOURCE_DIR) + "/docs/" + name);
  const std::string demo = std::string(prefix) + "/" + ZT_INSTALL_GAMEDATADIR + "/ZUNKTRIV.dat";
  const std::pair<std::string, std::string> fills[] = {
      {"@ZT_DEMO_FILE@", demo},
      {"@PROJECT_VERSION@", ZT_VERSION},
      {"@ZT_RELEASE_DATE@", ZT_RELEASE_DATE},
  };
  for (const auto& [field, value] : fills) {
    for (std::size_t at; (at = page.find(field)) != std::string::npos;) {
      page.replace(at, field.size(), value);
    }
  }
  return page;
}

// What is installed below `root`, for the prefix `prefix`.
void expect_installed(const std::string& root, std::string_view prefix, const std::string& log) {
  const std::string bin = root + "/" + ZT_INSTALL_BINDIR;
  const std::string game = root + "/" + ZT_INSTALL_GAMEDIR + "/zunktriv";
  const std::string data = root + "/" + ZT_INSTALL_GAMEDATADIR;
  const std::string man = root + "/" + ZT_INSTALL_MANDIR;
  for (const std::string& program : {game, bin + "/zunktriv-lib"}) {
    EXPECT_TRUE(std::filesystem::exists(program)) << program << "\n" << read_bytes(log);
    EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program;
  }
  // The pages name the demo set where this install put it, whatever prefix it was given.
  EXPECT_EQ(read_bytes(man + "/man6/zunktriv.6"), filled_page("zunktriv.6", prefix));
  EXPECT_EQ(read_bytes(man + "/man1/zunktriv-lib.1"), filled_page("zunktriv-lib.1", prefix));

  // The desktop's menu entry starts the game in its window, with the game's own icon.
  const std::string share = root + "/" + ZT_INSTALL_DATADIR;
  const std::string entry = read_bytes(share + "/applications/zunktriv.desktop");
  EXPECT_NE(entry.find("\nExec=zunktriv --window\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=zunktriv\n"), std::string::npos) << entry;
  for (const char* size :
       {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
    EXPECT_EQ(read_bytes(share + "/icons/hicolor/" + size + "/apps/zunktriv.png").substr(0, 8),
              "\x89PNG\r\n\x1a\n")
        << size;
  }
  // The software centres' entry names this version.
  const std::string metainfo =
      read_bytes(share + "/metainfo/io.github.zunktriv.zunktriv.metainfo.xml");
  EXPECT_NE(metainfo.find(std::string("<release version=\"") + ZT_VERSION + "\""),
            std::string::npos)
      << metainfo;
  EXPECT_NE(read_bytes(share + "/icons/hicolor/scalable/apps/zunktriv.svg").find("<svg"),
            std::string::npos);

  // The installed tool finds nothing wrong with the installed demo set.
  const std::string demo = data + "/ZUNKTRIV.dat";
  ASSERT_TRUE(std::filesystem::exists(demo)) << read_bytes(log);
  const std::string out = root + "/check.txt";
  const int rc =
      std::system(("'" + bin + "/zunktriv-lib' check '" + demo + "' > '" + out + "' 2>&1").c_str());
  EXPECT_EQ(rc, 0) << read_bytes(out);
}

TEST(Install, HonoursDestdirAndThePrefix) {
  const std::string built = std::string(ZT_BINARY_DIR) + "/bin/zunktriv";
  if (!std::filesystem::exists(built)) GTEST_SKIP() << "the game is not built";
  {
    TempDir dest;
    ASSERT_EQ(install_into(dest.path(), "", dest.file("log")), 0) << read_bytes(dest.file("log"));
    expect_installed(dest.path() + ZT_INSTALL_PREFIX, ZT_INSTALL_PREFIX, dest.file("log"));
  }
  {
    TempDir dest;
    ASSERT_EQ(install_into(dest.path(), "/opt/zunk trivia", dest.file("log")), 0)
        << read_bytes(dest.file("log"));
    expect_installed(dest.path() + "/opt/zunk trivia", "/opt/zunk trivia", dest.file("log"));
    EXPECT_FALSE(std::filesystem::exists(dest.path() + ZT_INSTALL_PREFIX + "/" + ZT_INSTALL_BINDIR))
        << "the prefix given on the command line was not used";
  }
}

}  // namespace
}  // namespace zt
