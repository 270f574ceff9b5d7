// The questions of a sheet of a workbook: its rows read through the same rules as the rows of a
// CSV file, the first row with text being the header row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/question_rows.h"
#include "tools/lib_write.h"

namespace zt::tools {

class HeldFile;

struct SheetQuestions {
  QuestionList questions;
  std::vector<std::uint32_t> rows;  // the row each question stands in
  RowMessages messages;
  std::string sheet;     // the sheet read
  std::string format;    // "OpenDocument spreadsheet", "Office Open XML workbook"
  bool shuffled = false;
  std::uint32_t seed = 0;
  std::size_t folded = 0;
  Layout layout = Layout::Letters;
};

// Reads the questions of sheet `sheet` (the first when empty) of the workbook held in `file`,
// named `name` in messages. A workbook that cannot be read is an error among the messages.
SheetQuestions read_sheet_questions(const HeldFile& file, const std::string& name,
                                    const std::string& sheet, const RowOptions& options);

// The same for a workbook in memory (the fuzz target's way in).
SheetQuestions read_sheet_questions(std::string bytes, const std::string& name,
                                    const std::string& sheet, const RowOptions& options);

}  // namespace zt::tools
