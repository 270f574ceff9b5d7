// SPDX-License-Identifier: MIT
// zunktriv-lib: the question-library tool. Makes question files from CSV or Open Trivia
// Database JSON, writes them back as CSV, checks them, counts them, clears their marks and sets
// their lock byte. The command line is read with CLI11; the work is done in the tools library.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "questions/question_schema.h"
#include "text/visible.h"
#include "tools/csv_import.h"
#include "tools/lib_commands.h"
#include "tools/lib_import.h"
#include "tools/lib_io.h"
#include "tools/lib_merge.h"
#include "tools/lib_text.h"
#include "tools/lib_write.h"
#include "tools/opentdb_import.h"
#include "tools/question_rows.h"
#include "tools/visible_stream.h"
#include "tools/workbook/sheet_questions.h"
#include "tools/workbook/sheet_template.h"
#include "tools/workbook/workbook.h"

#ifndef ZT_VERSION
// Keeps --version working when the build defines no version. It must stay a string literal or
// something else that can be added to a std::string, because the constructor of CommandLine
// appends it to one.
#define ZT_VERSION "unknown"
#endif

namespace {

using namespace zt::tools;

// Every message is one line: a line break in a name or a quoted text shows as \n.
void say_error(const std::string& text) {
  std::cerr << "zunktriv-lib: " << zt::visible(text) << '\n';
}

// Adds a plain "s" for any count but 1, zero included ("0 questions", "1 question"), so it suits
// only words with a regular plural. In a phrase such as "repeated question" the noun has to come
// last.
std::string plural(std::size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Says the messages listed, one a line after `lead`, then how many more there were.
void say_listed(const std::vector<std::string>& listed, std::size_t unlisted,
                const std::string& lead, const std::string& name, const std::string& more) {
  for (const std::string& m : listed) say_error(lead + m);
  if (unlisted > 0) {
    std::cerr << "zunktriv-lib: " << lead << zt::visible(name) << ": and " << unlisted << " more "
              << more << ", not listed\n";
  }
}

struct Args {
  std::string file = zt::kQuestionFileName;
  std::string input;
  std::string output;
  std::string opentdb;
  std::vector<std::string> inputs;  // merge
  std::string delimiter;
  std::string encoding;
  int category = 0;
  std::uint32_t seed = 0;
  bool force = false;
  bool lock = false;
  bool skip_bad = false;
  bool strict = false;
  bool append = false;
  bool clear_marks = false;
  std::string sheet;
  std::string columns;
  bool shuffle = false;
  bool keep_order = false;
  bool seeded = false;
};

// Where the report of a command that writes a file goes: standard output, unless the file goes
// there, and then standard error, where each line begins as the other messages do.
std::ostream& report_stream(const std::string& output) {
  if (output == "-") {
    std::cerr << "zunktriv-lib: ";
    return std::cerr;
  }
  return report_out();
}

std::string output_name(const std::string& output) {
  return output == "-" ? "standard output" : zt::visible(output);
}

// The separator --delimiter names: ",", ";", "tab" (or a tab itself), "comma", "semicolon".
std::optional<char> delimiter_named(const std::string& name) {
  // The comparison is exact, so "TAB" is refused. The tab is also taken as a backslash followed by
  // t, the two characters that arrive when a shell does not expand the escape.
  if (name == "," || name == "comma") return ',';
  if (name == ";" || name == "semicolon") return ';';
  if (name == "\t" || name == "tab" || name == "\\t") return '\t';
  return std::nullopt;
}

// The options of the rules from rows to questions, and of the CSV form, from the command line.
CsvOptions csv_options(const Args& a) {
  CsvOptions o;
  if (!a.delimiter.empty()) o.delimiter = *delimiter_named(a.delimiter);
  if (!a.encoding.empty()) o.charset = *charset_named(a.encoding);
  o.strict = a.strict;
  if (a.shuffle) o.shuffle = true;
  if (a.keep_order) o.shuffle = false;
  o.seed = a.seeded ? a.seed : std::random_device{}();
  o.skip_bad = a.skip_bad;
  if (a.category > 0) o.category = a.category;
  if (!a.columns.empty()) o.columns = *parse_columns(a.columns);
  return o;
}

// Says the errors of an input and that nothing was written; kExitData.
int refuse_input(const std::vector<std::string>& errors, std::size_t unlisted,
                 const std::string& name, const std::string& what,
                 const std::vector<std::string>& notes = {}, std::size_t notes_unlisted = 0) {
  say_listed(errors, unlisted, "", name, "errors");
  // The notes (columns not used) after the errors they may explain.
  say_listed(notes, notes_unlisted, "note: ", name, "notes");
  say_error(name + ": " + plural(errors.size() + unlisted, "error") + "; " + what);
  return kExitData;
}

int run_new(const Args& a) {
  // The report follows the write, so a write that throws leaves no claim that the file was made.
  write_question_file(a.file, QuestionList{}, WriteOptions{a.force, a.lock});
  report_stream(a.file) << output_name(a.file) << ": a new question file with no questions\n";
  return kExitOk;
}

// The file an import writes: a new one, or with --append the existing one made anew. It is made
// before the input is read, so that the questions go in as they come; when it cannot be made,
// the input is read all the same for its own messages, and the failure is told after them, as
// when the whole input was read first.
struct ImportOutput {
  std::optional<Failure> cannot;
  std::unique_ptr<QuestionFileWriter> file;
  std::unique_ptr<AppendWriter> append;
  NoSink nowhere;

  // `origin` names the input and what its numbers count, for --append's messages.
  ImportOutput(const Args& a, const std::string& input, Inputs origin) {
    try {
      if (a.append) {
        struct stat st {};
        if (::stat(a.output.c_str(), &st) != 0 && errno == ENOENT) {
          throw Failure{kExitNoInput, a.output +
                                          ": there is no question file to add to (without "
                                          "--append, import makes a new one)"};
        }
        append = std::make_unique<AppendWriter>(a.output, a.lock, std::move(origin));
      } else {
        refuse_same_file(input, a.output);
        file = std::make_unique<QuestionFileWriter>(a.output, WriteOptions{a.force, a.lock});
      }
    } catch (const Failure& f) {
      cannot = f;
    }
  }
  QuestionSink& sink() {
    if (file) return *file;
    if (append) return *append;
    return nowhere;
  }
  // The spill files of the repeats go next to the output.
  std::string folder() const { return file ? folder_of(file->temp_path()) : std::string(); }
};

// Puts the questions added in place (with --append), or says why not; the exit status.
int finish_append(const Args& a, ImportOutput& o, std::size_t count) {
  if (o.cannot) throw *o.cannot;
  const Appended r = o.append->finish();
  if (!r.errors.empty()) return refuse_input(r.errors, 0, a.output, "nothing was appended");
  say_listed(r.warnings, r.warnings_unlisted, "warning: ", a.output, "warnings");
  report_out() << plural(count, "question") << " added to " << zt::visible(a.output)
               << ", which now holds " << (r.before + count)
               << (r.locked ? " (the file is locked, as the game leaves it)" : "") << '\n';
  return kExitOk;
}

// Says the notes, skipped rows and warnings of a read from rows.
template <typename Read>
void say_row_messages(const Read& m, const std::string& name) {
  say_listed(m.notes, m.notes_unlisted, "note: ", name, "notes");
  say_listed(m.skipped, m.skipped_unlisted, "skipped: ", name, "skipped rows");
  say_listed(m.warnings, m.warnings_unlisted, "warning: ", name, "warnings");
}

template <typename Read>
std::size_t skipped_count(const Read& m) {
  return m.skipped.size() + m.skipped_unlisted;
}

// What the report of an import adds about the rows: the answers' order, rows skipped.
template <typename Read>
void say_rows_done(std::ostream& out, const Read& read) {
  if (read.shuffled) out << " (answers placed at random, seed " << read.seed << ")";
  if (skipped_count(read) > 0) out << "; " << plural(skipped_count(read), "row") << " skipped";
  if (read.folded > 0) {
    out << "; " << plural(read.folded, "typographic character") << " written in plain form";
  }
}

int run_import_workbook(const Args& a, const SheetQuestions& read) {
  const std::string name = input_name(a.input);
  if (!read.errors.empty()) {
    return refuse_input(read.errors, read.errors_unlisted, name, "nothing was written", read.notes,
                        read.notes_unlisted);
  }
  say_row_messages(read, name);
  if (read.questions.empty()) {
    say_error(name + ": every row was skipped; nothing was written");
    return kExitData;
  }
  ImportOutput out(a, a.input, Inputs{{name + ", sheet " + read.sheet}, {"row"}});
  for (std::size_t i = 0; i < read.questions.size(); ++i)
    out.sink().add(stored(read.questions[i]), read.rows[i]);
  if (a.append) return finish_append(a, out, read.questions.size());
  if (out.cannot) throw *out.cannot;
  out.file->commit();
  std::ostream& report = report_stream(a.output);
  report << plural(read.questions.size(), "question") << " from the sheet \"" << read.sheet
         << "\" written to " << output_name(a.output);
  say_rows_done(report, read);
  report << '\n';
  return kExitOk;
}

// The CSV (or workbook) to import. A CSV is read as it comes, from a file or a pipe, without a
// lock of this program's own on it (an output named as the input must meet none). A workbook,
// told by its first bytes, is read where it is: a file held as it stands, standard input kept
// first in an unnamed temporary file.
struct ImportInput {
  StreamInput stream;
  std::optional<HeldFile> held;

  explicit ImportInput(const std::string& path) : stream(path, "cannot open it for reading") {
    if (!looks_like_zip(stream.peek(4))) return;
    if (path == "-") {
      held.emplace(stream.keep_whole());
    } else {
      held.emplace(HeldFile::open(path, HeldFile::Mode::Read));
    }
  }
  bool workbook() const { return held.has_value(); }
  ByteSource& bytes() { return stream.bytes(); }
};

// Reads the CSV as a stream and writes its questions into the new file (or after those of the
// file, with --append) as they come, a window of records at a time.
int run_import_csv(const Args& a) {
  ImportInput input(a.input);
  if (input.workbook()) {
    const SheetQuestions sheet =
        read_sheet_questions(*input.held, input_name(a.input), a.sheet, csv_options(a));
    input.held.reset();
    return run_import_workbook(a, sheet);
  }
  const std::string name = input_name(a.input);
  ImportOutput out(a, a.input, Inputs{{name}, {"line"}});
  RepeatsOnDisk repeats(out.folder());
  StreamedCsv read = stream_question_csv(input.bytes(), name, csv_options(a), out.sink(), &repeats);
  const QuestionReport& r = read.report;
  if (!r.errors.empty()) {
    return refuse_input(r.errors, r.errors_unlisted, name, "nothing was written", r.notes,
                        r.notes_unlisted);
  }
  say_listed(r.notes, r.notes_unlisted, "note: ", name, "notes");
  say_listed(r.skipped, r.skipped_unlisted, "skipped: ", name, "skipped rows");
  say_listed(r.warnings.texts(), r.warnings.unlisted(), "warning: ", name, "warnings");
  if (r.questions == 0) {
    say_error(name + ": every row was skipped; nothing was written");
    return kExitData;
  }
  if (a.append) return finish_append(a, out, r.questions);
  if (out.cannot) throw *out.cannot;
  out.file->commit();
  std::ostream& report = report_stream(a.output);
  report << plural(r.questions, "question") << " written to " << output_name(a.output);
  if (read.delimiter != ',') report << " (separated by " << delimiter_words(read.delimiter) << ")";
  say_rows_done(report, r);
  report << '\n';
  return kExitOk;
}

// The line that tells what an Open Trivia Database import did.
void say_opentdb_done(std::ostream& out, const Args& a, const OpentdbImport& read,
                      std::uint32_t seed, const std::string& verb) {
  out << plural(read.count, "question") << " " << verb << " " << output_name(a.output)
      << " (category " << a.category << ", seed " << seed;
  if (read.encoding != OpentdbEncoding::Html)
    out << ", encoding " << opentdb_encoding_name(read.encoding);
  out << ")";
  if (read.true_false_skipped > 0) {
    out << "; " << plural(read.true_false_skipped, "true/false question") << " skipped";
  }
  if (read.bad_skipped > 0) {
    out << "; " << plural(read.bad_skipped, "question") << " that could not be stored skipped";
  }
  out << '\n';
}

// Reads the JSON as a stream and writes its questions into the new file (or after those of the
// file, with --append) as they come.
int run_import_opentdb(const Args& a, bool seeded) {
  OpentdbOptions options;
  options.category = a.category;
  options.skip_bad = a.skip_bad;
  options.strict = a.strict;
  if (!a.encoding.empty()) options.encoding = *opentdb_encoding_named(a.encoding);
  options.seed = seeded ? a.seed : std::random_device{}();
  StreamInput input(a.opentdb);
  const std::string& name = input.name();
  ImportOutput out(a, a.opentdb, Inputs{{name}, {"question"}});
  const OpentdbImport read = stream_opentdb([&]() -> ByteSource& { return input.from_start(); },
                                            name, options, out.sink());
  if (!read.errors.empty())
    return refuse_input(read.errors, read.errors_unlisted, name, "nothing was written");
  say_listed(read.notes, read.notes_unlisted, "skipped: ", name, "reasons for skipped questions");
  if (read.count == 0) {
    say_error(name + ": no multiple-choice question to import; nothing was written");
    return kExitData;
  }
  if (a.append) {
    const int status = finish_append(a, out, read.count);
    if (status == kExitOk)
      report_out() << "(category " << a.category << ", seed " << options.seed << ")\n";
    return status;
  }
  if (out.cannot) throw *out.cannot;
  out.file->commit();
  say_opentdb_done(report_stream(a.output), a, read, options.seed, "written to");
  return kExitOk;
}

int run_merge(const Args& a) {
  if (std::count(a.inputs.begin(), a.inputs.end(), "-") > 1) {
    say_error("standard input (-) can be read only once");
    return kExitUsage;
  }
  if (a.output != "-") {
    for (const std::string& in : a.inputs) refuse_same_file(in, a.output);
  }
  // The new file is made first, so that the questions go in as they are read; when it cannot
  // be made that is told after the inputs' own messages.
  std::optional<Failure> cannot_write;
  std::unique_ptr<QuestionFileWriter> writer;
  try {
    writer = std::make_unique<QuestionFileWriter>(a.output, WriteOptions{a.force, a.lock});
  } catch (const Failure& f) {
    cannot_write = f;
  }
  MergeOptions options{csv_options(a), a.clear_marks, {}};
  options.csv.report_repeats = false;  // the merge reports every repeat, within an input or across
  options.workbook = [&](const HeldFile& f, WorkbookRead& into) {
    SheetQuestions read = read_sheet_questions(f, into.name, a.sheet, options.csv);
    into.errors = std::move(read.errors);
    into.errors_unlisted = read.errors_unlisted;
    into.warnings = std::move(read.warnings);
    into.warnings_unlisted = read.warnings_unlisted;
    into.folded = read.folded;
    if (!read.sheet.empty()) into.name += ", sheet " + safe_excerpt(read.sheet);
    into.questions = std::move(read.questions);
    into.rows = std::move(read.rows);
  };
  const Merged g = merge_into(a.inputs, options, writer.get());
  const std::string name = a.inputs.size() == 1 ? input_name(a.inputs[0]) : "merge";
  if (!g.errors.empty())
    return refuse_input(g.errors, g.errors_unlisted, name, "nothing was written");
  say_listed(g.warnings.texts(), g.warnings.unlisted(), "warning: ", name, "warnings");
  if (g.written == 0) {
    say_error("the inputs hold no questions; nothing was written");
    return kExitData;
  }
  if (cannot_write) throw *cannot_write;
  writer->commit();
  std::ostream& out = report_stream(a.output);
  out << plural(g.written, "question") << " from " << plural(a.inputs.size(), "file")
      << " written to " << output_name(a.output);
  if (g.repeated > 0) out << "; " << plural(g.repeated, "repeated question") << " left out";
  if (a.clear_marks) out << "; every question marked not asked";
  if (g.folded > 0)
    out << "; " << plural(g.folded, "typographic character") << " written in plain form";
  out << '\n';
  return kExitOk;
}

const std::vector<std::string>& command_names() {
  static const std::vector<std::string> names = {"new",   "import", "merge", "export", "check",
                                                 "stats", "reset",  "lock",  "unlock", "template"};
  return names;
}

// The number of single-character edits that turn `a` into `b`.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  // One row of the usual distance table is enough. Before round i, row[j] holds the distance from
  // the first i - 1 characters of `a` to the first j of `b`.
  std::vector<std::size_t> row(b.size() + 1);
  // Turning an empty text into the first j characters of `b` takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous round's value for j - 1, which the row no longer has once that place is
    // overwritten.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      // The three choices are dropping a character of `a`, inserting one of `b`, and replacing
      // one, which is free when they are equal. A swap of neighbours costs two: "lokc" is 2 away
      // from "lock".
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Refuses a command line whose command is missing or is no command, before the parser would
// say something less helpful. The options before the command take no values.
std::optional<int> refuse_unknown_command(int argc, char** argv) {
  std::string names;
  for (const std::string& n : command_names()) names += (names.empty() ? "" : ", ") + n;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Help and version requests need no command, so they are left to the parser.
    if (arg == "-h" || arg == "--help" || arg == "--version") return std::nullopt;
    // Options are passed over until the first other word, which must be the command. A lone "-" is
    // not an option and ends up reported as an unknown command.
    if (!arg.empty() && arg[0] == '-' && arg != "-") continue;
    const auto& all = command_names();
    if (std::find(all.begin(), all.end(), arg) != all.end()) return std::nullopt;
    std::string nearest;
    // Suggestions need a distance of at most 2, so a word unlike any command gets the full list
    // instead.
    std::size_t best = 3;
    for (const std::string& n : all) {
      // The start of a command counts as one edit, however much is missing: "exp" suggests
      // "export" although the true distance is 3. An empty argument is kept out, since it starts
      // every name.
      const std::size_t d = n.rfind(arg, 0) == 0 && !arg.empty() ? 1 : edit_distance(arg, n);
      // The strict comparison lets the earlier name in command_names win a tie.
      if (d < best) {
        best = d;
        nearest = n;
      }
    }
    say_error("unknown command \"" + safe_excerpt(arg) + "\"" +
              (nearest.empty() ? " (the commands are " + names + ")"
                               : " (did you mean \"" + nearest + "\"?)"));
    return kExitUsage;
  }
  // Reached when there are no arguments, or none but options.
  say_error("a command is needed: " + names + " (zunktriv-lib --help tells more)");
  return kExitUsage;
}

// Checks what the parser cannot: the values of --delimiter and --encoding, and which options
// go together.
void validate(const Args& a, bool importing, bool opentdb) {
  // The exceptions thrown here are CLI::ParseError types, so the handler around parsing prints
  // them like the parser's own. Once this returns, the names given can be looked up again without
  // failing.
  if (!a.delimiter.empty() && !delimiter_named(a.delimiter)) {
    throw CLI::ValidationError("--delimiter",
                               "\"" + safe_excerpt(a.delimiter) + "\" is none of , ; tab");
  }
  if (a.encoding.empty()) return;
  // --encoding draws on two separate sets of names: text encodings for --opentdb and charsets for
  // CSV. Which set applies depends on the input, so the parser cannot check it as a fixed list.
  if (opentdb && !opentdb_encoding_named(a.encoding)) {
    throw CLI::ValidationError("--encoding", "\"" + safe_excerpt(a.encoding) +
                                                 "\": with --opentdb the encodings are " +
                                                 std::string(kOpentdbEncodingNames));
  }
  if (!opentdb && !charset_named(a.encoding)) {
    throw CLI::ValidationError(
        "--encoding",
        "\"" + safe_excerpt(a.encoding) + "\": the encodings are " + std::string(kCharsetNames));
  }
  (void)importing;
}

// The command line: the commands and their options, and the options that name files (an
// empty name is refused: it is never a file, and taking it for "not given" would send the
// command to the default ZUNKTRIV.dat or standard output).
struct CommandLine {
  CLI::App app{
      "Makes, checks and maintains question files for zunktriv, the quiz game.\n"
      "Without FILE a command works on ZUNKTRIV.dat in the working directory; - is standard\n"
      "input for an input and standard output for an output."};
  Args a;
  std::vector<std::pair<CLI::Option*, const std::string*>> names;
  CLI::App* cmd_new = nullptr;
  CLI::App* cmd_import = nullptr;
  CLI::App* cmd_merge = nullptr;
  CLI::App* cmd_export = nullptr;
  CLI::App* cmd_check = nullptr;
  CLI::App* cmd_stats = nullptr;
  CLI::App* cmd_reset = nullptr;
  CLI::App* cmd_lock = nullptr;
  CLI::App* cmd_unlock = nullptr;
  CLI::App* cmd_template = nullptr;
  std::string template_file;
  CLI::Option* opt_opentdb = nullptr;
  CLI::Option* opt_category = nullptr;
  CLI::Option* opt_seed = nullptr;
  CLI::Option* opt_output = nullptr;

