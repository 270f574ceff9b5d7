// SPDX-License-Identifier: MIT
// The import as a stream: records the same whatever pieces the bytes come in, repeats found in
// bounded memory, question files written a window at a time byte for byte as a record at a time
// writes them, an import stopped part-way that leaves the old file as it was, and inputs larger
// than the whole-file reading used to take.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <poll.h>
#include <algorithm>
#include <csignal>
#include <thread>

#include "tests/tools/tool_support.h"
#include "tools/csv_import.h"
#include "tools/lib_import.h"
#include "tools/repeat_spill.h"

namespace zt {
namespace {

using testing::describe;
using testing::make_question_file;
using testing::read_bytes;
using testing::Row;
using testing::run_tool;
using testing::TempDir;
using testing::ToolRun;
using testing::without_date;
using testing::write_bytes;

const std::string kHeader = "question,answer_a,answer_b,answer_c,answer_d,correct,category\n";

// The bytes of a text handed out at most `piece` at a time.
class Pieces final : public tools::ByteSource {
 public:
  Pieces(std::string_view text, std::size_t piece) : text_(text), piece_(piece) {}
  std::size_t read(char* into, std::size_t n) override {
    const std::size_t k = std::min({n, piece_, text_.size()});
    std::copy_n(text_.data(), k, into);
    text_.remove_prefix(k);
    return k;
  }

