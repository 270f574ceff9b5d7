// SPDX-License-Identifier: MIT
// zunktriv: the quiz game on the terminal it is started from. It plays the question file named
// on the command line, else ZUNKTRIV.dat in the working directory, else the player's own copy
// (app/question_lookup.h). --help and --version are answered without the terminal or any file.
// With --window (or started with no terminal on a desktop) it plays in a window that shows the
// screen as the PC's VGA text mode did.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/game_options.h"
#include "app/question_lookup.h"
#include "app/sound_choice.h"
#include "console/terminal/console_program.h"
#include "console/terminal/lifecycle.h"
#include "console/window/window_program.h"
#include "game/session.h"
#include "game/zunktriv.h"
#include "text/visible.h"

namespace {

// The keys, for the help.
constexpr const char* kKeysHelp =
    "Keys:\n"
    "  any key                 go on from the category panel\n"
    "  Up Down Left Right      move the highlight between the answers (Home, End too)\n"
    "  Enter                   choose the highlighted answer (PgUp and PgDn as well)\n"
    "  a letter                choose the answer that begins with it\n"
    "  Esc                     give the question back and see the score report\n"
    "  Space                   next question; at the score report, play on\n"
    "  Q                       at the score report, quit\n";

// The exit status when standard output cannot be written (sysexits' EX_IOERR).
constexpr int kExitIoError = 74;

// Writes `text` to standard output: 0 when it all went, else kExitIoError after saying so.
int print(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) {
      zt::write_fully(STDERR_FILENO, "zunktriv: cannot write to standard output\n");
      return kExitIoError;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

std::string help_text(const zt::LookupEnv& env) {
  return "Usage: zunktriv [OPTION]... [FILE]\n"
         "A multiple-choice quiz game for a terminal of 80x23 or more.\n\n" +
         zt::lookup_help(env) + "\n" + kKeysHelp + "\nOptions:\n" + zt::game_options_help() +
         "\nZUNKTRIV_SOUND=bell or mute does what --bell or --mute does. Over ssh, where no\n"
         "sound device opens, the game rings the terminal's bell by itself.\n"
         "\nQuestion files are made with zunktriv-lib(1); see zunktriv(6).\n";
}

// Plays the game, in the terminal or in the window; `lookup` says which file it played. The file
// is looked up (and the player's copy made) only once there is a terminal or a window to play in.
int play(const zt::GameCommand& command, const char* argv0, zt::Lookup& lookup) {
  zt::ConsoleProgram program;
  program.name = "zunktriv";
  const bool remote = zt::remote_terminal(std::getenv("SSH_CONNECTION"), std::getenv("SSH_CLIENT"),
                                          std::getenv("SSH_TTY"));
  std::string warning;
  const zt::SoundChoice sound =
      zt::sound_choice({command.sound, std::getenv(zt::kSoundVariable)}, &warning);
  if (!warning.empty()) zt::write_fully(STDERR_FILENO, "zunktriv: " + zt::visible(warning) + "\n");
  program.make_speaker = [sound, remote](zt::Clock& clock, zt::Terminal& terminal) {
    return zt::game_speaker(sound, remote, clock, terminal);
  };
  const auto game = [&](zt::Console& console) {
    zt::Session session(console);
    // The lookup (the program's own path, the files it looks at: about 50 us) is needed only
    // once the category panel has had its key; a terminal runs it inside its first wait, the
    // probe's wait for the terminal's answer.
    zt::Terminal& terminal = console.terminal();
    terminal.defer([&] {
      lookup = zt::find_question_file(command.file, zt::process_lookup_env(argv0));
      session.file_name = lookup.file;
      session.missing_file_advice = lookup.advice;
    });
    zt::CopyrightState copyright;
    try {
      const int status = zt::ZUNKTRIV(session, copyright);
      terminal.run_deferred();
      return status;
    } catch (...) {
      // A game ended before its first wait has still looked its file up, as it always has.
      terminal.run_deferred();
      throw;
    }
  };
  if (command.window || zt::window_by_default()) {
    zt::WindowSettings settings;
    settings.font = command.font;
    if (!settings.font) {
      if (const char* env = std::getenv("ZUNKTRIV_FONT"); env != nullptr && *env != '\0') {
        settings.font = env;
      }
    }
    if (command.square_pixels) settings.options.aspect = zt::vga::Aspect::Square;
    return zt::run_window_program(program, "Zunk Trivia", settings, game);
  }
  program.needs_terminal = true;
  return zt::run_console_program(program, game);
}

}  // namespace

int main(int argc, char** argv) {
  const zt::GameCommand command = zt::parse_game_command(argc, argv);
  switch (command.action) {
    case zt::GameCommand::Action::UsageError:
      zt::write_fully(STDERR_FILENO,
                      "zunktriv: " + zt::visible(command.error) + "\n" + zt::game_usage());
      return zt::kExitUsage;
    case zt::GameCommand::Action::Help:
      return print(help_text(zt::process_lookup_env(argv[0])));
    case zt::GameCommand::Action::Version:
      return print(zt::game_version() + "\n");
    case zt::GameCommand::Action::Play:
      break;
  }
  zt::Lookup lookup;
  const int status = play(command, argv[0], lookup);
  // Said once the terminal (or the window) is gone, so that it stays on the player's screen.
  zt::write_fully(STDERR_FILENO, zt::after_game_lines(lookup));
  return status;
}