  // `value` has to be the very string the option was bound to, since its address is kept and read
  // after parsing. The option is handed back so that it can be stored or configured further.
  CLI::Option* name_option(CLI::Option* o, const std::string& value) {
    names.emplace_back(o, &value);
    return o;
  }

  // --delimiter, --encoding and --strict, for the commands that read CSV.
  void csv_reading(CLI::App* cmd, bool opentdb_too) {
    cmd->add_option("--delimiter", a.delimiter,
                    "the CSV separator: , ; or tab (found from the header row when not given)");
    cmd->add_option("--encoding", a.encoding,
                    opentdb_too ? "the charset of the CSV: utf-8 (the default), windows-1252, "
                                  "iso-8859-1, iso-8859-15, cp437; with --opentdb how its texts "
                                  "are encoded: html, urlLegacy, url3986, base64 (found from "
                                  "the data when not given)"
                                : "the charset of the CSV: utf-8 (the default), windows-1252, "
                                  "iso-8859-1, iso-8859-15, cp437");
    cmd->add_flag("--strict", a.strict,
                  "refuse typographic characters that code page 437 lacks, instead of writing "
                  "their plain forms, and make every warning an error");
  }

  // The options of the rules from rows to questions, for the commands that read rows.
  void row_reading(CLI::App* cmd) {
    cmd->add_flag("--skip-bad", a.skip_bad,
                  "leave out questions that cannot be stored, each listed with its reason, "
                  "instead of stopping");
    cmd->add_option("--sheet", a.sheet,
                    "the sheet of a workbook (.ods, .xlsx) to read (default the first)");
    cmd->add_option("--columns", a.columns,
                    "map the header row by hand: HEADER=ROLE,... (roles: question, "
                    "answer_a..answer_d, correct, right, wrong_1..wrong_3, category, viewed, "
                    "ignore)");
    CLI::Option* opt_shuffle =
        cmd->add_flag("--shuffle", a.shuffle,
                      "place the answers at random (the default for a layout with a column of "
                      "right answers and columns of wrong ones)");
    cmd->add_flag("--keep-order", a.keep_order, "keep the answers in the columns' order")
        ->excludes(opt_shuffle);
  }

