// SPDX-License-Identifier: MIT
// The harness's waits: every query of the screen takes in what the program wrote meanwhile, so a
// condition that asks several questions may take in the output it waits for while it looks.
// The wait must then look again at once, not wait for more output that has already come.
#include <gtest/gtest.h>

#include "testing/harness.h"

namespace zt::e2e {
namespace {

TEST(HarnessWait, OutputTakenInByTheConditionItselfIsLookedAtAgain) {
  Options o;
  // "second" stands on the screen for a second, then the screen is cleared for good.
  o.argv = {"/bin/sh", "-c",
            "printf first; sleep 0.2; printf second; sleep 1; printf '\\033[2J'; exec sleep 30"};
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("first")) << s.describe();
  int looks = 0;
  const bool seen = s.wait_until([&] {
    ++looks;
    // The first look asks the screen twice and "second" comes in between: it takes it in, but
    // decides on what it saw before.
    const bool before = s.screen_text().find("second") != std::string::npos;
    if (looks == 1) {
      EXPECT_TRUE(s.wait_for_text("second")) << s.describe();
    }
    return before;
  });
  EXPECT_TRUE(seen) << "looked " << looks << " times:\n" << s.describe();
  EXPECT_EQ(looks, 2);
}

}  // namespace
}  // namespace zt::e2e
