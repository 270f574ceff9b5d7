// SPDX-License-Identifier: MIT
// zunktriv-lib naming a file whose name holds ESC, BEL, CR and a byte that is not UTF-8 (an OSC
// sequence that would set the terminal's title, then ring it): every message and report line
// that names it shows those as escapes, and no control byte reaches standard error or the
// report on standard output.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>

#include "tests/tools/tool_support.h"
#include "text/utf8.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using testing::describe;
using testing::TempDir;
using testing::ToolRun;
using testing::write_bytes;

// The name as a file system holds it, and as the messages must show it.
const std::string kName = "q\x1b]0;owned\x07\r\xff";
const std::string kShown = "q\\e]0;owned\\x07\\r\\xff";

const std::string kCsv =
    "question,answer_a,answer_b,answer_c,answer_d,correct,category\nQ?,a,b,c,d,A,1\n";

// The first byte of `text` that a terminal would act on, or npos: a control other than the line
// break, DEL, or a byte that is not UTF-8.
std::size_t raw_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return i;
    const Utf8Char u = decode_utf8(text, i);
    if (!u.valid()) return i;
    i += u.size;
  }
  return std::string::npos;
}

// A dead process's id, for a temporary that a killed run left.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

struct NameCase {
  const char* name;
  std::function<void(const TempDir&)> arrange;  // @ in a file name below stands for kName
  std::vector<std::string> args;                // @ stands for kName
  int status;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.name;
}

std::string named(std::string text) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, kName);
  return text;
}

void question_file(const TempDir& d, const std::string& name) {
  testing::make_question_file(d.file(named(name)), testing::numbered_rows(3));
}

class VisibleNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(VisibleNames, NoControlByteReachesTheTerminal) {
  const NameCase& c = GetParam();
  if (!fs::exists(testing::tool_path())) GTEST_SKIP() << "zunktriv-lib is not built";
  TempDir dir;
  write_bytes(dir.file("good.csv"), kCsv);
  c.arrange(dir);
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(named(a));
  const ToolRun r = testing::run_tool(args, dir.path());
  EXPECT_EQ(r.status, c.status) << describe(r);
  const std::size_t err_at = raw_control(r.err);
  EXPECT_EQ(err_at, std::string::npos) << "a raw byte on standard error at " << err_at << "\n"
                                       << describe(r);
  const std::size_t out_at = raw_control(r.out);
  EXPECT_EQ(out_at, std::string::npos) << "a raw byte on standard output at " << out_at << "\n"
                                       << describe(r);
  EXPECT_NE((r.out + r.err).find(kShown), std::string::npos) << "the name is not shown\n"
                                                             << describe(r);
}

const NameCase kCases[] = {
    {"ImportMissing", [](const TempDir&) {}, {"import", "@.csv"}, 66},
    {"ImportBadRows",
     [](const TempDir& d) { write_bytes(d.file(named("@.csv")), kCsv + "only,two\n"); },
     {"import", "@.csv", "-o", "out.dat"},
     65},
    {"ImportIntoAnExistingFile",
     [](const TempDir& d) { question_file(d, "@.dat"); },
     {"import", "good.csv", "-o", "@.dat"},
     73},
    {"ImportWritten", [](const TempDir&) {}, {"import", "good.csv", "-o", "@.dat"}, 0},
    {"ImportIntoAFolder",
     [](const TempDir& d) { fs::create_directory(d.file(named("@.dat"))); },
     {"import", "good.csv", "-o", "@.dat", "--force"},
     73},
    {"AppendToNothing",
     [](const TempDir&) {},
     {"import", "--append", "good.csv", "-o", "@.dat"},
     66},
    {"AppendWritten",
     [](const TempDir& d) { question_file(d, "@.dat"); },
     {"import", "--append", "good.csv", "-o", "@.dat"},
     0},
    {"OpentdbMissing",
     [](const TempDir&) {},
     {"import", "--opentdb", "@.json", "--category", "1"},
     66},
    {"ExportMissing", [](const TempDir&) {}, {"export", "@.dat"}, 66},
    {"ExportNotAQuestionFile",
     [](const TempDir& d) { write_bytes(d.file(named("@.dat")), "not a table"); },
     {"export", "@.dat"},
     65},
    {"CheckBadCsv",
     [](const TempDir& d) { write_bytes(d.file(named("@.csv")), kCsv + "only,two\n"); },
     {"check", "@.csv"},
     1},
    {"CheckGoodFile", [](const TempDir& d) { question_file(d, "@.dat"); }, {"check", "@.dat"}, 0},
    {"Stats", [](const TempDir& d) { question_file(d, "@.dat"); }, {"stats", "@.dat"}, 0},
    {"Reset", [](const TempDir& d) { question_file(d, "@.dat"); }, {"reset", "@.dat"}, 0},
    {"Lock", [](const TempDir& d) { question_file(d, "@.dat"); }, {"lock", "@.dat"}, 0},
    {"UnlockMissing", [](const TempDir&) {}, {"unlock", "@.dat"}, 66},
    {"NewExists", [](const TempDir& d) { question_file(d, "@.dat"); }, {"new", "@.dat"}, 73},
    {"NewWritten", [](const TempDir&) {}, {"new", "@.dat"}, 0},
    {"MergeMissingInput", [](const TempDir&) {}, {"merge", "@.dat", "good.csv", "-o", "m.dat"}, 66},
    {"MergeWritten", [](const TempDir&) {}, {"merge", "good.csv", "-o", "@.dat"}, 0},
    {"WorkbookMissing", [](const TempDir&) {}, {"import", "@.ods"}, 66},
    {"TemplateWritten", [](const TempDir&) {}, {"template", "@.csv"}, 0},
    {"TemplateExists",
     [](const TempDir& d) { write_bytes(d.file(named("@.csv")), kCsv); },
     {"template", "@.csv"},
     73},
    {"UnknownCommand", [](const TempDir&) {}, {"@"}, 64},
    {"UnexpectedArgument", [](const TempDir&) {}, {"stats", "a.dat", "@"}, 64},
    {"BadDelimiter", [](const TempDir&) {}, {"import", "good.csv", "--delimiter", "@"}, 64},
    {"BadEncoding", [](const TempDir&) {}, {"check", "good.csv", "--encoding", "@"}, 64},
    {"AStaleTemporaryRemoved",
     [](const TempDir& d) {
       const std::string stale =
           d.file(named(".@.dat.zunktriv-lib-" + std::to_string(dead_pid()) + "-1-Ab12Cd"));
       fs::create_directory(stale);
       write_bytes(stale + "/" + kName + ".dat", "partial");
     },
     {"import", "good.csv", "-o", "out.dat"},
     0},
};

INSTANTIATE_TEST_SUITE_P(Messages, VisibleNames, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zt