  CommandLine() {
    app.name("zunktriv-lib");
    app.set_version_flag("--version", std::string("zunktriv-lib ") + ZT_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Exit status: 0 success, 1 check found problems, 64 wrong command line, 65 bad input "
        "data,\n66 an input cannot be opened or is in use, 73 the output cannot be created, 74 "
        "I/O error.\nSee zunktriv-lib(1).");
    app.failure_message([](const CLI::App*, const CLI::Error& e) {
      return "zunktriv-lib: " + zt::visible(e.what()) +
             "\nzunktriv-lib: 'zunktriv-lib --help' or 'zunktriv-lib COMMAND --help' tells "
             "more\n";
    });
    add_new_and_import();
    add_merge();
    add_file_commands();
  }

  void add_new_and_import() {
    cmd_new = app.add_subcommand("new", "Make an empty question file with the game's fields");
    name_option(
        cmd_new->add_option("FILE", a.file, "the question file to make (- for standard output)")
            ->required(),
        a.file);
    cmd_new->add_flag("-f,--force", a.force, "replace the file if it exists");
    cmd_new->add_flag("--lock", a.lock, "make it locked, as the game leaves it between games");

    cmd_import = app.add_subcommand(
        "import",
        "Make a question file from a CSV file or a workbook (.ods, .xlsx) (or Open Trivia "
        "Database JSON), or add its questions to one (--append)");
    name_option(cmd_import->add_option(
                    "FILE", a.input,
                    "a CSV file or a workbook whose header row names the columns: question,"
                    "answer_a,answer_b,answer_c,answer_d,correct,category[,viewed], or another "
                    "layout of zunktriv-lib(1); - reads standard input"),
                a.input);
    opt_opentdb = name_option(
        cmd_import->add_option(
            "--opentdb", a.opentdb,
            "read Open Trivia Database JSON from this file instead (- for standard input)"),
        a.opentdb);
    opt_category = cmd_import
                       ->add_option("--category", a.category,
                                    "the category, 1 to 6, of every question of --opentdb, or of "
                                    "a sheet or CSV without a category column")
                       ->check(CLI::Range(1, 6));
    opt_seed = cmd_import->add_option(
        "--seed", a.seed,
        "the seed of the answers' positions, with --shuffle or --opentdb (the same seed, the "
        "same file)");
    row_reading(cmd_import);
    opt_output = name_option(
        cmd_import->add_option("-o,--output", a.output,
                               "the question file to write (default ZUNKTRIV.dat; - for "
                               "standard output)"),
        a.output);
    CLI::Option* opt_force =
        cmd_import->add_flag("-f,--force", a.force, "replace the output file if it exists");
    cmd_import->add_flag("--lock", a.lock,
                         "make the file locked, as the game leaves it between games");
    cmd_import
        ->add_flag("--append", a.append,
                   "add the questions to the existing question file instead (it stays locked if "
                   "it was)")
        ->excludes(opt_force);
    csv_reading(cmd_import, true);
  }

