// The check of a question file: every problem that the game or the table engine would meet in
// it, from the header and the fields down to the texts of each record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt::tools {

// One problem: the record it is in (0 for the file as a whole) and what is wrong, in words.
struct Finding {
  std::uint32_t record = 0;
  std::string text;
};

// The result of a check: the problems and how many records were looked at.
struct CheckReport {
  std::vector<Finding> findings;
  std::uint32_t records = 0;
};

// Checks a file image read from the file called `name` (the name only appears in texts).
// A locked file (first byte 0xFD) is checked like an unlocked one.
CheckReport check_image(const std::string& image, const std::string& name);

// The line the check prints for a finding: "FILE: record 7: ..." or "FILE: ...".
std::string finding_line(const std::string& name, const Finding& f);

}  // namespace zt::tools
