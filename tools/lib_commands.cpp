// SPDX-License-Identifier: MIT
// The commands that work on an existing question file.
#include "tools/lib_commands.h"

#include <array>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>

#include "game/layout.h"
#include "questions/dbf.h"
#include "questions/question_file.h"
#include "questions/question_record.h"
#include "questions/question_schema.h"
#include "text/cp437.h"
#include "text/trim.h"
#include "text/visible.h"
#include "tools/lib_check.h"
#include "tools/lib_import.h"
#include "tools/lib_io.h"
#include "tools/lib_merge.h"

namespace zt::tools {
namespace {

// Adds a plain "s" for every count but one, so 0 gives "0 errors" and 1 gives "1 error". It suits
// only words whose plural is made that way.
std::string plural(std::size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// What a command that reads says of a file that a game holds: it reads a copy of the moment.
constexpr std::string_view kGamePlaying = "a game is playing on it (another program holds it)";

// Opens the held file as a question table: the game's fields must be there.
dbf::Table question_table(const HeldFile& f) {
  // Callers lean on this refusal: reset_file takes the index of VIEWED without testing it, and the
  // export reads the fields of each record the same way.
  Result<dbf::Table> t = f.table(question_requirements());
  if (!t) throw Failure{kExitData, t.error() + " (not a question file of this game)"};
  return std::move(*t);
}

// How much CSV text export gathers before it writes it out.
constexpr std::size_t kCsvChunk = std::size_t{64} * 1024;

// A code page 437 text as UTF-8 in `out`, which is used again for each field: the UTF-8 forms of
// the 256 bytes are made once, since an export converts every byte of what may be a large file.
void cp437_into(std::string& out, std::string_view cp437) {
  static const std::array<std::string, 256> utf8 = [] {
    std::array<std::string, 256> forms;
    for (int b = 0; b < 256; ++b) {
      forms[static_cast<std::size_t>(b)] = cp437_to_utf8(std::string(1, static_cast<char>(b)));
    }
    return forms;
  }();
  out.clear();
  // The cast keeps the index in 0 to 255. Where char is signed, a byte such as 0x82 would
  // otherwise be negative and reach outside the table.
  for (char c : cp437) out += utf8[static_cast<unsigned char>(c)];
}

// Drops blanks only, no tabs or other characters, on the left side. A text of blanks alone gives
// an empty string, so "  3 " becomes "3" and "   " becomes "".
std::string trim_both(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(trim_right(s.substr(first)));
}

}  // namespace

// Appends to `out` and leaves what is there. A field is put in quotes when it begins or ends with
// a blank or holds a comma or a quote; an empty field is written as nothing. For example, say "hi"
// comes out as "say ""hi""".
void append_csv_field(std::string& out, std::string_view utf8) {
  bool quote = !utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' ');
  for (std::size_t i = 0; i < utf8.size() && !quote; ++i) quote = utf8[i] == ',' || utf8[i] == '"';
  if (!quote) {
    out += utf8;
    return;
  }
  out += '"';
  for (std::size_t from = 0;;) {
    const std::size_t q = utf8.find('"', from);
    // When no quote is left, q is npos and the length is huge, which substr cuts down to the rest
    // of the text. After a quote in last place, `from` equals the size, which substr allows and
    // answers with an empty piece.
    out += utf8.substr(from, q - from);
    if (q == std::string_view::npos) break;
    out += "\"\"";
    from = q + 1;
  }
  out += '"';
}

std::string csv_field(std::string_view utf8) {
  std::string out;
  append_csv_field(out, utf8);
  return out;
}

// The order of these names must match the order in which export_csv appends the fields of a row:
// the question, the four answers, then the three codes.
std::string_view csv_header() {
  return "question,answer_a,answer_b,answer_c,answer_d,correct,category,viewed\n";
}

int export_csv(const std::string& file, const std::string& out_path, bool replace,
               std::ostream& out) {
  const HeldFile f = HeldFile::open(file, HeldFile::Mode::Snapshot);
  if (f.copied()) {
    std::cerr << "zunktriv-lib: " << visible(f.path()) << ": " << kGamePlaying
              << "; exported as it stands now\n";
  }
  dbf::Table t = question_table(f);
  // The rows go out as they are made: to standard output at once, to a file under a temporary
  // name that becomes the file's only when every row is there.
  const bool to_stdout = out_path.empty() || out_path == "-";
  std::optional<NewFile> target;
  if (!to_stdout) {
    // Comes before the target is made, so that an export onto its own source is refused before
    // anything is prepared for writing.
    refuse_same_file(file, out_path);
    target.emplace(out_path, replace);
  }
  // The heading waits in the same buffer as the rows, so a table without records still gives a
  // file with its heading through the last flush.
  std::string csv(csv_header());
  // Hands the gathered text to whichever output is in use and empties the buffer. A failed write
  // ends the export by an exception, also from inside the record loop.
  auto flush = [&] {
    if (to_stdout) {
      out.write(csv.data(), static_cast<std::streamsize>(csv.size()));
      if (!out) throw Failure{kExitIo, "writing to standard output failed"};
    } else {
      target->append(csv);
    }
    csv.clear();
  };
  std::string text;
  const Status st = for_each_record(t, [&](const QuestionRecord& r) {
    cp437_into(text, *r.question);
    append_csv_field(csv, text);
    for (const auto& a : r.answers) {
      cp437_into(text, *a);
      csv += ',';
      append_csv_field(csv, text);
    }
    // The codes lose the blanks on both sides, while the question and answers above go out with
    // whatever blanks the record gives. The loop holds pointers so that the optionals are not
    // copied, hence the two stars below.
    for (const std::optional<std::string>* code : {&r.correct, &r.category, &r.viewed}) {
      cp437_into(text, trim_both(**code));
      csv += ',';
      append_csv_field(csv, text);
    }
    csv += '\n';
    // Tested only after a whole row, so the buffer can pass the chunk size by up to one row and
    // each piece ends at the end of a row.
    if (csv.size() >= kCsvChunk) flush();
  });
  // Thrown before commit, so a read that fails part way never puts a short file under the final
  // name. On standard output, the chunks already written remain.
  if (!st) throw Failure{kExitIo, st.error()};
  flush();
  if (to_stdout) {
    // The stream may still hold text of its own, so a full disk or closed pipe can show only here;
    // the state is tested after the flush.
    out.flush();
    if (!out) throw Failure{kExitIo, "writing to standard output failed"};
    return kExitOk;
  }
  target->commit();
  return kExitOk;
}

namespace {

// The check of a CSV file: a dry run of its import.
int check_csv(const HeldFile& f, const CsvOptions& options, std::ostream& out) {
  // Read as a stream, the questions kept nowhere and their repeats found on disk.
  HeldSource bytes(f);
  NoSink nowhere;
  RepeatsOnDisk repeats("");
  StreamedCsv streamed = stream_question_csv(bytes, f.path(), options, nowhere, &repeats);
  const QuestionReport& read = streamed.report;
  const std::vector<std::string> warnings = read.warnings.texts();
  // The values go in by position, and several neighbours are plain counts or lists of alike kind,
  // so the order here must follow that of DryRun.
  DryRun run{read.errors,
             read.errors_unlisted,
             warnings,
             read.warnings.unlisted(),
             read.notes,
             read.notes_unlisted,
             read.skipped,
             read.skipped_unlisted,
             read.questions,
             read.folded,
             "separated by " + delimiter_words(streamed.delimiter)};
  return report_dry_run(run, f.path(), out);
}

}  // namespace

// Prints the lists first and the summary last. Notes are shown but enter neither the summary nor
// the exit code.
int report_dry_run(const DryRun& read, const std::string& name, std::ostream& out) {
  for (const std::string& e : read.errors) out << e << '\n';
  if (read.errors_unlisted > 0)
    out << name << ": and " << read.errors_unlisted << " more errors, not listed\n";
  for (const std::string& n : read.notes) out << "note: " << n << '\n';
  if (read.notes_unlisted > 0)
    out << name << ": and " << read.notes_unlisted << " more notes, not listed\n";
  for (const std::string& n : read.skipped) out << "skipped: " << n << '\n';
  if (read.skipped_unlisted > 0)
    out << name << ": and " << read.skipped_unlisted << " more skipped rows, not listed\n";
  for (const std::string& w : read.warnings) out << "warning: " << w << '\n';
  if (read.warnings_unlisted > 0)
    out << name << ": and " << read.warnings_unlisted << " more warnings, not listed\n";
  // The totals take in what was not listed: 10 errors listed and 5 unlisted are summed up as "15
  // errors".
  const std::size_t errors = read.errors.size() + read.errors_unlisted;
  const std::size_t warnings = read.warnings.size() + read.warnings_unlisted;
  const std::size_t skipped = read.skipped.size() + read.skipped_unlisted;
  out << name << ": ";
  // One error is enough to stop an import, so the number of questions and of skipped rows is left
  // out of this summary.
  if (errors > 0) {
    out << plural(errors, "error");
    if (warnings > 0) out << ", " << plural(warnings, "warning");
    out << "; import would write nothing\n";
    return kExitProblems;
  }
  out << plural(read.questions, "question") << " (" << read.how << "), "
      << (warnings > 0 ? plural(warnings, "warning") : std::string("no problems found"));
  if (skipped > 0) out << "; " << plural(skipped, "row") << " would be skipped";
  if (read.folded > 0) {
    out << "; " << plural(read.folded, "typographic character")
        << " would be written in plain form";
  }
  out << '\n';
  // Skipped rows count as a problem here even when the line above says "no problems found".
  // Characters written in plain form do not.
  return warnings > 0 || skipped > 0 ? kExitProblems : kExitOk;
}

int check_file(const std::string& given, const CsvOptions& csv, std::ostream& out,
               const WorkbookCheck& workbook) {
  const HeldFile f = HeldFile::open(given, HeldFile::Mode::Snapshot);
  if (f.copied()) out << f.path() << ": " << kGamePlaying << "; checked as it stands now\n";
  const std::string head = f.read_at(0, 4096);
  // These four bytes open a ZIP archive, the container of workbooks. Without a workbook check from
  // the caller, such a file goes on to the tests below.
  if (workbook && head.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return workbook(f, out);
  // Whatever does not look like a question file is taken for CSV, so this test must come before
  // the table check.
  if (!looks_like_question_file(head)) return check_csv(f, csv, out);
  const std::string& file = f.path();
  // This is the overload from lib_check.h that takes a held file, not a call of this function to
  // itself.
  const CheckReport report = check_file(f, file);
  for (const Finding& finding : report.findings) out << finding_line(file, finding) << '\n';
  for (const auto& [kind, more] : report.unlisted) {
    out << file << ": and " << more << " more " << kind << ", not listed\n";
  }
  // Taken from the report and not from the length of the list, since the list leaves out repeats
  // of one kind beyond the limit.
  const std::uint64_t n = report.problems;
  if (n == 0) {
    out << file << ": " << report.records << " question" << (report.records == 1 ? "" : "s")
        << ", no problems found\n";
  } else {
    out << file << ": " << n << " problem" << (n == 1 ? "" : "s") << " found\n";
  }
  return n == 0 ? kExitOk : kExitProblems;
}

int stats_file(const std::string& file, std::ostream& out) {
  const HeldFile f = HeldFile::open(file, HeldFile::Mode::Snapshot);
  dbf::Table t = question_table(f);
  // Rows 1 to 6 for the categories, 0 for every other value.
  std::array<std::array<std::uint32_t, 2>, 7> counts{};
  std::uint32_t total_asked = 0;
  const Status st = for_each_record(t, [&](const QuestionRecord& r) {
    // A category without a name falls into row 0. The index must stay within 0 to 6, the size of
    // `counts`.
    const auto row = static_cast<std::size_t>(named_category(*r.category).value_or(0));
    const bool asked = is_asked(r.viewed);
    ++counts[row][asked ? 1 : 0];
    total_asked += asked ? 1 : 0;
  });
  if (!st) throw Failure{kExitIo, st.error()};

  const std::uint32_t total = t.count();
  // A copied file is reported as being played on, and its lock is then not mentioned, because that
  // test comes first.
  out << f.path() << ": " << total << " question" << (total == 1 ? "" : "s")
      << (f.copied()   ? "; " + std::string(kGamePlaying) + ": the marks as they stand now"
          : f.locked() ? ", locked (between games)"
                       : ", not locked")
      << "\n\n";
  // `all` must be no less than `asked`, since the difference is unsigned and would wrap. The
  // widths 24, 10, 8 and 11 are those of the heading below and have to change together with it.
  auto row = [&](const std::string& label, std::uint32_t all, std::uint32_t asked) {
    out << std::left << std::setw(24) << label << std::right << std::setw(10) << all << std::setw(8)
        << asked << std::setw(11) << (all - asked) << '\n';
  };
  out << std::left << std::setw(24) << "Category" << std::right << std::setw(10) << "Questions"
      << std::setw(8) << "Asked" << std::setw(11) << "Not asked" << '\n';
  for (int c = 1; c <= 6; ++c) {
    const std::string label = std::to_string(c) + " " + std::string(category_name(c).value_or(""));
    row(label, counts[c][0] + counts[c][1], counts[c][1]);
  }
  if (counts[0][0] + counts[0][1] > 0) {
    row("other (not 1 to 6)", counts[0][0] + counts[0][1], counts[0][1]);
  }
  row("Total", total, total_asked);
  return kExitOk;
}

int reset_file(const std::string& file, std::ostream& out) {
  HeldFile f = HeldFile::open(file, HeldFile::Mode::Write);
  dbf::Table t = question_table(f);
  // A reference into the table's fields, so the table has to stay open until the last mark is
  // written.
  const dbf::Field& viewed = t.fields()[*t.field_index("VIEWED")];
  // The marks are read to the end before the first is written, so that a file that cannot be
  // read through is left as it was; then each mark that is not "N" is written where it stands.
  std::uint32_t cleared = 0;
  std::uint64_t changes = 0;
  Status st = for_each_record(t, [&](const QuestionRecord& r) {
    if (*r.viewed == kNotAskedMark) return;
    // A mark that is neither "N" nor counts as asked is rewritten too but not reported, so
    // `changes` can be larger than `cleared`.
    if (is_asked(r.viewed)) ++cleared;
    ++changes;
  });
  if (!st) throw Failure{kExitIo, st.error()};
  if (changes > 0) {
    // Each mark is one byte; a failure part way leaves a valid file with some marks cleared.
    st = for_each_record(t, [&](const QuestionRecord& r) {
      if (*r.viewed == kNotAskedMark) return;
      // Record numbers start at 1. With a header of 300 bytes, records of 200 and the field at
      // 190, the mark of record 3 is at 300 + 2 * 200 + 190 = 890. The cast makes the product 64
      // bits wide, so it does not overflow in a large file.
      f.write_at(t.header_length() + static_cast<std::uint64_t>(r.recno - 1) * t.record_length() +
                     viewed.offset,
                 kNotAskedMark);
    });
    if (!st) throw Failure{kExitIo, st.error()};
    // Byte 1 is where a DBF header keeps the date of the last change. It is written only when a
    // mark was changed, so a file with nothing to clear keeps its old date.
    f.write_at(1, header_date_today());
    f.sync();
  }
  (void)t.close();
  out << file << ": " << cleared << " question" << (cleared == 1 ? "" : "s")
      << " marked not asked again";
  if (f.locked()) out << " (the file stays locked)";
  out << '\n';
  return kExitOk;
}

int lock_file(const std::string& file, bool lock, std::ostream& out) {
  HeldFile f = HeldFile::open(file, HeldFile::Mode::Write);
  ByteFile bytes = f.byte_file();
  using Outcome = QuestionFile::LockByteChange::Outcome;
  const QuestionFile::LockByteChange change = QuestionFile::set_lock_byte(bytes, lock);
  switch (change.outcome) {
    // Not an error: locking a locked file succeeds, so the command can be repeated without harm.
    case Outcome::AlreadySo:
      out << file << ": " << (lock ? "already locked" : "already unlocked") << '\n';
      return kExitOk;
    case Outcome::Written:
      out << file << ": " << (lock ? "locked" : "unlocked") << '\n';
      return kExitOk;
    case Outcome::NotAQuestionFile:
      throw Failure{kExitData, file + ": not a question file of this game (" + change.why +
                                   "); it is left as it was"};
    // Leaves the switch for the throw below, which reports it as an input or output error, apart
    // from the data error above.
    case Outcome::Failed:
      break;
  }
  throw Failure{kExitIo, change.why};
}

}  // namespace zt::tools
