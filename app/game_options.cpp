// SPDX-License-Identifier: MIT
// The game's command line.
#include "app/game_options.h"

#include <algorithm>
#include <array>

namespace zt {
namespace {

// Turns the program's arguments into a GameCommand and writes the options' help from the same
// table, so a row added here is both parsed and listed. parse_game_command walks the arguments and
// hands those that begin with "-" to apply_option, which finds the row and calls its setter on the
// command being built. Setters run in command-line order, so a later option can overwrite what an
// earlier one set. The first error ends the walk.
constexpr std::array kOptions = {
    GameOption{"--help", "-h", "show this help and exit",
               [](GameCommand& c) { c.action = GameCommand::Action::Help; }},
    GameOption{"--version", "", "show the version and exit",
               [](GameCommand& c) {
                 // Help's setter is unconditional and this one yields to it, so "--help --version"
                 // and "--version --help" both end as Help.
                 if (c.action != GameCommand::Action::Help) c.action = GameCommand::Action::Version;
               }},
    GameOption{"--window", "", "play in a window that shows the screen as the PC's VGA did",
               [](GameCommand& c) { c.window = true; }},
    GameOption{"--font", "", "the window's font: TrueType, OpenType, .hex or .psf",
               [](GameCommand&) {}, "FILE",
               [](GameCommand& c, std::string_view v) -> std::string {
                 // Reached by "--font=" as well as by an empty argument after "--font".
                 if (v.empty()) return "the font's name is empty";
                 c.font = std::string(v);
                 return {};
               }},
    GameOption{"--aspect", "", "the window's pixels: 4:3 (a monitor's) or square (VGA)",
               [](GameCommand&) {}, "KIND",
               [](GameCommand& c, std::string_view v) -> std::string {
                 if (v != "square" && v != "4:3") {
                   return "--aspect takes 4:3 or square, not '" + std::string(v) + "'";
                 }
                 // Assigned for both kinds, so a later "--aspect 4:3" undoes an earlier "--aspect
                 // square".
                 c.square_pixels = v == "square";
                 return {};
               }},
    GameOption{"--bell", "", "the terminal's bell instead of tones (once per verdict)",
               [](GameCommand& c) { c.sound = SoundChoice::Bell; }},
    GameOption{"--mute", "", "no sound at all (the tones' pauses are kept)",
               [](GameCommand& c) { c.sound = SoundChoice::Mute; }},
};

const GameOption* find_option(std::string_view arg) {
  for (const GameOption& option : kOptions) {
    // Without the emptiness test, an empty `arg` would match the first row that has no short name.
    if (arg == option.name || (!option.short_name.empty() && arg == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

// The option of "--name=value", and its value.
const GameOption* find_option_with_value(std::string_view arg, std::string_view& value) {
  // Splits at the first "=", so "--font=a=b.psf" gives the value "a=b.psf".
  const std::size_t eq = arg.find('=');
  if (eq == std::string_view::npos) return nullptr;
  const GameOption* option = find_option(arg.substr(0, eq));
  // A value given to an option that takes none is refused here: "--mute=1" then fails
  // apply_option's lookup of the whole text too, and is reported as unknown.
  if (option == nullptr || option->apply_value == nullptr) return nullptr;
  value = arg.substr(eq + 1);
  return option;
}

GameCommand usage_error(std::string error) {
  // Starts from a fresh command, so settings read before the error are dropped and an earlier
  // --help cannot win.
  GameCommand command;
  command.action = GameCommand::Action::UsageError;
  command.error = std::move(error);
  return command;
}

}  // namespace

// The span points into the constant table, so it stays valid for the whole run.
std::span<const GameOption> game_options() {
  return kOptions;
}

namespace {

// Applies the option at args[i] (moving `i` past its value when it takes the next argument);
// the usage error, empty when it applied.
std::string apply_option(std::span<const std::string> args, std::size_t& i, GameCommand& command) {
  const std::string& arg = args[i];
  std::string_view value;
  const GameOption* option = find_option_with_value(arg, value);
  if (option == nullptr) {
    option = find_option(arg);
    if (option == nullptr) return "unknown option '" + arg + "'";
    if (option->apply_value != nullptr) {
      // Checked before `i` moves, so a final "--font" gives "--font needs a FILE" instead of a
      // read past the end.
      if (i + 1 >= args.size()) {
        return std::string(option->name) + " needs a " + std::string(option->argument);
      }
      // The next argument is taken whatever it looks like: "--font --mute" names a font "--mute"
      // and leaves the sound alone. `i` is the caller's loop index, so the value isn't read again
      // as a file name.
      value = args[++i];
    }
  }
  if (option->apply_value != nullptr) return option->apply_value(command, value);
  option->apply(command);
  return {};
}

}  // namespace

GameCommand parse_game_command(std::span<const std::string> args) {
  GameCommand command;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is a file name, as it is for most programs that take one.
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      // Only the first "--" ends the options; a second one is taken as the file name.
      if (arg == "--") {
        options_ended = true;
        continue;
      }
      if (std::string error = apply_option(args, i, command); !error.empty()) {
        return usage_error(error);
      }
      continue;
    }
    if (arg.empty()) return usage_error("the question file's name is empty");
    if (command.file) return usage_error("only one question file can be given");
    command.file = arg;
  }
  return command;
}

GameCommand parse_game_command(int argc, const char* const* argv) {
  std::vector<std::string> args;
  // Starts at 1 to skip the program's name; with `argc` 0 or 1 the list is empty and the command
  // keeps its defaults.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return parse_game_command(args);
}

std::string game_usage() {
  return "Usage: zunktriv [OPTION]... [FILE]\n"
         "Try 'zunktriv --help' for the options.\n";
}

std::string game_options_help() {
  std::size_t width = 0;
  auto label = [](const GameOption& o) {
    // Appended, not `"    " + std::string(...)`, which GCC 12 at -O3 warns of (-Wrestrict, a
    // false positive of its inlining).
    std::string l = o.short_name.empty() ? std::string("    ") : std::string(o.short_name) + ", ";
    l += o.name;
    if (!o.argument.empty()) {
      l += ' ';
      l += o.argument;
    }
    return l;
  };
  // The widest label sets the column, so the subtraction below cannot wrap. "    --aspect KIND" is
  // 17 characters and "-h, --help" is 10, so the latter gets 17 - 10 + 3 = 10 spaces.
  for (const GameOption& option : kOptions) width = std::max(width, label(option).size());
  std::string text;
  for (const GameOption& option : kOptions) {
    const std::string l = label(option);
    text += "  " + l + std::string(width - l.size() + 3, ' ') + std::string(option.help) + "\n";
  }
  return text;
}

std::string game_version() {
  return std::string("zunktriv ") + ZT_VERSION;
}

}  // namespace zt
