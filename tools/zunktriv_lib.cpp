// zunktriv-lib: the question-library tool. Makes question files from CSV or Open Trivia
// Database JSON, writes them back as CSV, checks them, counts them, clears their marks and sets
// their lock byte. The command line is read with CLI11; the work is done in the tools library.
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "game/question_schema.h"
#include "tools/csv_import.h"
#include "tools/lib_commands.h"
#include "tools/lib_io.h"
#include "tools/lib_write.h"
#include "tools/opentdb_import.h"

#ifndef ZT_VERSION
#define ZT_VERSION "unknown"
#endif

namespace {

using namespace zt::tools;

void say_error(const std::string& text) {
  std::cerr << "zunktriv-lib: " << text << '\n';
}

std::string plural(std::size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Says the messages listed, one a line after `lead`, then how many more there were.
void say_listed(const std::vector<std::string>& listed, std::size_t unlisted,
                const std::string& lead, const std::string& name, const std::string& more) {
  for (const std::string& m : listed) std::cerr << "zunktriv-lib: " << lead << m << '\n';
  if (unlisted > 0) {
    std::cerr << "zunktriv-lib: " << lead << name << ": and " << unlisted << " more " << more
              << ", not listed\n";
  }
}

struct Args {
  std::string file = zt::kQuestionFileName;
  std::string input;
  std::string output;
  std::string opentdb;
  int category = 0;
  std::uint32_t seed = 0;
  bool force = false;
  bool lock = false;
  bool skip_bad = false;
};

int run_new(const Args& a) {
  write_question_file(a.file, QuestionList{}, WriteOptions{a.force, a.lock});
  std::cout << a.file << ": a new question file with no questions\n";
  return kExitOk;
}

int run_import_csv(const Args& a) {
  const std::string text = read_input(a.input);
  const std::string name = a.input == "-" ? "standard input" : a.input;
  const CsvQuestions read = read_question_csv(text, name);
  say_listed(read.errors, read.errors_unlisted, "", name, "errors");
  if (!read.errors.empty()) {
    say_error(name + ": " + plural(read.errors.size() + read.errors_unlisted, "error") +
              "; nothing was written");
    return kExitData;
  }
  say_listed(read.warnings, read.warnings_unlisted, "warning: ", name, "warnings");
  refuse_same_file(a.input, a.output);
  write_question_file(a.output, read.questions, WriteOptions{a.force, a.lock});
  std::cout << plural(read.questions.size(), "question") << " written to " << a.output << '\n';
  return kExitOk;
}

int run_import_opentdb(const Args& a, bool seeded) {
  const std::string text = read_input(a.opentdb);
  const std::string name = a.opentdb == "-" ? "standard input" : a.opentdb;
  OpentdbOptions options;
  options.category = a.category;
  options.skip_bad = a.skip_bad;
  options.seed = seeded ? a.seed : std::random_device{}();
  const OpentdbImport read = import_opentdb(text, name, options);
  say_listed(read.errors, read.errors_unlisted, "", name, "errors");
  if (!read.errors.empty()) {
    say_error(name + ": " + plural(read.errors.size() + read.errors_unlisted, "error") +
              "; nothing was written");
    return kExitData;
  }
  say_listed(read.notes, read.notes_unlisted, "skipped: ", name, "reasons for skipped questions");
  if (read.questions.empty()) {
    say_error(name + ": no multiple-choice question to import; nothing was written");
    return kExitData;
  }
  refuse_same_file(a.opentdb, a.output);
  write_question_file(a.output, read.questions, WriteOptions{a.force, a.lock});
  std::cout << plural(read.questions.size(), "question") << " written to " << a.output
            << " (category " << a.category << ", seed " << options.seed << ")";
  if (read.true_false_skipped > 0) {
    std::cout << "; " << plural(read.true_false_skipped, "true/false question") << " skipped";
  }
  if (read.bad_skipped > 0) {
    std::cout << "; " << plural(read.bad_skipped, "question")
              << " that could not be stored skipped";
  }
  std::cout << '\n';
  return kExitOk;
}

}  // namespace

namespace {

// The options that name files, to refuse an empty name: it is never a file, and taking it for
// "not given" would send the command to the default ZUNKTRIV.dat or standard output.
struct FileNameOptions {
  std::vector<std::pair<CLI::Option*, const std::string*>> list;
  CLI::Option* operator()(CLI::Option* o, const std::string& value) {
    list.emplace_back(o, &value);
    return o;
  }
};

// The subcommands, and the import options that decide how an import runs.
struct Commands {
  CLI::App* cmd_new = nullptr;
  CLI::App* cmd_import = nullptr;
  CLI::App* cmd_export = nullptr;
  CLI::App* cmd_check = nullptr;
  CLI::App* cmd_stats = nullptr;
  CLI::App* cmd_reset = nullptr;
  CLI::App* cmd_lock = nullptr;
  CLI::App* cmd_unlock = nullptr;
  CLI::Option* opt_opentdb = nullptr;
  CLI::Option* opt_category = nullptr;
  CLI::Option* opt_seed = nullptr;
};

// "new" and "import", the commands that make a question file.
void add_making_commands(CLI::App& app, Args& a, FileNameOptions& name_option, Commands& c) {
  CLI::App* cmd_new =
      app.add_subcommand("new", "Make an empty question file with the game's fields");
  name_option(cmd_new->add_option("FILE", a.file, "the question file to make")->required(), a.file);
  cmd_new->add_flag("-f,--force", a.force, "replace the file if it exists");
  cmd_new->add_flag("--lock", a.lock, "make it locked, as the game leaves it between games");

  CLI::App* cmd_import = app.add_subcommand(
      "import", "Make a new question file from a CSV file (or Open Trivia Database JSON)");
  name_option(
      cmd_import->add_option("CSV", a.input,
                             "UTF-8 CSV with the header row question,answer_a,answer_b,answer_c,"
                             "answer_d,correct,category[,viewed]; - reads standard input"),
      a.input);
  CLI::Option* opt_opentdb = name_option(
      cmd_import->add_option(
          "--opentdb", a.opentdb,
          "read Open Trivia Database JSON from this file instead (- for standard input)"),
      a.opentdb);
  CLI::Option* opt_category =
      cmd_import
          ->add_option("--category", a.category,
                       "with --opentdb: the category, 1 to 6, of every question")
          ->check(CLI::Range(1, 6));
  CLI::Option* opt_seed = cmd_import->add_option(
      "--seed", a.seed,
      "with --opentdb: the seed of the right answers' positions (the same seed, the same file)");
  CLI::Option* opt_skip = cmd_import->add_flag(
      "--skip-bad", a.skip_bad,
      "with --opentdb: leave out questions that cannot be stored, instead of stopping");
  name_option(cmd_import->add_option("-o,--output", a.output,
                                     "the question file to write (default ZUNKTRIV.dat)"),
              a.output);
  cmd_import->add_flag("-f,--force", a.force, "replace the output file if it exists");
  cmd_import->add_flag("--lock", a.lock,
                       "make the new file locked, as the game leaves it between games");
  opt_category->needs(opt_opentdb);
  opt_seed->needs(opt_opentdb);
  opt_skip->needs(opt_opentdb);

  c.cmd_new = cmd_new;
  c.cmd_import = cmd_import;
  c.opt_opentdb = opt_opentdb;
  c.opt_category = opt_category;
  c.opt_seed = opt_seed;
}

// The commands that work on an existing question file.
void add_file_commands(CLI::App& app, Args& a, FileNameOptions& name_option, Commands& c) {
  const std::string file_help = "the question file (default ZUNKTRIV.dat)";
  CLI::App* cmd_export = app.add_subcommand("export", "Write a question file as UTF-8 CSV");
  name_option(cmd_export->add_option("FILE", a.file, file_help), a.file);
  name_option(cmd_export->add_option("-o,--output", a.output,
                                     "the CSV file to write (default standard output)"),
              a.output);
  cmd_export->add_flag("-f,--force", a.force, "replace the CSV file if it exists");

  CLI::App* cmd_check = app.add_subcommand(
      "check",
      "Report every problem the game would meet in a question file (exit status 1 when any)");
  name_option(cmd_check->add_option("FILE", a.file, file_help), a.file);

  CLI::App* cmd_stats =
      app.add_subcommand("stats", "Count the questions, asked and not asked, per category");
  name_option(cmd_stats->add_option("FILE", a.file, file_help), a.file);

  CLI::App* cmd_reset =
      app.add_subcommand("reset", "Mark every question as not asked (a locked file stays locked)");
  name_option(cmd_reset->add_option("FILE", a.file, file_help), a.file);

  CLI::App* cmd_lock =
      app.add_subcommand("lock", "Lock a question file, as the game does when it ends");
  name_option(cmd_lock->add_option("FILE", a.file, file_help), a.file);
  CLI::App* cmd_unlock = app.add_subcommand(
      "unlock", "Unlock a question file, so that other dBASE programs can open it");
  name_option(cmd_unlock->add_option("FILE", a.file, file_help), a.file);

  c.cmd_export = cmd_export;
  c.cmd_check = cmd_check;
  c.cmd_stats = cmd_stats;
  c.cmd_reset = cmd_reset;
  c.cmd_lock = cmd_lock;
  c.cmd_unlock = cmd_unlock;
}

// "--output=" with nothing after the sign would take the next argument as the name (the parser
// reads an empty value as none), so it is refused before parsing. True when it was refused.
bool refuse_empty_equals(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg == "--output=" || arg == "--opentdb=") {
      say_error("the file name given for " + arg.substr(0, arg.size() - 1) + " is empty");
      return true;
    }
  }
  return false;
}