  void add_merge() {
    cmd_merge = app.add_subcommand(
        "merge",
        "Merge question files and CSV files into a new question file, leaving out repeats");
    cmd_merge->add_option("INPUT", a.inputs, "question files and CSV files (- for standard input)")
        ->required();
    name_option(cmd_merge
                    ->add_option("-o,--output", a.output,
                                 "the question file to write (- for standard output)")
                    ->required(),
                a.output);
    cmd_merge->add_flag("--clear-marks", a.clear_marks,
                        "mark every question not asked (the marks are kept otherwise)");
    cmd_merge->add_flag("-f,--force", a.force, "replace the output file if it exists");
    cmd_merge->add_flag("--lock", a.lock,
                        "make the new file locked, as the game leaves it between games");
    csv_reading(cmd_merge, false);
    cmd_merge->add_option("--sheet", a.sheet,
                          "the sheet of each workbook (.ods, .xlsx) to read (default the first)");
  }

  void add_file_commands() {
    const std::string file_help = "the question file (default ZUNKTRIV.dat; - for standard input)";
    cmd_export = app.add_subcommand("export", "Write a question file as UTF-8 CSV");
    name_option(cmd_export->add_option("FILE", a.file, file_help), a.file);
    name_option(cmd_export->add_option("-o,--output", a.output,
                                       "the CSV file to write (default standard output)"),
                a.output);
    cmd_export->add_flag("-f,--force", a.force, "replace the CSV file if it exists");

    cmd_check = app.add_subcommand(
        "check",
        "Report every problem the game would meet in a question file, or that import would meet "
        "in a CSV file (exit status 1 when any)");
    name_option(cmd_check->add_option("FILE", a.file, file_help + ", a CSV file or a workbook"),
                a.file);
    csv_reading(cmd_check, false);
    row_reading(cmd_check);
    cmd_check
        ->add_option("--category", a.category,
                     "the category, 1 to 6, of the rows of a sheet or CSV without a category "
                     "column")
        ->check(CLI::Range(1, 6));

    cmd_stats =
        app.add_subcommand("stats", "Count the questions, asked and not asked, per category");
    name_option(cmd_stats->add_option("FILE", a.file, file_help), a.file);
    const std::string in_place = "the question file (default ZUNKTRIV.dat)";
    cmd_reset = app.add_subcommand("reset",
                                   "Mark every question as not asked (a locked file stays locked)");
    name_option(cmd_reset->add_option("FILE", a.file, in_place), a.file);
    cmd_lock = app.add_subcommand("lock", "Lock a question file, as the game does when it ends");
    name_option(cmd_lock->add_option("FILE", a.file, in_place), a.file);
    cmd_unlock = app.add_subcommand(
        "unlock", "Unlock a question file, so that other dBASE programs can open it");
    name_option(cmd_unlock->add_option("FILE", a.file, in_place), a.file);
    cmd_template = app.add_subcommand(
        "template",
        "Write a question sheet to start from: the header row and one example question for each "
        "category");
    name_option(cmd_template->add_option("FILE", template_file,
                                         "FILE.csv or FILE.ods to write (default: CSV on standard "
                                         "output)"),
                template_file);
    cmd_template->add_flag("-f,--force", a.force, "replace the file if it exists");
  }

