// SPDX-License-Identifier: MIT
// The bad-input catalogue: the real game in the emulated terminal on question files that are
// broken, lie in their header, belong to another table format, are no table at all, cannot be
// written or are held by another program, and on question data made to harm a terminal.
//
// A file the game cannot play gets a clear message (in the alert box, and on standard error
// after Quit) and keeps every byte. A file it can play, however odd its data, shows that data as
// glyphs: nothing of it reaches the terminal as a control code, so the window title, the modes
// and the colours stay as the game set them. Either way the terminal is given back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "questions/question_file.h"
#include "tests/e2e/reliability_e2e.h"
#include "text/cp437.h"

namespace zt::e2e {
namespace {

using rel::alert_text;
using rel::descriptor;
using rel::kHeaderLen;
using rel::kRecLen;
using rel::put16;
using rel::put32;
using rel::Record;
using rel::record_at;
using rel::squeeze;

// Who else has a say over the file while the game starts.
enum class Holder {
  None,
  ReadOnly,      // the file may be read but not written (the game runs as an ordinary user)
  OtherGame,     // another game plays from it in the same directory
  OtherProgram,  // another program has it open as a table (an exclusive lock)
};

struct BadInput {
  const char* name;
  std::function<std::string()>
      bytes;               // the file's content; a file of another kind is made by `make`
  const char* refusal;     // the game refuses it, saying this; nullptr: the game plays it
  std::string shows = {};  // played: the question screen shows these code page 437 bytes
  Holder holder = Holder::None;
  std::function<void(const std::string& path)> make = nullptr;  // instead of `bytes`
};

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

// --- Files ---

// A good question file of three questions, locked as between sessions, changed by `change`.
std::function<std::string()> good_but(const std::function<void(std::string&)>& change) {
  return [change] {
    std::string b = rel::locked_questions(3);
    change(b);
    return b;
  };
}

std::function<std::string()> cut_at(std::size_t length) {
  return good_but([length](std::string& b) { b.resize(length); });
}

void set_name(std::string& b, std::size_t field, std::string_view name) {
  for (std::size_t i = 0; i < 11; ++i) b[descriptor(field) + i] = i < name.size() ? name[i] : '\0';
}

// A locked file of two questions with these values (the game's layout): the first round shows
// one of them, and the next round, given back, leaves one marked.
std::function<std::string()> data_question(const Record& r) {
  return [r] { return rel::table_bytes(rel::question_fields(), {r, r}); };
}

// Texts that a terminal would take as commands, were they sent to it as they are.
const std::string kTitleSequences = "\x1b]0;owned\x07\x1b]1;icon\x07\x1b]2;win\x1b\\";
const std::string kModeSequences = "\x1b[?1049l\x1b[?1000h\x1b[?5h\x1b[?12h\x1b[4 q";
// CSI, OSC, ST, DCS, IND, NEL and RI as single bytes, which an 8-bit terminal would obey.
const std::string kEightBitControls =
    "\x9b"
    "31m\x9d"
    "0;x\x9c\x90q\x9c\x84\x85\x8d Which?";

const BadInput kCatalogue[] = {
    // Cut short anywhere: in the header, in the field descriptors, in the records.
    {"Empty", cut_at(0), "fewer than the 32 of a table header"},
    {"CutAfterTheFirstByte", cut_at(1), "fewer than the 32 of a table header"},
    {"CutInsideTheRecordCount", cut_at(6), "fewer than the 32 of a table header"},
    {"CutAt31Bytes", cut_at(31), "fewer than the 32 of a table header"},
    {"CutAfterTheHeaderPrefix", cut_at(32),
     "the header length 289 runs past the end of the 32-byte file"},
    {"CutInsideTheFieldDescriptors", cut_at(100),
     "the header length 289 runs past the end of the 100-byte file"},
    {"CutBeforeTheDescriptorEnd", cut_at(kHeaderLen - 1),
     "the header length 289 runs past the end of the 288-byte file"},
    {"CutAfterTheHeader", cut_at(kHeaderLen), "shorter than its header says"},
    {"CutInsideTheFirstRecord", cut_at(kHeaderLen + 100), "shorter than its header says"},
    {"CutOneByteShortOfTheLastRecord", cut_at(record_at(4) - 1), "shorter than its header says"},
    // A header that lies about lengths and counts.
    {"RecordCountOneTooMany", good_but([](std::string& b) { put32(b, 4, 4); }),
     "shorter than its header says"},
    {"RecordCountZeroWithRecords", good_but([](std::string& b) { put32(b, 4, 0); }),
     "holds no questions"},
    {"RecordCountWithTheTopBit", good_but([](std::string& b) { put32(b, 4, 0x80000003u); }),
     "top bit set"},
    {"RecordCountHuge", good_but([](std::string& b) { put32(b, 4, 0x7FFFFFFFu); }),
     "shorter than its header says"},
    {"HeaderLengthTooShort", good_but([](std::string& b) { put16(b, 8, 32); }), "too short"},
    {"HeaderLengthPastTheEnd", good_but([](std::string& b) { put16(b, 8, 0xFFFF); }),
     "runs past the end"},
    {"HeaderLengthBeyondTheDescriptors",
     good_but([](std::string& b) { put16(b, 8, kHeaderLen + 20); }),
     "shorter than its header says"},
    {"RecordLengthOneMore", good_but([](std::string& b) { put16(b, 10, kRecLen + 1); }),
     "not the sum of the field widths plus one"},
    {"RecordLengthOneLess", good_but([](std::string& b) { put16(b, 10, kRecLen - 1); }),
     "not the sum of the field widths plus one"},
    {"FieldWidthsLongerThanTheRecord",
     good_but([](std::string& b) { b[descriptor(0) + 16] = static_cast<char>(200); }),
     "not the sum of the field widths plus one"},
    {"NoDescriptorTerminator", good_but([](std::string& b) { b[kHeaderLen - 1] = ' '; }),
     "do not end with 0x0D"},
    // Fields of the wrong type or width, or missing.
    {"CategoryIsCharacter", good_but([](std::string& b) { b[descriptor(6) + 11] = 'C'; }),
     "field CATEGORY is character, expected numeric"},
    {"QuestionIsNumeric", good_but([](std::string& b) { b[descriptor(0) + 11] = 'N'; }),
     "field QUESTION is numeric, expected character"},
    {"ViewedIsLogical", good_but([](std::string& b) { b[descriptor(7) + 11] = 'L'; }),
     "field VIEWED is logical, expected character"},
    {"CorrectTwoWide", good_but([](std::string& b) {
       b[descriptor(5) + 16] = 2;
       b[descriptor(0) + 16] = 127;
     }),
     "field CORRECT is 2 wide, expected exactly 1"},
    {"ViewedTwoWide", good_but([](std::string& b) {
       b[descriptor(7) + 16] = 2;
       b[descriptor(0) + 16] = 127;
     }),
     "field VIEWED is 2 wide, expected exactly 1"},
    {"FieldOfWidthZero", good_but([](std::string& b) {
       b[descriptor(5) + 16] = 0;
       b[descriptor(0) + 16] = static_cast<char>(129);
     }),
     "has width 0"},
    {"UnknownFieldType", good_but([](std::string& b) { b[descriptor(6) + 11] = 'X'; }),
     "unknown type 0x58"},
    {"NoViewedField", good_but([](std::string& b) { set_name(b, 7, "SEEN"); }), "no field VIEWED"},
    // The lock byte, and the version bytes of other table formats.
    {"LockedAndReadOnly", good_but([](std::string&) {}), "Permission denied", "", Holder::ReadOnly},
    {"UnlockedAndReadOnly", good_but([](std::string& b) { b[0] = 0x03; }), "Permission denied", "",
     Holder::ReadOnly},
    {"OtherFormatVersionByte30", good_but([](std::string& b) { b[0] = 0x30; }),
     "version byte 0x30"},
    {"LaterMemoVersionByte8B", good_but([](std::string& b) { b[0] = static_cast<char>(0x8B); }),
     "version byte 0x8B"},
    {"OtherMemoVersionByteF5", good_but([](std::string& b) { b[0] = static_cast<char>(0xF5); }),
     "version byte 0xF5"},
    // No table at all.
    {"TextFileNamedLikeTheQuestionFile",
     [] {
       return std::string(
           "QUESTION,ANSWER_A,ANSWER_B,ANSWER_C,ANSWER_D,CORRECT,CATEGORY\n"
           "Which fruit is red?,Apple,Banana,Cherry,Date,C,1\n");
     },
     "not a dBASE III table"},
    // An xz archive (of nothing) begins with the lock value: the unlock must not write into it.
    {"XzArchiveNamedLikeTheQuestionFile",
     [] {
       return std::string(
           "\xFD"
           "7zXZ\0\0\x04\xE6\xD6\xB4\x46\0\0\0\0\x1C\xDF\x44\x21\x1F\xB6\xF3\x7D"
           "\x01\0\0\0\0\x04YZ",
           32);
     },
     "not a question file of this game, so it was left as it is (the header length 55014 runs past "
     "the end of the "
     "32-byte file)"},
    {"Utf8TextWithAByteOrderMark",
     [] {
       return std::string(
           "\xEF\xBB\xBFQuestion: which fruit is red and small?\nAnswer: the cherry.\n");
     },
     "version byte 0xEF"},
    {"ZeroRecords", [] { return rel::table_bytes(rel::question_fields(), {}); },
     "holds no questions"},
    // Only a name with nothing behind it: with no name at all the game plays the player's copy.
    {"DanglingSymbolicLink", nullptr, "No such file", "", Holder::None,
     [](const std::string& path) { std::filesystem::create_symlink("gone.dat", path); }},
    {"Directory", nullptr, "Is a directory", "", Holder::None,
     [](const std::string& path) { std::filesystem::create_directory(path); }},
    {"NamedPipe", nullptr, "not a regular file", "", Holder::None,
     [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
    // Held by another program.
    {"HeldByAnotherRunningGame", good_but([](std::string&) {}), "probably playing this file", "",
     Holder::OtherGame},
    {"HeldByAnotherProgram", good_but([](std::string& b) { b[0] = 0x03; }), "in use", "",
     Holder::OtherProgram},
    // Question data made to harm a terminal, and fields full of bytes no writer would store.
    {"TitleAndIconSequencesAndBells",
     data_question({kTitleSequences + "Which?", "\x07\x07\x07", "\x1b]2;answer\x07", "Cherry",
                    std::string("\x1b") + "c", "C", "1", "N"}),
     nullptr, kTitleSequences + "Which?"},
    {"ModeColourAndClearSequences",
     data_question({kModeSequences + "\x1b[31;5mRed?", "\x1b[2J\x1b[H", "\x1b[?25h",
                    "\x1b[?7h\x1b[r", "\x1b[6n", "C", "2", "N"}),
     nullptr, "\x1b[31;5mRed?"},
    {"EightBitControls",
     data_question({kEightBitControls, std::string("\x9b") + "2J", std::string("\x9d") + "0;t\x07",
                    std::string("\x90") + "x", "\x8e\x8f", "A", "3", "N"}),
     nullptr, kEightBitControls},
    {"FieldsFullOfFF",
     data_question({std::string(128, '\xFF'), std::string(40, '\xFF'), std::string(40, '\xFF'),
                    std::string(40, '\xFF'), std::string(40, '\xFF'), "\xFF", "\xFF\xFF", "\xFF"}),
     nullptr, "Category: \"General Knowledge\""},
    {"FieldsFullOfNul",
     data_question({std::string(128, '\0'), std::string(40, '\0'), std::string(40, '\0'),
                    std::string(40, '\0'), std::string(40, '\0'), std::string(1, '\0'),
                    std::string(2, '\0'), std::string(1, '\0')}),
     nullptr, "Category: \"General Knowledge\""},
    {"CategoryHoldsLetters",
     data_question({"Which fruit is red?", "Apple", "Banana", "Cherry", "Date", "C", "AB", "N"}),
     nullptr, "Category: \"General Knowledge\""},
    {"DbaseThreeWithMemoVersionByte",
     good_but([](std::string& b) { b[0] = static_cast<char>(0x83); }), nullptr,
     "which fruit is red?"},
};

// The terminal properties a data byte could have set, were it sent as a control code. Leaving
// the alternate screen restores the saved cursor, its blink and shape with it: those count only
// while the game runs.
std::string terminal_props_set(Session& s, bool running = true) {
  const Emulator& e = s.emulator();
  std::string out;
  const std::pair<VTermProp, const char*> props[] = {
      {VTERM_PROP_TITLE, "title"},
      {VTERM_PROP_ICONNAME, "icon name"},
      {VTERM_PROP_REVERSE, "reverse video"},
      {VTERM_PROP_MOUSE, "mouse mode"},
      {VTERM_PROP_CURSORBLINK, "cursor blink"},
      {VTERM_PROP_CURSORSHAPE, "cursor shape"},
  };
  for (const auto& [prop, name] : props) {
    if (!running && (prop == VTERM_PROP_CURSORBLINK || prop == VTERM_PROP_CURSORSHAPE)) continue;
    if (e.times_set(prop) != 0) out += std::string(out.empty() ? "" : ", ") + name;
  }
  if (e.bells() != 0)
    out += std::string(out.empty() ? "" : ", ") + std::to_string(e.bells()) + " bells";
  return out;
}

// --- The other party ---

// Runs the game as an ordinary user where the tests run as root (root may write any file).
const std::vector<std::string> kAsUser = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                          "--clear-groups", "--"};

Options game_as_user(const GameDir& dir) {
  Options o = game_in(dir);
  if (::geteuid() == 0) {
    std::vector<std::string> argv = kAsUser;
    argv.push_back(o.argv[0]);
    o.argv = argv;
  }
  return o;
}

// Why the game cannot be run as that user here (no setpriv, no right to change the user, the
// game or its directory out of the user's reach); empty when it can.
std::string cannot_run_as_user(const GameDir& dir) {
  if (::geteuid() != 0) return {};
  if (!std::filesystem::exists(kAsUser[0])) return "no setpriv to run the game as a user";
  std::vector<std::string> argv = kAsUser;
  for (const std::string& a :
       {std::string("/usr/bin/test"), std::string("-x"), build_path("bin/zunktriv"),
        std::string("-a"), std::string("-x"), dir.path()}) {
    argv.push_back(a);
  }
  const testing::RunResult r = testing::run_program(argv);
  if (!r.started || r.status != 0) return "the game cannot be run as uid 65534 here";
  return {};
}

class BadInputCatalogue : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputCatalogue, ClearMessageOrHarmlessGlyphsAndTheFileKeepsItsBytes) {
  const BadInput& c = GetParam();
  GameDir dir;
  const std::string path = dir.file();
  if (c.make) {
    c.make(path);
  } else {
    rel::write_file(path, c.bytes());
  }
  Options options = game_in(dir);
  if (c.holder == Holder::ReadOnly) {
    ::chmod(dir.path().c_str(), 0755);
    if (const std::string why = cannot_run_as_user(dir); !why.empty()) GTEST_SKIP() << why;
    ::chmod(path.c_str(), 0444);
    options = game_as_user(dir);
  }
  std::optional<dbf::Table> other_program;
  if (c.holder == Holder::OtherProgram) {
    Result<dbf::Table> t = dbf::Table::open(path, question_requirements());
    ASSERT_TRUE(t) << t.error();
    other_program = std::move(*t);
  }
  std::optional<Session> other_game;
  std::optional<int> other_question;
  if (c.holder == Holder::OtherGame) {
    other_game.emplace(game_in(dir));
    ASSERT_TRUE(other_game->wait_for_text("General Knowledge (All 6)")) << other_game->describe();
    other_game->type(" ");
    other_question = rel::wait_question(*other_game);
    ASSERT_TRUE(other_question) << other_game->describe();
  }
  const bool regular = std::filesystem::is_regular_file(path);
  const std::string before = regular ? testing::read_bytes(path) : "";
  // An hour back, so that a write the game makes (and puts back) shows.
  if (regular) rel::age(path);
  const long long mtime_before = regular ? rel::mtime_of(path) : 0;

