// zunktriv-lib: the question-library tool. `import` turns a CSV list of questions into a new
// question file.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/csv_import.h"

int main(int argc, char** argv) {
  CLI::App app{"Question files for Zunk Trivia"};
  app.name("zunktriv-lib");
  app.require_subcommand(1);

  std::string csv;
  std::string out;
  bool force = false;
  CLI::App* import = app.add_subcommand("import", "Make a new question file from a CSV file");
  import->add_option("CSV", csv, "questions: header row question,answer_a,answer_b,answer_c,"
                                 "answer_d,correct,category; UTF-8")
      ->required();
  import->add_option("-o,--output", out, "the question file to write")->required();
  import->add_flag("-f,--force", force, "replace the output file if it exists");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version requests end well; a wrong command line is a usage error (status 2).
    return app.exit(e) == 0 ? 0 : 2;
  }

  if (import->parsed()) {
    zt::Result<std::size_t> n = zt::tools::import_csv(csv, out, zt::tools::ImportOptions{force});
    if (!n) {
      std::fprintf(stderr, "zunktriv-lib: %s\n", n.error().c_str());
      return 1;
    }
    std::printf("%zu questions written to %s\n", *n, out.c_str());
  }
  return 0;
}
