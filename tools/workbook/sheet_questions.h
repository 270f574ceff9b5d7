// SPDX-License-Identifier: MIT
// The questions of a sheet of a workbook: its rows read as records through the same rules as
// the records of a CSV file (read_questions()), the first row with text being the header row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/csv_import.h"
#include "tools/lib_write.h"

namespace zt::tools {

class HeldFile;

// What a read of a sheet found; the lists as in CsvQuestions.
struct SheetQuestions : QuestionMessages {
  QuestionList questions;
  std::vector<std::uint32_t> rows;  // the row each question stands in
  std::string sheet;                // the sheet read
  std::string format;               // "OpenDocument spreadsheet", "Office Open XML workbook"
};

// Reads the questions of sheet `sheet` (the first when empty) of the workbook held in `file`,
// named `name` in messages. A workbook that cannot be read is an error. The options' delimiter
// and charset do not apply.
SheetQuestions read_sheet_questions(const HeldFile& file, const std::string& name,
                                    const std::string& sheet, const CsvOptions& options);

// The same for a workbook in memory (the fuzz target's way in).
SheetQuestions read_sheet_questions(std::string bytes, const std::string& name,
                                    const std::string& sheet, const CsvOptions& options);

}  // namespace zt::tools
