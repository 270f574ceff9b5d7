// SPDX-License-Identifier: MIT
// The ANSI driver probe on a real pseudo-terminal: a terminal that answers the cursor position
// request, one that does not, keys typed ahead of the probe, and no terminal at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/harness.h"
#include "tests/support/temp_dir.h"

namespace zt::e2e {
namespace {

const std::string kRequest = "\x1b[6n";
const std::string kCleanUp = "\r    ";

Options probe(std::vector<std::string> args = {}, bool answers = true) {
  Options o;
  o.argv = {build_path("bin/isansi_probe")};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.answer_queries = answers;
  return o;
}

// Types `key` once the probe has shown its verdict, and expects that very key to be the next
// one the program reads; then lets the program end and returns its status.
int next_key_is_real(Session& s, const char* verdict) {
  EXPECT_TRUE(s.wait_for_text(verdict)) << s.describe();
  s.type("x");
  EXPECT_TRUE(s.wait_for_text("key: 120")) << s.describe();
  s.type("q");
  const auto status = s.wait_for_exit();
  EXPECT_TRUE(status && status->exited) << s.describe();
  return status ? status->code : -1;
}

TEST(IsansiE2e, AnsweringTerminalSaysYesAndTheReplyIsNotReadAsKeys) {
  Session s(probe());
  EXPECT_EQ(next_key_is_real(s, "probe: yes"), 10);
  EXPECT_NE(s.output().find(kRequest), std::string::npos);
  EXPECT_EQ(s.output().find(kCleanUp), std::string::npos);
}

TEST(IsansiE2e, SilentTerminalSaysNoAndBlanksTheRequest) {
  Session s(probe({}, false));
  EXPECT_EQ(next_key_is_real(s, "probe: no"), 11);
  const std::string& out = s.output();
  const std::size_t request = out.find(kRequest);
  ASSERT_NE(request, std::string::npos);
  EXPECT_EQ(out.find(kCleanUp, request), request + kRequest.size());
}

TEST(IsansiE2e, KeysWaitingCountAsAReplyAndAreDropped) {
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "terminal answers too" : "terminal does not answer");
    Session s(probe({"--typeahead"}, answers));
    ASSERT_TRUE(s.wait_for_text("ready")) << s.describe();
    s.type("abc");
    EXPECT_EQ(next_key_is_real(s, "probe: yes"), 10);
    // The clean-up is written only when nothing was waiting.
    EXPECT_EQ(s.output().find(kCleanUp), std::string::npos);
  }
}

TEST(IsansiE2e, NoTerminalSaysNoAndWritesNothing) {
  const zt::testing::TempDir dir("zt-isansi");
  const std::string result = dir.file("result");

  {
    // No controlling terminal at all.
    Options o = probe({result});
    o.no_terminal = true;
    Session s(o);
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s.describe();
    EXPECT_EQ(status->code, 11);
    std::ifstream in(result);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "false\n");
  }
  {
    // A terminal, but standard input comes from elsewhere: nothing could answer on it, so the
    // request is not even written.
    Session s(probe({"--stdin-null", result}));
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s.describe();
    EXPECT_EQ(status->code, 11);
    EXPECT_EQ(s.output().find(kRequest), std::string::npos);
    EXPECT_EQ(s.output().find(kCleanUp), std::string::npos);
    std::ifstream in(result);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "false\n");
  }
}

}  // namespace
}  // namespace zt::e2e