  // What the parser leaves to be checked; throws CLI::ParseError, or returns a usage status.
  std::optional<int> check_parsed() {
    for (const auto& [option, value] : names) {
      if (option->count() > 0 && value->empty()) {
        say_error("the file name given for " + option->get_name() + " is empty");
        return kExitUsage;
      }
    }
    if (cmd_import->parsed()) {
      const bool csv = !a.input.empty();
      const bool json = opt_opentdb->count() > 0;
      if (csv == json)
        throw CLI::ValidationError("import",
                                   "give either a CSV file or a workbook, or --opentdb JSON");
      if (json && opt_category->count() == 0) {
        throw CLI::ValidationError("--opentdb",
                                   "--category is needed: the category (1 to 6) of the questions");
      }
      if (a.append && a.output == "-") {
        throw CLI::ValidationError("--append", "adds to a question file, not to standard output");
      }
      validate(a, true, json);
      if (!a.columns.empty()) {
        const auto cols = parse_columns(a.columns);
        if (!cols) throw CLI::ValidationError("--columns", cols.error().substr(11));
      }
    }
    if (cmd_merge->parsed() || cmd_check->parsed()) validate(a, false, false);
    if (cmd_check->parsed() && !a.columns.empty()) {
      const auto cols = parse_columns(a.columns);
      if (!cols) throw CLI::ValidationError("--columns", cols.error().substr(11));
    }
    return std::nullopt;
  }