// Parses the command line; the exit status when the tool ends here (help, version, a wrong
// command line), nothing when the command is to run.
std::optional<int> parse_command_line(CLI::App& app, int argc, char** argv,
                                      const FileNameOptions& name_option, const Commands& c,
                                      const Args& a) {
  try {
    app.parse(argc, argv);
    for (const auto& [option, value] : name_option.list) {
      if (option->count() > 0 && value->empty()) {
        say_error("the file name given for " + option->get_name() + " is empty");
        return kExitUsage;
      }
    }
    if (c.cmd_import->parsed()) {
      const bool csv = !a.input.empty();
      const bool json = c.opt_opentdb->count() > 0;
      if (csv == json)
        throw CLI::ValidationError("import", "give either a CSV file or --opentdb JSON");
      if (json && c.opt_category->count() == 0) {
        throw CLI::ValidationError("--opentdb",
                                   "--category is needed: the category (1 to 6) of the questions");
      }
    }
  } catch (const CLI::ParseError& e) {
    // Help and version requests end well; a wrong command line is a usage error.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  return std::nullopt;
}

// Runs the command parsed; a Failure is told and its status returned.
int run_command(const Commands& c, Args& a) {
  try {
    if (c.cmd_new->parsed()) return run_new(a);
    if (c.cmd_import->parsed()) {
      if (a.output.empty()) a.output = zt::kQuestionFileName;
      return a.input.empty() ? run_import_opentdb(a, c.opt_seed->count() > 0) : run_import_csv(a);
    }
    if (c.cmd_export->parsed()) return export_csv(a.file, a.output, a.force, std::cout);
    if (c.cmd_check->parsed()) return check_file(a.file, std::cout);
    if (c.cmd_stats->parsed()) return stats_file(a.file, std::cout);
    if (c.cmd_reset->parsed()) return reset_file(a.file, std::cout);
    if (c.cmd_lock->parsed()) return lock_file(a.file, true, std::cout);
    if (c.cmd_unlock->parsed()) return lock_file(a.file, false, std::cout);
  } catch (const Failure& f) {
    say_error(f.text);
    return f.status;
  }
  return kExitUsage;
}

int run(int argc, char** argv) {
  CLI::App app{
      "Makes, checks and maintains question files for zunktriv, the quiz game.\n"
      "Without FILE a command works on ZUNKTRIV.dat in the working directory."};
  app.name("zunktriv-lib");
  app.set_version_flag("--version", std::string("zunktriv-lib ") + ZT_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 success, 1 check found problems, 64 wrong command line, 65 bad input data,\n"
      "66 an input cannot be opened or is in use, 73 the output cannot be created, 74 I/O error.\n"
      "See zunktriv-lib(1).");

  Args a;
  FileNameOptions names;
  Commands c;
  add_making_commands(app, a, names, c);
  add_file_commands(app, a, names, c);

  if (refuse_empty_equals(argc, argv)) return kExitUsage;
  if (const std::optional<int> status = parse_command_line(app, argc, argv, names, c, a))
    return *status;
  return run_command(c, a);
}

}  // namespace

int main(int argc, char** argv) {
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
