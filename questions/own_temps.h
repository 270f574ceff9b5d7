// SPDX-License-Identifier: MIT
// The names a program gives its own temporary files and folders, so that a later run can find
// those that a killed run left (and only those) and remove them.
//
// A name is ".BASE.TAG-PID-START-XXXXXX": BASE is the name of the file the temporary stands in
// for, TAG the program's own word, PID and START the process id and start time (in clock ticks
// after boot, 0 when unknown) of the process that made it, XXXXXX mkstemp's random part. The
// start time tells a process id given to another process since from the maker itself. The
// maker holds an exclusive flock on the temporary while it works on it, which also protects a
// maker that runs in another process id namespace.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt {

// The template for mkstemp or mkdtemp: DIR/.BASE.TAG-PID-START-XXXXXX, with this process's
// id and start time.
std::string own_temp_template(const std::string& dir, std::string_view base, std::string_view tag);

// What a temporary's name tells, when it is one made with `tag`.
struct OwnTempName {
  std::string base;
  pid_t pid = 0;
  unsigned long long start = 0;
};
std::optional<OwnTempName> parse_own_temp(std::string_view name, const std::string& tag);

// This process's start time in clock ticks after boot, 0 when it cannot be read.
unsigned long long process_start_time(pid_t pid);

// Whether the process that made a temporary is gone: no process has its id, or the one that
// has it started at another time. A process that may be it counts as alive.
bool maker_gone(const OwnTempName& name);

// Removes the temporaries in `dir` that runs of the program with `tag` left (for the file named
// `base` only, when given): only names of that form, made by this user, whose maker is gone
// and which no process holds locked. A temporary folder goes with the files in it. Returns the
// paths removed (only the names, when `dir` is "."); what cannot be removed stays, without a word.
std::vector<std::string> sweep_own_temps(const std::string& dir, std::string_view tag,
                                         std::optional<std::string_view> base = std::nullopt);

}  // namespace zt
