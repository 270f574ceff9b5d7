// SPDX-License-Identifier: MIT
// The commands of the question-library tool that work on an existing question file: export,
// check, stats, reset, lock and unlock. Each one refuses a file that another program holds,
// reports a refusal or failure by throwing Failure, and returns its exit status.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/csv_import.h"

namespace zt::tools {

class HeldFile;

// The CSV form of one field: quoted when it holds a comma or a quote or begins or ends with a
// blank, with quotes doubled inside.
std::string csv_field(std::string_view utf8);
// Adds the CSV form of one field to `out`.
void append_csv_field(std::string& out, std::string_view utf8);
// The header row of the CSV form, with its line end.
std::string_view csv_header();

// Writes the question file as UTF-8 CSV, to `out_path` (a new file; replaced only with
// `replace`) or to `out` when `out_path` is empty or "-". Reads a locked file too.
int export_csv(const std::string& file, const std::string& out_path, bool replace,
               std::ostream& out);

// Prints every problem, one line each, then a summary line; kExitProblems when any. A CSV file
// (as its first bytes tell) is read as import reads it, with `csv`, and nothing is written:
// its errors and warnings are the problems.
// What a dry run of an import read, for its report.
struct DryRun {
  const std::vector<std::string>& errors;
  std::size_t errors_unlisted;
  const std::vector<std::string>& warnings;
  std::size_t warnings_unlisted;
  const std::vector<std::string>& notes;
  std::size_t notes_unlisted;
  const std::vector<std::string>& skipped;
  std::size_t skipped_unlisted;
  std::size_t questions;
  std::size_t folded;
  std::string how;  // said after the count: "separated by commas", "sheet Questions"
};
// Prints the errors, notes, skipped rows and warnings, then a summary line; kExitProblems when
// there is any error, warning or skipped row.
int report_dry_run(const DryRun& read, const std::string& name, std::ostream& out);

// The check of a workbook (a file that begins as a ZIP archive does), which this library does
// not read itself.
using WorkbookCheck = std::function<int(const HeldFile&, std::ostream&)>;

// A workbook is checked by `workbook` when given (and read as CSV otherwise).
int check_file(const std::string& file, const CsvOptions& csv, std::ostream& out,
               const WorkbookCheck& workbook = {});

// Prints the records, asked and not asked, per category, as a small table.
int stats_file(const std::string& file, std::ostream& out);

// Marks every question not asked ("N"). A locked file stays locked: the marks are written
// while this process holds the file exclusively, and the lock byte is not touched.
int reset_file(const std::string& file, std::ostream& out);

// Writes the game's lock byte (0xFD when `lock`, 0x03 when not) into a question file of this
// game; anything else is refused and left as it was.
int lock_file(const std::string& file, bool lock, std::ostream& out);

}  // namespace zt::tools
