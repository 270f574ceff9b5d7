// The check of a question file: every problem that the game or the table engine would meet in
// it, from the header and the fields down to the texts of each record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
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

// What the game would show cut short: a question (code page 437, without trailing blanks) whose
// lines do not fit the 43 columns of the question box.
std::vector<std::string> question_problems(std::string_view question);
// Answers whose bars (the longest answer plus 4 columns, centred in the 51-column question box)
// are wider than the box or the screen.
std::vector<std::string> answer_problems(const std::array<std::string_view, 4>& answers);

// The form two texts are compared in when looking for repeats: blanks on both sides dropped,
// runs of blanks as one, letters in upper case.
std::string repeat_key(std::string_view text);

// Checks a file image read from the file called `name` (the name only appears in texts).
// A locked file (first byte 0xFD) is checked like an unlocked one.
CheckReport check_image(const std::string& image, const std::string& name);

// The line the check prints for a finding: "FILE: record 7: ..." or "FILE: ...".
std::string finding_line(const std::string& name, const Finding& f);

}  // namespace zt::tools
