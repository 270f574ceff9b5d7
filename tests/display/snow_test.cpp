// SPDX-License-Identifier: MIT
// The snow switch over the console's snow setting.
#include "display/snow.h"

#include <gtest/gtest.h>

#include "console/testing/headless.h"

namespace zt {
namespace {

TEST(Snow, SettingStartsAllowedAndFollowsTheInverseOfTheArgument) {
  HeadlessRig rig;
  uint16_t& setting = rig.console.snow_setting();

  // Without an argument: nothing changes, the current state is reported.
  EXPECT_TRUE(SNOW(rig.console));
  EXPECT_EQ(setting, 0);

  // The game's call at start-up.
  EXPECT_TRUE(SNOW(rig.console, false));
  EXPECT_EQ(setting, 1);
  EXPECT_FALSE(SNOW(rig.console));
  EXPECT_EQ(setting, 1);

  EXPECT_FALSE(SNOW(rig.console, true));
  EXPECT_EQ(setting, 0);
  EXPECT_TRUE(SNOW(rig.console, true));
  EXPECT_EQ(setting, 0);
}

TEST(Snow, OnlyTheValueOneCountsAsSuppressed) {
  HeadlessRig rig;
  rig.console.snow_setting() = 2;  // the setting is a 16-bit word; only 1 means suppression
  EXPECT_TRUE(SNOW(rig.console, false));
  EXPECT_EQ(rig.console.snow_setting(), 1);
}

TEST(Snow, OutputDoesNotDependOnTheSetting) {
  HeadlessRig allowed, suppressed;
  SNOW(suppressed.console, false);
  for (HeadlessRig* rig : {&allowed, &suppressed}) {
    rig->console.set_color("gr+/b");
    rig->console.say({3, 4}, "snow");
    rig->console.present();
  }
  EXPECT_EQ(allowed.terminal.shown(), suppressed.terminal.shown());
  EXPECT_EQ(allowed.terminal.presents(), suppressed.terminal.presents());
}

}  // namespace
}  // namespace zt