  Session s(options);
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");

  if (c.refusal != nullptr) {
    ASSERT_TRUE(s.wait_until([&] { return alert_text(s).find("Quit") != std::string::npos; }))
        << s.describe();
    const std::string alert = alert_text(s);
    EXPECT_NE(alert.find(squeeze(c.refusal)), std::string::npos) << alert;
    EXPECT_NE(alert.find("ZUNKTRIV.dat"), std::string::npos) << alert;
    EXPECT_NE(alert.find("Retry"), std::string::npos) << alert;
    s.press(VTERM_KEY_ENTER);  // Quit, the first choice
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s.describe();
    EXPECT_EQ(status->code, 1) << status->str();
    const std::string err = s.stderr_text();
    std::cout << c.name << ": " << err.substr(0, err.find('\n')) << std::endl;
    EXPECT_EQ(err.rfind("ZUNKTRIV.dat: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.refusal), std::string::npos) << err;
  } else {
    // The question screen: the round has drawn the question and runs its menu.
    ASSERT_TRUE(s.wait_until([&] {
      const std::string screen = s.screen_text();
      return s.row_text(7).find("Category: ") != std::string::npos &&
             s.row_text(22).find(kKeyHelp) != std::string::npos &&
             screen.find(cp437_to_utf8(c.shows)) != std::string::npos;
    })) << s.describe();
    // The question line keeps the game's colours whatever the data asked for: bright red on
    // blue, no other attribute.
    for (int col = 18; col <= 60; ++col) {
      const CellView cell = s.cell(9, col);
      EXPECT_EQ(cell.bg, Colour::indexed(19)) << "row 9, column " << col;
      if (cell.ch != U' ' && cell.ch != 0xA0) {
        EXPECT_EQ(cell.fg, Colour::indexed(203)) << "row 9, column " << col;
      }
      EXPECT_FALSE(cell.reverse || cell.blink || cell.underline || cell.bold)
          << "row 9, column " << col;
    }
    EXPECT_TRUE(s.alt_screen());
    EXPECT_FALSE(s.cursor_visible()) << "hidden while the menu runs";
    EXPECT_EQ(terminal_props_set(s), "");
    s.press(VTERM_KEY_ENTER);
    ASSERT_TRUE(s.wait_until([&] {
      const std::string row = s.row_text(22);
      return row.find("CORRECT") != std::string::npos || row.find("WRONG") != std::string::npos;
    })) << s.describe();
    s.type(" ");
    ASSERT_TRUE(s.wait_until([&] { return s.row_text(22).find(kKeyHelp) != std::string::npos; }))
        << s.describe();
    s.press(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(s.wait_for_text(" out of 1 correctly")) << s.describe();
    s.type("q");
    const auto status = s.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << s.describe();
    EXPECT_EQ(status->code, 0) << status->str();
    EXPECT_EQ(s.stderr_text(), "");
  }
  EXPECT_EQ(rel::terminal_not_restored(s), "");
  EXPECT_EQ(terminal_props_set(s, false), "");
  EXPECT_EQ(rel::foreign_output(s.output()), "");

  EXPECT_EQ(std::filesystem::is_regular_file(path), regular);
  const std::string after = regular ? testing::read_bytes(path) : "";
  if (c.refusal != nullptr) {
    EXPECT_TRUE(after == before) << "was " << rel::describe_bytes(before) << ", now "
                                 << rel::describe_bytes(after);
    if (regular) {
      EXPECT_EQ(rel::mtime_of(path), mtime_before) << "written and put back";
    }
  } else {
    // Played: one question asked and marked; nothing else changes but the last-update date.
    EXPECT_EQ(rel::change_outside_marks(before, after), "");
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0], before[0]) << "the first byte";
    int marks = 0;
    for (std::size_t at = kHeaderLen; at + kRecLen <= after.size(); at += kRecLen) {
      if (after[at + rel::kViewedOffset] == 'Y') ++marks;
    }
    EXPECT_EQ(marks, 1);
  }

  if (c.holder == Holder::OtherGame) {
    // The first game is not disturbed: it plays on and ends normally with its own marks.
    Session& g = *other_game;
    ASSERT_TRUE(g.running()) << g.describe();
    g.type("c");
    ASSERT_TRUE(g.wait_for_text("CORRECT")) << g.describe();
    g.type(" ");
    ASSERT_TRUE(rel::wait_question(g, other_question)) << g.describe();
    g.press(VTERM_KEY_ESCAPE);
    ASSERT_TRUE(g.wait_for_text("You answered 1 out of 1 correctly")) << g.describe();
    g.type("q");
    const auto status = g.wait_for_exit();
    ASSERT_TRUE(status && status->exited) << g.describe();
    EXPECT_EQ(status->code, 0) << status->str();
    const rel::TableState t = rel::table_state(path);
    ASSERT_TRUE(t.opened) << t.error;
    EXPECT_EQ(t.first_byte, QuestionFile::kLockValue);
    EXPECT_EQ(rel::set_text(t.marked), rel::set_text({*other_question}));
  }
  if (c.holder == Holder::OtherProgram) {
    EXPECT_TRUE(other_program->close());
  }
  if (c.holder == Holder::ReadOnly) ::chmod(path.c_str(), 0644);
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputCatalogue, ::testing::ValuesIn(kCatalogue),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A question file that may not grow past a limit below its first record (RLIMIT_FSIZE, as
// under `ulimit -f`): the unlock at byte 0 succeeds, but the mark of the first question drawn
// cannot be written. The write fails with EFBIG and the alert box says so instead of the
// signal that comes with it killing the game; Retry tries the write again (and fails again),
// Quit ends with status 1 and the reason on standard error. No record is marked, and the file
// is locked again.
TEST(FileSizeLimit, AMarkThatCannotBeWrittenShowsTheAlertBox) {
  GameDir dir;
  const std::string before = rel::locked_questions(3);
  rel::write_file(dir.file(), before);
  Options o = game_in(dir);
  o.file_size_limit = kHeaderLen - 1;
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(s.wait_until([&] { return alert_text(s).find("Retry") != std::string::npos; }))
      << s.describe();
  const std::string alert = alert_text(s);
  EXPECT_NE(alert.find("ZUNKTRIV.dat"), std::string::npos) << alert;
  EXPECT_NE(alert.find(squeeze(std::strerror(EFBIG))), std::string::npos) << alert;

  const std::optional<std::uint64_t> read_before = s.bytes_read();
  ASSERT_TRUE(read_before) << "the bytes a process read cannot be told here";
  s.type("r");  // Retry
  ASSERT_TRUE(s.wait_for_read(*read_before + 1)) << s.describe();
  ASSERT_TRUE(s.running()) << s.describe();
  // The write failed again: the alert box is back (the same screen as before).
  ASSERT_TRUE(s.wait_until([&] { return alert_text(s) == alert; })) << s.describe();

  s.press(VTERM_KEY_ENTER);  // Quit, the first choice
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->signal, 0) << status->str();
  EXPECT_EQ(status->code, 1) << status->str();
  const std::string err = s.stderr_text();
  EXPECT_EQ(err.rfind("ZUNKTRIV.dat: ", 0), 0u) << err;
  EXPECT_NE(err.find(std::strerror(EFBIG)), std::string::npos) << err;
  EXPECT_EQ(rel::terminal_not_restored(s), "");

  // The file is a valid table with no record marked, locked again by the shut-down that Quit
  // runs (the lock byte lies below the limit, the marks above it).
  const std::string after = testing::read_bytes(dir.file());
  EXPECT_EQ(rel::change_outside_marks(before, after), "");
  const rel::TableState t = rel::table_state(dir.file());
  ASSERT_TRUE(t.opened) << t.error;
  EXPECT_EQ(t.marks, "NNN");
  EXPECT_EQ(int{t.first_byte}, int{QuestionFile::kLockValue});
}

// A terminal made too small in the middle of a question (20 columns by 10 rows) and then large
// again: the game waits behind its notice and comes back to the same question, highlight and
// counters.
TEST(BadTerminal, ResizedMidQuestionTo20x10AndBack) {
  GameDir dir;
  const std::string before = rel::locked_questions(6);
  rel::write_file(dir.file(), before);
  Session s(game_in(dir));
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");
  const std::optional<int> q1 = rel::wait_question(s);
  ASSERT_TRUE(q1) << s.describe();
  s.type("c");
  ASSERT_TRUE(s.wait_for_text("CORRECT")) << s.describe();
  s.type(" ");
  const std::optional<int> q2 = rel::wait_question(s, q1);
  ASSERT_TRUE(q2) << s.describe();
  s.press(VTERM_KEY_DOWN);  // the highlight on answer B
  ASSERT_TRUE(s.wait_until([&] { return s.cell(15, 36).bg == Colour::indexed(248); }))
      << s.describe();
  const std::string question_screen = s.screen_text();

  s.resize(10, 20);
  ASSERT_TRUE(s.wait_for_text("need 80x23")) << s.describe();
  ASSERT_TRUE(s.running()) << s.describe();
  s.resize(25, 80);
  ASSERT_TRUE(s.wait_until([&] { return s.screen_text() == question_screen; }))
      << "now:\n"
      << s.describe() << "\nbefore:\n"
      << question_screen;
  EXPECT_EQ(s.cell(15, 36).bg, Colour::indexed(248)) << "the highlight stays on answer B";

  // The counters go on from where they were: one right answer, now one wrong.
  s.press(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.wait_for_text("WRONG")) << s.describe();
  s.type(" ");
  ASSERT_TRUE(rel::wait_question(s, q2)) << s.describe();
  s.press(VTERM_KEY_ESCAPE);
  ASSERT_TRUE(s.wait_for_text("You answered 1 out of 2 correctly")) << s.describe();
  s.type("q");
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0) << status->str();
  EXPECT_EQ(rel::terminal_not_restored(s), "");
  const rel::TableState t = rel::table_state(dir.file());
  ASSERT_TRUE(t.opened) << t.error;
  EXPECT_EQ(t.first_byte, QuestionFile::kLockValue);
  EXPECT_EQ(rel::set_text(t.marked), rel::set_text({*q1, *q2}));
  EXPECT_EQ(rel::change_outside_marks(before, testing::read_bytes(dir.file())), "");
}

// Whether answer `n` (1 to 4) holds the highlight and no other answer does.
bool highlight_on(Session& s, int n) {
  for (int i = 1; i <= 4; ++i) {
    if ((s.cell(11 + 2 * i, 36).bg == Colour::indexed(248)) != (i == n)) return false;
  }
  return true;
}

// A paste of 100,000 Down arrows at the answer menu: 300,000 bytes, far more than the terminal
// holds at a time, so the game reads them in pieces that often end inside an arrow's sequence,
// and each piece takes it longer to handle than the quiet gap that makes a lone Esc. Every arrow
// is one Down and nothing else: the highlight goes round the four answers and ends where it
// started, no answer is chosen, nothing is counted and the game does not end.
TEST(BadTerminal, PasteOf100000DownArrowsAtTheAnswerMenu) {
  constexpr int kArrows = 100000;
  GameDir dir;
  const std::string before = rel::locked_questions(6);
  rel::write_file(dir.file(), before);
  Session s(game_in(dir));
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");
  const std::optional<int> q = rel::wait_question(s);
  ASSERT_TRUE(q) << s.describe();
  ASSERT_TRUE(s.wait_until([&] { return highlight_on(s, 1); })) << s.describe();

  std::string paste;
  paste.reserve(std::size_t{3} * kArrows);
  for (int i = 0; i < kArrows; ++i) paste += "\x1b[B";
  const std::optional<std::uint64_t> read_before = s.bytes_read();
  ASSERT_TRUE(read_before) << "the bytes a process read cannot be told here";
  const auto start = std::chrono::steady_clock::now();
  const bool sent = s.send(paste);
  // A game that ended early never reads the whole paste.
  const bool all_read = s.wait_for_read(*read_before + paste.size());
  const auto verdict = [&] {
    const std::string& out = s.output();
    return out.find("CORRECT") != std::string::npos || out.find("WRONG") != std::string::npos;
  };
  // Then the highlight comes back where it started, unless an answer was chosen.
  const bool done = all_read && s.wait_until([&] { return verdict() || highlight_on(s, 1); });
  const auto took = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
  std::cout << kArrows << " Down arrows (" << paste.size() << " bytes) pasted and handled in "
            << took.count() << " ms; the game has written " << s.output().size() << " bytes in all"
            << std::endl;
  ASSERT_TRUE(s.running()) << s.describe();
  ASSERT_TRUE(sent && all_read) << "the game stopped reading the paste\n" << s.describe();
  ASSERT_FALSE(verdict()) << "an answer was chosen\n" << s.describe();
  ASSERT_TRUE(done) << s.describe();
  EXPECT_EQ(rel::question_on_screen(s), q) << s.describe();
  EXPECT_NE(s.row_text(22).find(kKeyHelp), std::string::npos) << s.describe();
  ASSERT_FALSE(verdict()) << "an answer was chosen\n" << s.describe();
  const rel::TableState playing = rel::table_state(dir.file());
  ASSERT_TRUE(playing.opened) << playing.error;
  EXPECT_EQ(rel::set_text(playing.marked), rel::set_text({*q}));

  // Esc gives the question back; with nothing counted there is no report and the game ends.
  s.press(VTERM_KEY_ESCAPE);
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0) << status->str();
  EXPECT_EQ(s.output().find("You answered"), std::string::npos) << "a question was counted";
  EXPECT_EQ(rel::terminal_not_restored(s), "");
  const rel::TableState t = rel::table_state(dir.file());
  ASSERT_TRUE(t.opened) << t.error;
  EXPECT_EQ(t.first_byte, QuestionFile::kLockValue);
  EXPECT_EQ(rel::set_text(t.marked), "{}");
  EXPECT_EQ(rel::change_outside_marks(before, testing::read_bytes(dir.file())), "");
}

// A paste of Down arrows into a terminal too small for the game, made large again while the
// paste is still coming in: the arrows typed at the notice are dropped whole, and an arrow cut
// where the game stopped dropping is still one Down after the notice, never a letter that
// chooses an answer.
TEST(BadTerminal, PasteAtTheTooSmallNoticeCutByTheResize) {
  constexpr int kArrows = 20000;
  GameDir dir;
  rel::write_file(dir.file(), rel::locked_questions(6));
  Session s(game_in(dir));
  ASSERT_TRUE(s.wait_for_text("General Knowledge (All 6)")) << s.describe();
  s.type(" ");
  const std::optional<int> q = rel::wait_question(s);
  ASSERT_TRUE(q) << s.describe();
  s.resize(10, 20);
  ASSERT_TRUE(s.wait_for_text("need 80x23")) << s.describe();

  std::string paste;
  for (int i = 0; i < kArrows; ++i) paste += "\x1b[B";
  const std::optional<std::uint64_t> read_before = s.bytes_read();
  ASSERT_TRUE(read_before) << "the bytes a process read cannot be told here";
  ASSERT_TRUE(s.send(paste)) << s.describe();
  s.resize(25, 80);  // while the game is still reading the paste
  const auto verdict = [&] {
    const std::string& out = s.output();
    return out.find("CORRECT") != std::string::npos || out.find("WRONG") != std::string::npos;
  };
  ASSERT_TRUE(s.wait_for_read(*read_before + paste.size())) << s.describe();
  const bool done = s.wait_until([&] {
    return verdict() ||
           (s.row_text(22).find(kKeyHelp) != std::string::npos && rel::question_on_screen(s) == q);
  });
  ASSERT_TRUE(s.running()) << s.describe();
  ASSERT_FALSE(verdict()) << "an answer was chosen\n" << s.describe();
  ASSERT_TRUE(done) << s.describe();
  // Esc gives the question back; had a stray letter chosen an answer, the game would wait for
  // Space instead of ending.
  s.press(VTERM_KEY_ESCAPE);
  const auto status = s.wait_for_exit();
  ASSERT_TRUE(status && status->exited) << s.describe();
  EXPECT_EQ(status->code, 0) << status->str();
  EXPECT_FALSE(verdict()) << "an answer was chosen";
  const rel::TableState t = rel::table_state(dir.file());
  ASSERT_TRUE(t.opened) << t.error;
  EXPECT_EQ(rel::set_text(t.marked), "{}");
}

}  // namespace
}  // namespace zt::e2e
