// SPDX-License-Identifier: MIT
// `zunktriv-lib template`: a small, valid question sheet to start from.
#pragma once

#include <ostream>
#include <string>

namespace zt::tools {

// Writes the template: CSV to `out` when `path` is empty or "-", else a new file `path`, CSV or
// OpenDocument spreadsheet by its ending (.csv, .ods), replacing one only with `replace`. The
// sheet has the header row and one example question for each category, with the category's
// name in the category column. Throws Failure; returns the exit status.
int write_template(const std::string& path, bool replace, std::ostream& out);

}  // namespace zt::tools
