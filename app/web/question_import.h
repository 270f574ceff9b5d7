// SPDX-License-Identifier: MIT
// A question file the player gives the page: a question file of the game (.dat), or a CSV or
// Open Trivia Database JSON file turned into one by the question-library tool's import, checked
// by the game's own opening of a question file and put in place of the stored one only when the
// game can play it.
#pragma once

#include <string>

#include "console/web/web_terminal.h"

namespace zt::web {

// The name a file the player gave is worked on under: its own name without any folder.
std::string plain_name(const std::string& name);

// A file the game can play, as a question file's bytes, or why not.
struct Checked {
  std::string name;     // the file's own name
  std::string bytes;    // the question file (the file itself, or what the import made of it)
  std::string refusal;  // empty when it can be played: else the message the game or the tool
                        // gives for that file on disk, and what became of it
};

// Looks at `file`: a question file is opened (on a copy) as the game opens its file, a CSV or
// JSON file imported by the question-library tool's import, then opened so.
Checked check_opened(const OpenedFile& file);

// Puts a checked question file in place of `store_name` (in the working folder) and keeps it in
// the browser; what happened, for the page.
std::string put_in_place(const Checked& checked, const std::string& store_name);

}  // namespace zt::web
