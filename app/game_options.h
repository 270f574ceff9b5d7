// SPDX-License-Identifier: MIT
// The game's command line: at most one question file and a few options, all read through one
// table of options (kGameOptions), so that an option is added in one place.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/sound_choice.h"

namespace zt {

// The exit status of a wrong command line (sysexits' EX_USAGE).
inline constexpr int kExitUsage = 64;

// What the command line asks for.
struct GameCommand {
  enum class Action { Play, Help, Version, UsageError };
  Action action = Action::Play;
  // The question file named on the command line, if one was.
  std::optional<std::string> file;
  // --window: play in a window of the VGA text mode instead of the terminal.
  bool window = false;
  // --font FILE: the window's font; none: ZUNKTRIV_FONT, else the VGA font.
  std::optional<std::string> font;
  // --aspect square: the window shows the VGA's own square pixels instead of the 4:3 monitor.
  bool square_pixels = false;
  // --bell or --mute, the last one given; none: ZUNKTRIV_SOUND or the tones.
  std::optional<SoundChoice> sound;
  // For UsageError: what is wrong, as one line without the program's name.
  std::string error;
};

// One option of the game: its long name ("--help"), a short one ("-h") or empty, the text of
// its line in the help, and what it sets in the command. An option that takes a value names it
// (`argument`, "FILE") and sets the command from it (`apply_value`, which returns an error
// text, empty when the value serves); it is given as "--font FILE" or "--font=FILE".
struct GameOption {
  std::string_view name;
  std::string_view short_name;
  std::string_view help;
  void (*apply)(GameCommand& command);
  std::string_view argument = {};
  std::string (*apply_value)(GameCommand& command, std::string_view value) = nullptr;
};

// Every option the game knows.
std::span<const GameOption> game_options();

// Reads the arguments after the program's name. "--" ends the options: what follows is a file
// name even when it begins with "-". A usage error wins over --help and --version, and --help
// over --version.
GameCommand parse_game_command(std::span<const std::string> args);
// The same from main()'s arguments.
GameCommand parse_game_command(int argc, const char* const* argv);

// The usage lines: "Usage: zunktriv [OPTION]... [FILE]" and the line that points to --help.
std::string game_usage();
// The text of the options' lines in the help, one line each, from the table.
std::string game_options_help();
// "zunktriv VERSION".
std::string game_version();

}  // namespace zt
