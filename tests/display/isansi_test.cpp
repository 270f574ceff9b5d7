// SPDX-License-Identifier: MIT
// The ANSI driver probe against the headless terminal. The cases that need a real pseudo-
// terminal (no reply, keys typed ahead, no terminal at all) run end to end in tests/e2e.
#include "display/isansi.h"

#include <gtest/gtest.h>

#include "console/testing/headless.h"

namespace zt {
namespace {

TEST(Isansi, AnsweringTerminalIsTrueAndTheReplyIsDiscarded) {
  HeadlessRig rig;
  rig.terminal.answers_probe_ = true;
  rig.terminal.push_key('a');  // a key the player presses after the probe
  EXPECT_TRUE(ISANSI(rig.console));
  EXPECT_EQ(rig.terminal.raw(), "\x1b[6n");  // no clean-up on this path
  EXPECT_GE(rig.terminal.discards(), 1);
  // The next key read is the real key press, not a byte of the reply.
  EXPECT_EQ(rig.console.inkey(), 'a');
  EXPECT_EQ(rig.console.inkey(), 0);
}

TEST(Isansi, SilentTerminalIsFalseAndTheRequestIsBlanked) {
  HeadlessRig rig;
  rig.terminal.answers_probe_ = false;
  const TimePoint start = rig.clock.now();
  EXPECT_FALSE(ISANSI(rig.console));
  EXPECT_EQ(rig.terminal.raw(), "\x1b[6n\r    ");
  // It waited for a reply once, for the bounded time.
  EXPECT_EQ(rig.clock.now() - start, kProbeReplyWait);
}

TEST(Isansi, NoTerminalIsFalseAtOnce) {
  HeadlessRig rig;
  rig.terminal.is_terminal_ = false;
  const TimePoint start = rig.clock.now();
  EXPECT_FALSE(ISANSI(rig.console));
  EXPECT_EQ(rig.terminal.raw(), "");
  EXPECT_EQ(rig.clock.now(), start);
}

TEST(Isansi, EveryCallProbesAgain) {
  HeadlessRig rig;
  EXPECT_TRUE(ISANSI(rig.console));
  rig.terminal.answers_probe_ = false;
  EXPECT_FALSE(ISANSI(rig.console));
  EXPECT_EQ(rig.terminal.raw(), "\x1b[6n\x1b[6n\r    ");
}

}  // namespace
}  // namespace zt
