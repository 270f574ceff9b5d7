// SPDX-License-Identifier: MIT
// The game's command line: what each form of arguments asks for.
#include "app/game_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace zt {
namespace {

using Action = GameCommand::Action;

// One command line and what the parser must make of it. The error text counts only in rows whose
// action is UsageError; in the others the parser's error must be empty.
struct Case {
  // Becomes the end of the test's name, so it must be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  std::vector<std::string> args;
  Action action;
  std::optional<std::string> file;
  std::string error;  // a part of the usage error's text
};

class ParseGameCommand : public ::testing::TestWithParam<Case> {};

TEST_P(ParseGameCommand, AsksForWhatTheArgumentsSay) {
  const Case& c = GetParam();
  // The brackets make an empty argument visible in a failure message: {"--help", ""} shows as
  // "[--help] [] ".
  std::string shown;
  for (const std::string& a : c.args) shown += "[" + a + "] ";
  const GameCommand got = parse_game_command(c.args);
  EXPECT_EQ(got.action, c.action) << shown;
  // Checked for usage errors too: after "a.dat b.dat" the result must hold no file, not the first
  // one.
  EXPECT_EQ(got.file, c.file) << shown;
  if (c.action == Action::UsageError) {
    // A part of the text is enough here. An empty part is found in any text, so a usage error's
    // row needs some words to check the message at all.
    EXPECT_NE(got.error.find(c.error), std::string::npos) << shown << got.error;
  } else {
    EXPECT_EQ(got.error, "") << shown;
  }
}

// The lambda at the end names each test after its row, which allows one row to be run alone
// through a filter on, say, "TwoFiles".
INSTANTIATE_TEST_SUITE_P(
    Arguments, ParseGameCommand,
    ::testing::Values(
        Case{"Nothing", {}, Action::Play, std::nullopt, ""},
        Case{"AFile", {"quiz.dat"}, Action::Play, "quiz.dat", ""},
        Case{"Help", {"--help"}, Action::Help, std::nullopt, ""},
        Case{"ShortHelp", {"-h"}, Action::Help, std::nullopt, ""},
        Case{"Version", {"--version"}, Action::Version, std::nullopt, ""},
        Case{"VersionThenHelp", {"--version", "--help"}, Action::Help, std::nullopt, ""},
        Case{"HelpThenVersion", {"--help", "--version"}, Action::Help, std::nullopt, ""},
        Case{"HelpWithAFile", {"--help", "quiz.dat"}, Action::Help, "quiz.dat", ""},
        // "--" ends the options; a lone "-" is a name.
        Case{"DashDashThenADashName", {"--", "-x.dat"}, Action::Play, "-x.dat", ""},
        Case{"DashDashThenHelp", {"--", "--help"}, Action::Play, "--help", ""},
        Case{"LoneDash", {"-"}, Action::Play, "-", ""},
        // Usage errors win over everything else.
        Case{"Unknown", {"--bogus"}, Action::UsageError, std::nullopt, "unknown option '--bogus'"},
        Case{"UnknownAfterHelp",
             {"--help", "--bogus"},
             Action::UsageError,
             std::nullopt,
             "'--bogus'"},
        Case{"HelpCutShort", {"--hel"}, Action::UsageError, std::nullopt, "'--hel'"},
        Case{"UnknownShort", {"-x"}, Action::UsageError, std::nullopt, "'-x'"},
        Case{"HelpWithAValue", {"--help=yes"}, Action::UsageError, std::nullopt, "'--help=yes'"},
        Case{"TwoFiles",
             {"a.dat", "b.dat"},
             Action::UsageError,
             std::nullopt,
             "only one question file"},
        Case{"EmptyName", {""}, Action::UsageError, std::nullopt, "name is empty"}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Walks the parser's own table, so an option added there is checked against the help text and the
// parser without a new row here.
TEST(GameOptions, EveryOptionOfTheTableIsInTheHelpAndIsRead) {
  const std::string help = game_options_help();
  for (const GameOption& option : game_options()) {
    EXPECT_NE(help.find(std::string(option.name)), std::string::npos) << option.name;
    EXPECT_NE(help.find(std::string(option.help)), std::string::npos) << option.name;
    // An option that takes a value is read with one it accepts.
    std::vector<std::string> args = {std::string(option.name)};
    // Without a value these two would be usage errors. Another option that needs a value needs a
    // line here as well, or the check below fails for it.
    if (option.name == "--font") args.emplace_back("f.ttf");
    if (option.name == "--aspect") args.emplace_back("square");
    EXPECT_NE(parse_game_command(args).action, Action::UsageError) << option.name;
  }
  // rfind with position 0 can match only at the start, so this tests for a prefix; 0 is the
  // position found.
  EXPECT_EQ(game_usage().rfind("Usage: zunktriv [OPTION]... [FILE]\n", 0), 0u) << game_usage();
  EXPECT_EQ(game_version().rfind("zunktriv ", 0), 0u);
}

// The window's options with their values: "--font FILE" or "--font=FILE", and a value that
// does not serve (or none) is a usage error that says so.
TEST(GameOptions, TheWindowsOptionsTakeValues) {
  // Unlike in the table above, the error is compared whole, and an empty one means that the
  // arguments are accepted.
  struct ValueCase {
    std::vector<std::string> args;
    std::optional<std::string> font;
    bool square;
    std::string error;
  };
  // Both spellings of a value are covered, and two kinds of missing one: "--font" at the end of
  // the line and "--font=" with nothing after the sign give different messages.
  const ValueCase cases[] = {
      {{"--font", "vga.psf.gz"}, "vga.psf.gz", false, ""},
      {{"--font=my font.ttf", "q.dat"}, "my font.ttf", false, ""},
      {{"--aspect", "square"}, std::nullopt, true, ""},
      {{"--aspect=4:3"}, std::nullopt, false, ""},
      {{"--font"}, std::nullopt, false, "--font needs a FILE"},
      {{"--font="}, std::nullopt, false, "the font's name is empty"},
      {{"--aspect", "wide"}, std::nullopt, false, "--aspect takes 4:3 or square, not 'wide'"},
      {{"--window=yes"}, std::nullopt, false, "unknown option '--window=yes'"},
  };
  for (const ValueCase& c : cases) {
    const GameCommand command = parse_game_command(c.args);
    EXPECT_EQ(command.error, c.error) << c.args[0];
    // After a usage error the font and the pixel shape are left unchecked, so those columns mean
    // nothing in the error rows.
    if (!c.error.empty()) continue;
    EXPECT_EQ(command.font, c.font) << c.args[0];
    EXPECT_EQ(command.square_pixels, c.square) << c.args[0];
  }
  EXPECT_NE(game_options_help().find("--font FILE"), std::string::npos);
}

}  // namespace
}  // namespace zt