  int run() {
    if (cmd_new->parsed()) return run_new(a);
    if (cmd_import->parsed()) {
      if (a.output.empty()) a.output = zt::kQuestionFileName;
      a.seeded = opt_seed->count() > 0;
      return a.input.empty() ? run_import_opentdb(a, a.seeded) : run_import_csv(a);
    }
    if (cmd_merge->parsed()) return run_merge(a);
    if (cmd_export->parsed()) return export_csv(a.file, a.output, a.force, std::cout);
    // Export writes its data to standard output; the other commands' reports name files.
    if (cmd_check->parsed()) {
      const CsvOptions options = csv_options(a);
      return check_file(a.file, options, report_out(), [&](const HeldFile& f, std::ostream& out) {
        const SheetQuestions read = read_sheet_questions(f, f.path(), a.sheet, options);
        const DryRun run{read.errors,
                         read.errors_unlisted,
                         read.warnings,
                         read.warnings_unlisted,
                         read.notes,
                         read.notes_unlisted,
                         read.skipped,
                         read.skipped_unlisted,
                         read.questions.size(),
                         read.folded,
                         "sheet " + read.sheet};
        return report_dry_run(run, f.path(), out);
      });
    }
    if (cmd_stats->parsed()) return stats_file(a.file, report_out());
    if (cmd_reset->parsed()) return reset_file(a.file, report_out());
    if (cmd_lock->parsed()) return lock_file(a.file, true, report_out());
    if (cmd_unlock->parsed()) return lock_file(a.file, false, report_out());
    if (cmd_template->parsed()) {
      const bool data_out = template_file.empty() || template_file == "-";
      return write_template(template_file, a.force, data_out ? std::cout : report_out());
    }
    return kExitUsage;
  }
};

}  // namespace

