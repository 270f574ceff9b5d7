// SPDX-License-Identifier: MIT
// Where the game finds its question file, in this order; the first that exists is played:
//   1. the file named on the command line (played whether it exists or not);
//   2. ZUNKTRIV.dat in the working directory;
//   3. the player's own copy, $XDG_DATA_HOME/zunktriv/ZUNKTRIV.dat (by default
//      ~/.local/share/zunktriv/), made on the first run from the demo set installed beside the
//      program (found relative to the executable, so that any prefix and any staged install
//      finds its own), or from the build tree's demo set when the program runs from a build tree.
// The demo set itself is never played, whatever name reaches it (its folder as the working
// directory, a symbolic or hard link, its path as the argument): the player's copy is played in
// its place. When none exists and no copy can be made, the game is given a name that is no file
// and the advice to show in place of the open's error: where it looked and what to do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.h"

namespace zt {

// What the lookup reads of the process.
struct LookupEnv {
  std::optional<std::string> xdg_data_home;  // $XDG_DATA_HOME, when set
  std::optional<std::string> home;           // $HOME, when set
  std::string executable;                    // the program's own absolute path; empty if unknown
  std::string working_dir;                   // for the advice; empty if unknown
};

// The process's own: the environment, the working directory and the executable's path (from
// /proc/self/exe, else from argv[0] and PATH).
LookupEnv process_lookup_env(const char* argv0);

// The player's copy of the question file, or why there is none (neither XDG_DATA_HOME nor HOME
// is an absolute path). XDG_DATA_HOME counts only when it is an absolute path.
Result<std::string> player_file(const LookupEnv& env);

// Where the demo set is looked for, beside the program: the installed place, then the build
// tree's (only when the program is in a build tree's output folder). Empty without an executable.
std::vector<std::string> demo_places(const std::string& executable);

// Whether `path` is one of the demo sets beside the program (demo_places), by device and inode.
bool is_demo_set(const std::string& path, std::string_view executable);

// The word in the names of the game's own temporaries (questions/own_temps.h).
inline constexpr std::string_view kGameTempTag = "zunktriv";

// Copies `from` to `to` under a temporary name in `to`'s folder, flushed to the device, then
// renamed into place without replacing a file that appeared meanwhile. Missing folders of `to`
// are made for the owner alone (0700), the file is 0644. `made` is false when a file of that
// name appeared first (another game made it): that one is kept. Nothing is left behind on error;
// what a kill leaves is named so that a later lookup removes it.
Status copy_into_place(const std::string& from, const std::string& to, bool& made);

struct Lookup {
  std::string file;        // the question file to play
  bool made_copy = false;  // the player's copy was made from the demo set just now
  std::string advice;      // when nothing was found: where the game looked and what to do
  // The name that reached the demo set, when the player's copy was played in its place.
  std::string demo_set_name;
  // Unfinished copies that killed games had left in the player's folder, removed just now.
  std::vector<std::string> removed;
};

// The lookup above; makes the player's copy when that is where it ends.
Lookup find_question_file(const std::optional<std::string>& argument, const LookupEnv& env);

// What the game says on standard error once it has ended, after a lookup: the unfinished copies
// removed, the player's copy just made, the demo set played as the player's copy. Names shown
// with visible().
std::string after_game_lines(const Lookup& lookup);

// The help's lines on the lookup, with the paths of this process.
std::string lookup_help(const LookupEnv& env);

}  // namespace zt