 private:
  std::string_view text_;
  std::size_t piece_;
};

// A record as text, everything the reader says of it.
std::string shown(const tools::SourceRecord& r) {
  std::string s = "record at line " + std::to_string(r.line) + ":";
  for (const tools::SourceField& f : r.fields) {
    s += " [" + f.text + "]@" + std::to_string(f.line) + ":" + std::to_string(f.column) +
         (f.quoted ? "q" : "") + (f.cut ? "cut" : "");
    for (std::size_t d : f.doubled) s += "d" + std::to_string(d);
  }
  for (const std::string& e : r.errors) s += " error: " + e;
  if (r.dropped > 0) s += " dropped " + std::to_string(r.dropped);
  return s;
}

std::vector<std::string> records_of(tools::CsvReader& reader, std::size_t max_fields) {
  std::vector<std::string> out;
  for (tools::SourceRecord r; reader.next(r, max_fields);) out.push_back(shown(r));
  out.push_back("end: " + reader.unterminated());
  return out;
}

TEST(StreamReading, RecordsAreTheSameWhateverPiecesTheBytesComeIn) {
  // Each piece boundary falls inside a CR LF, a UTF-8 sequence, a doubled quote, the byte order
  // mark or a separator somewhere in these texts when they come a byte, two or three at a time.
  const std::vector<std::string> texts = {
      "\xEF\xBB\xBFq,a\r\n\"x\"\"y\",\"two\r\nlines\"\r\n",
      "caf\xC3\xA9,\xE2\x82\xAC,\xF0\x9D\x84\x9E,end\n\n\r\r\nlast",
      "a,\"b\"c,d\"e\nf,\"never closed,\n",
      "x;y;\n;;\n\"\";z\n",
      "bad \xC3 utf8,\xE2\x82,\xFF\n",
      "one,two,three,four,five\nsix\n",
      std::string(70000, 'x') + ",\"" + std::string(70000, 'y') + "\"\"z\"\n",
  };
  for (const std::string& text : texts) {
    for (const char delimiter : {',', ';'}) {
      for (const std::size_t max_fields : {tools::kAllFields, std::size_t{2}}) {
        tools::CsvReader whole(text, delimiter, "t.csv");
        const std::vector<std::string> expected = records_of(whole, max_fields);
        for (const std::size_t piece : {1, 2, 3, 4096}) {
          Pieces bytes(text, piece);
          tools::CsvReader streamed(bytes, delimiter, "t.csv");
          EXPECT_EQ(records_of(streamed, max_fields), expected)
              << "pieces of " << piece << ", text " << text.substr(0, 60);
        }
      }
    }
  }
}

TEST(StreamReading, AByteTheCharsetLacksIsNamedWhereItStandsAfterManyPieces) {
  // 0x81 is not a character of Windows-1252: it stands on line 3002, column 7, far beyond the
  // first piece, after line ends of every kind.
  std::string text = kHeader;
  for (int i = 0; i < 1000; ++i) text += "Caf\xE9 " + std::to_string(i) + "?,a,b,c,d,A,1\n";
  for (int i = 0; i < 1000; ++i) text += "Q" + std::to_string(i) + "?,a,b,c,d,A,1\r\n";
  for (int i = 0; i < 1000; ++i) text += "R" + std::to_string(i) + "?,a,b,c,d,A,1\r";
  text += "Bad a \x81 here?,a,b,c,d,A,1\n";
  tools::CsvOptions o;
  o.charset = tools::Charset::Windows1252;
  for (const std::size_t piece : {7, 65536}) {
    Pieces bytes(text, piece);
    tools::NoSink nowhere;
    const tools::StreamedCsv r = tools::stream_question_csv(bytes, "w.csv", o, nowhere, nullptr);
    ASSERT_EQ(r.report.errors.size(), 1u);
    EXPECT_EQ(r.report.errors[0],
              "w.csv, line 3002, column 7: the byte 0x81 is not a character of Windows-1252");
    EXPECT_EQ(r.report.warnings.size(), 0u);
  }
}

TEST(RepeatSpill, FindsEveryRepeatInMemoryInPartitionsAndInSortedRuns) {
  struct Case {
    const char* what;
    std::uint32_t n;
    std::uint32_t distinct;  // question i has key i % distinct
  };
  const std::vector<Case> cases = {
      {"few, in memory", 1000, 300},
      {"many, in partitions", 3 * tools::RepeatSpill::kInMemory, 3 * tools::RepeatSpill::kInMemory},
      {"many, some repeated", 3 * tools::RepeatSpill::kInMemory + 17, 100003},
      {"every one the same, in sorted runs", 3 * tools::RepeatSpill::kInMemory, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tools::RepeatSpill spill(dir.path());
    for (std::uint32_t i = 0; i < c.n; ++i)
      spill.add("question " + std::to_string(i % c.distinct), i, std::uint64_t{i} * 10, i % 7);
    std::vector<std::uint32_t> first_of(c.n, 0xFFFFFFFF);
    std::size_t found = 0;
    bool right = true;
    spill.finish(
        [&](const tools::RepeatSpill::Entry& repeat, const tools::RepeatSpill::Entry& first) {
          ++found;
          right = right && repeat.ordinal >= c.distinct &&
                  first.ordinal == repeat.ordinal % c.distinct &&
                  repeat.note == std::uint64_t{repeat.ordinal} * 10 &&
                  repeat.extra == repeat.ordinal % 7 && first_of[repeat.ordinal] == 0xFFFFFFFF;
          first_of[repeat.ordinal] = first.ordinal;
        });
    EXPECT_EQ(found, c.n - std::min(c.n, c.distinct));
    EXPECT_TRUE(right) << "a repeat was paired with another question than the first of its text";
  }
  // Nothing is left in the folder: the spill files have no names.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// `n` questions as CSV rows and as the records a question file holds for them.
struct Set {
  std::string csv = kHeader;
  std::vector<Row> rows;
};
Set numbered(int from, int n) {
  Set s;
  for (int i = from; i < from + n; ++i) {
    Row r;
    r.question = "Which number is " + std::to_string(i) + "?";
    r.a = std::to_string(i);
    r.b = "not " + std::to_string(i);
    r.c = "c";
    r.d = "d";
    r.correct = std::string(1, "ABCD"[i % 4]);
    r.category = std::to_string(i % 6 + 1);
    s.rows.push_back(r);
    s.csv += r.question + "," + r.a + "," + r.b + ",c,d," + r.correct + "," + r.category + "\n";
  }
  return s;
}

// The rows of `s` at these positions, in order.
std::vector<Row> pick(const Set& s, int from, int n) {
  return {s.rows.begin() + from, s.rows.begin() + from + n};
}

TEST(StreamImport, WindowsOfRecordsMakeTheFileARecordAtATimeMakes) {
  // A window is written once it holds 256 KiB: 895 records of the game's 293 bytes. Files of
  // just under, at and over one window, and of several, made by import, by --append and by a
  // merge whose repeats leave gaps across windows, are each the same bytes as the engine's
  // append() makes a record at a time.
  TempDir dir;
  const int window = static_cast<int>((tools::RecordWindow::kBytes + 292) / 293);
  for (const int n : {1, window - 1, window, window + 1, 2 * window + 1}) {
    SCOPED_TRACE(n);
    const Set s = numbered(0, n);
    write_bytes(dir.file("in.csv"), s.csv);
    const ToolRun r = run_tool({"import", "in.csv", "-o", "out.dat", "-f"}, dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    make_question_file(dir.file("expected.dat"), s.rows);
    EXPECT_EQ(without_date(read_bytes(dir.file("out.dat"))),
              without_date(read_bytes(dir.file("expected.dat"))));
    std::filesystem::remove(dir.file("expected.dat"));
  }

  // --append: 900 records there, 1,000 added.
  const Set all = numbered(0, 1900);
  make_question_file(dir.file("target.dat"), pick(all, 0, 900));
  write_bytes(dir.file("more.csv"), numbered(900, 1000).csv);
  ToolRun r = run_tool({"import", "more.csv", "-o", "target.dat", "--append"}, dir.path());
  ASSERT_EQ(r.status, 0) << describe(r);
  make_question_file(dir.file("expected.dat"), all.rows);
  EXPECT_EQ(without_date(read_bytes(dir.file("target.dat"))),
            without_date(read_bytes(dir.file("expected.dat"))));
  std::filesystem::remove(dir.file("expected.dat"));

  // merge: questions 0-1899 from the file, then a CSV that repeats 500-1499 among new ones
  // 1900-2899: the repeats are taken out of the middle of the windows written.
  Set mixed;
  for (int i = 0; i < 1000; ++i) {
    const Set one = numbered(i % 2 == 0 ? 500 + i : 1900 + i, 1);
    mixed.csv += one.csv.substr(kHeader.size());
    if (i % 2 != 0) mixed.rows.push_back(one.rows[0]);
  }
  write_bytes(dir.file("mixed.csv"), mixed.csv);
  r = run_tool({"merge", "target.dat", "mixed.csv", "-o", "merged.dat"}, dir.path());
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_NE(r.out.find("; 500 repeated questions left out"), std::string::npos) << describe(r);
  std::vector<Row> expected = all.rows;
  expected.insert(expected.end(), mixed.rows.begin(), mixed.rows.end());
  make_question_file(dir.file("expected.dat"), expected);
  EXPECT_EQ(without_date(read_bytes(dir.file("merged.dat"))),
            without_date(read_bytes(dir.file("expected.dat"))));
}

// The names in a folder.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Starts the tool with standard input from the named pipe `fifo` and returns the pipe's writing
// end. The pipe is opened for reading and writing first, so that the tool's open of it does not
// wait for a writer while the test waits for the tool to start.
int start_on_pipe(const std::vector<std::string>& args, const std::string& cwd,
                  const std::string& fifo, testing::ToolChild& child) {
  const int hold = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (hold < 0) return -1;
  testing::ToolOptions o;
  o.cwd = cwd;
  o.stdin_path = fifo;
  child = testing::start_tool(args, o);
  const int w = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ::close(hold);
  return w;
}

// Waits until a name that was not there appears in `dir`: true when one did within 20 s.
bool wait_for_new_name(const std::string& dir, const std::vector<std::string>& before) {
  for (int i = 0; i < 2000; ++i) {
    if (names_in(dir).size() > before.size()) return true;
    ::usleep(10000);
  }
  return false;
}

TEST(StreamImport, AnImportEndedWhileItReadsLeavesTheOldFileAsItWas) {
  // The CSV comes through a pipe that the test keeps open: the tool has written a few windows
  // into its new file and waits for more when the signal comes. It ends of the signal, its
  // temporaries go, and the file it was to replace or add to keeps every byte.
  TempDir dir;
  const Set old = numbered(0, 50);
  make_question_file(dir.file("q.dat"), old.rows);
  const std::string before = read_bytes(dir.file("q.dat"));
  const std::string fifo = dir.file("pipe");
  const std::vector<std::vector<std::string>> commands = {
      {"import", "-", "-o", "q.dat", "--force"},
      {"import", "-", "-o", "q.dat", "--append"},
      {"merge", "q.dat", "-", "-o", "q.dat.merged"},
  };
  for (const auto& args : commands) {
    for (const int sig : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(args[0] + " " + args[4] + " " + strsignal(sig));
      const std::vector<std::string> names = names_in(dir.path());
      ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      const std::vector<std::string> with_pipe = names_in(dir.path());
      testing::ToolChild child;
      const int w = start_on_pipe(args, dir.path(), fifo, child);
      ASSERT_GE(w, 0);
      const std::string rows = numbered(100, 5000).csv;
      ASSERT_EQ(::write(w, rows.data(), rows.size()), static_cast<ssize_t>(rows.size()));
      // The merge reads standard input whole before it begins; the imports write as they read.
      if (args[0] == "import") {
        ASSERT_TRUE(wait_for_new_name(dir.path(), with_pipe));
        ::usleep(100000);
      }
      ::kill(child.pid, sig);
      const ToolRun r = testing::finish_tool(child);
      ::close(w);
      EXPECT_EQ(r.signal, sig) << describe(r);
      std::filesystem::remove(fifo);
      EXPECT_EQ(names_in(dir.path()), names) << "something was left behind";
      EXPECT_EQ(read_bytes(dir.file("q.dat")), before);
    }
  }
}

TEST(StreamImport, AnInputOfMoreThan64MBIsImported) {
  // 70 MB of questions with texts as long as the file holds, through a pipe: once refused as
  // "more than 64 MB" before it was read.
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  constexpr std::size_t kBytes = std::size_t{70} << 20;
  std::size_t rows = 0;
  std::string block;
  testing::ToolChild child;
  const int w = start_on_pipe({"import", "-", "-o", "big.dat"}, dir.path(), fifo, child);
  ASSERT_GE(w, 0);
  std::thread writer([&] {
    std::string out = kHeader;
    std::size_t sent = 0;
    const std::string answers = "," + std::string(40, 'a') + "," + std::string(40, 'b') + "," +
                                std::string(40, 'c') + "," + std::string(40, 'd') + ",B,3\n";
    while (sent < kBytes) {
      for (int k = 0; k < 1000; ++k) {
        std::string q = "Question " + std::to_string(rows++) + " ";
        q.resize(128, 'q');
        out += q + answers;
      }
      for (std::size_t at = 0; at < out.size();) {
        const ssize_t n = ::write(w, out.data() + at, out.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
      }
      sent += out.size();
      out.clear();
    }
    ::close(w);
  });
  const ToolRun r = testing::finish_tool(child);
  writer.join();
  ASSERT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.out, std::to_string(rows) + " questions written to big.dat\n");
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("big.dat").c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), 8 * 32 + 33 + rows * 293 + 1);
  EXPECT_GT(rows * 293, kBytes - (std::size_t{1} << 20));
}

}  // namespace
}  // namespace zt