namespace {

// Reads the command line and runs its command; the exit status.
int run(int argc, char** argv) {
  if (const std::optional<int> refused = refuse_unknown_command(argc, argv)) return *refused;
  // "--output=" with nothing after the sign would take the next argument as the name (the parser
  // reads an empty value as none), so it is refused before parsing.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // What follows "--" is taken as plain arguments, where such text could be a real file name.
    if (arg == "--") break;
    if (arg == "--output=" || arg == "--opentdb=") {
      // Cuts off the equals sign, so "--output=" is named as "--output" in the message.
      say_error("the file name given for " + arg.substr(0, arg.size() - 1) + " is empty");
      return kExitUsage;
    }
  }

  CommandLine cl;
  try {
    cl.app.parse(argc, argv);
    // Called inside the try block so that the errors it throws get the same wording and exit
    // status as the parser's own.
    if (const std::optional<int> refused = cl.check_parsed()) return *refused;
  } catch (const CLI::ParseError& e) {
    // Help and version requests end well; a wrong command line is a usage error.
    return cl.app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  try {
    // A Failure carries its own exit status along with its text; other exceptions pass on to main.
    return cl.run();
  } catch (const Failure& f) {
    say_error(f.text);
    return f.status;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Whatever reaches standard error is made visible, line by line (tools/visible_stream.h).
  const VisibleStandardError visible_errors;
  // Anything not foreseen (memory running out, a stream failing) still ends with a message and
  // the I/O-error status rather than an abort.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    say_error(e.what());
  } catch (...) {
    say_error("unexpected error");
  }
  return kExitIo;
}
