// SPDX-License-Identifier: MIT
// The check of a question file: every problem that the game or the table engine would meet in
// it, from the header and the fields down to the texts of each record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zt::tools {

class HeldFile;

// One problem: the record it is in (0 for the file as a whole) and what is wrong, in words.
struct Finding {
  std::uint32_t record = 0;
  std::string text;
};

// How many problems of one kind a check lists in full; the others of that kind are counted. A
// damaged file can have the same fault in each of millions of records, and a list of them all
// would be larger than the file. Problems of the file as a whole are always listed.
inline constexpr std::size_t kListedPerKind = 10;

// The result of a check: the problems listed, in the order found; for each kind with more than
// kListedPerKind, what the kind is (in the plural, "empty answers") and how many more there are;
// the number of problems in all; and how many records were looked at.
struct CheckReport {
  std::vector<Finding> findings;
  std::vector<std::pair<std::string, std::uint64_t>> unlisted;
  std::uint64_t problems = 0;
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
// The same, into `key` (whose room is used again).
void repeat_key(std::string_view text, std::string& key);

// Checks a held file; `name` is how texts name it. A locked file (first byte 0xFD) is checked
// like an unlocked one. The file is read a window at a time; besides the lists above, memory
// grows only with the number of different questions (a few dozen bytes each, to find repeats).
CheckReport check_file(const HeldFile& file, const std::string& name);

// The line the check prints for a finding: "FILE: record 7: ..." or "FILE: ...".
std::string finding_line(const std::string& name, const Finding& f);

}  // namespace zt::tools
