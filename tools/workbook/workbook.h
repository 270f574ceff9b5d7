// SPDX-License-Identifier: MIT
// The cells of a spreadsheet workbook, an OpenDocument spreadsheet (.ods) or an Office Open XML
// workbook (.xlsx), read one row at a time: the text of each cell as the spreadsheet shows it,
// with the sheet, row and column it stands in.
//
// A workbook is a ZIP archive of XML parts. The archive is read with libzip and the parts with
// expat, a part at a time and a block at a time, so that the memory taken does not grow with
// the size of the sheet; only the shared strings of a .xlsx file (the texts its cells point to)
// are kept whole, up to a limit. Every part has limits: its unpacked size, the ratio of its
// unpacked to its packed size (a zip bomb unpacks to thousands of times its size), the text of a
// cell and of a row. A workbook that breaks one is refused with a message that names the part.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/result.h"

namespace zt::tools {

// What a cell held in the file, besides the text it shows. A date or time is stored as a number
// and shown through a format, so the text typed into the cell (say "3/4") is gone.
enum class CellKind { Text, Number, Date, Time, Boolean, Error };

struct SheetCell {
  std::uint32_t column = 1;  // 1 is column A
  std::string text;          // UTF-8, as the spreadsheet shows it; paragraphs joined by LF
  CellKind kind = CellKind::Text;
};

// A row of a sheet that holds at least one cell with text; the empty cells are left out.
struct SheetRow {
  std::uint32_t row = 1;  // as the spreadsheet numbers it, from 1
  std::vector<SheetCell> cells;
};

struct WorkbookLimits {
  std::uint64_t part_bytes = std::uint64_t{512} << 20;  // a part, unpacked
  std::uint64_t ratio = 400;  // unpacked to packed size of a part over 1 MiB
  std::uint64_t strings_bytes = std::uint64_t{64} << 20;  // the shared strings of a .xlsx
  std::uint64_t cell_bytes = std::uint64_t{64} << 10;     // the text of one cell
  std::uint64_t row_bytes = std::uint64_t{4} << 20;       // the text of one row, repeats included
  std::uint64_t sheet_bytes = std::uint64_t{256} << 20;   // the text of the sheet, repeats included
};

// Spreadsheets have at most this many rows and columns (column XFD).
inline constexpr std::uint32_t kMaxSheetRows = 1048576;
inline constexpr std::uint32_t kMaxSheetColumns = 16384;

// "A", "Z", "AA", "XFD": the letters of column `column` (from 1).
std::string column_letters(std::uint32_t column);

// Whether the first bytes are those of a ZIP archive, as every workbook is.
bool looks_like_zip(std::string_view head);

class Workbook {
 public:
  // Opens the workbook in the file open on `fd` (which is duplicated, so the caller keeps its
  // own) and finds the sheet named `sheet`, or the first sheet when `sheet` is empty. `name` is
  // how messages name the file. An archive that is no workbook, or has no such sheet, is an
  // error that says so.
  static Result<Workbook> open(int fd, std::string_view name, const std::string& sheet,
                               const WorkbookLimits& limits = {});
  // The same for a workbook held in memory (standard input read whole).
  static Result<Workbook> open_bytes(std::string bytes, std::string_view name,
                                     const std::string& sheet, const WorkbookLimits& limits = {});

  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  ~Workbook();

  // "OpenDocument spreadsheet" or "Office Open XML workbook".
  std::string_view format() const;
  // The sheet read (for an .ods file asked for a sheet by name, known once it is found).
  const std::string& sheet_name() const;

  // The next row that holds a cell with text; false at the end of the sheet, or when the
  // workbook turns out to be broken, and then error() says why.
  bool next(SheetRow& row);
  // Why reading stopped; empty after a good end.
  const std::string& error() const;

 private:
  struct Impl;
  explicit Workbook(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The text a number shows through an Office Open XML number format (the built-in format `id`,
// or the format code `code` when it is not empty), and whether the format shows a date or time.
// `date1904` is the workbook's date system.
struct ShownNumber {
  std::string text;
  CellKind kind = CellKind::Number;
};
ShownNumber show_number(double value, std::string_view code, std::uint32_t id, bool date1904);

}  // namespace zt::tools
