// SPDX-License-Identifier: MIT
// The table engine: strict validation of what it opens, raw field bytes, writes that reach the
// file at once, the lock, the record pointer and the tables it creates.
#include "questions/dbf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>

#include <gtest/gtest.h>

#include "questions/byte_file.h"
#include "tests/questions/dbf_test_support.h"

namespace zt {
namespace {

using testing::make_question_file;
using testing::numbered_rows;
using testing::read_bytes;
using testing::Row;
using testing::TempDir;
using testing::write_bytes;

// The question file's layout as the engine writes it.
constexpr std::size_t kHeaderLen = 32 + 8 * 32 + 1;  // 289
// One byte for the deletion flag, then the field widths: 1 + 128 + 4 * 40 + 1 + 2 + 1 = 293.
constexpr std::size_t kRecLen = 293;
// Offsets inside a record, counted from its deletion flag at 0: CORRECT follows 1 + 128 + 160 =
// 289 bytes. That this equals the header length is chance, so the two constants must not be
// swapped.
constexpr std::size_t kCorrectOff = 289;
// Two bytes wide, with the number at the right: category 5 is stored as " 5".
constexpr std::size_t kCategoryOff = 290;
constexpr std::size_t kViewedOff = 292;

// i counts from 0, so CATEGORY, field 6, starts at 32 + 6 * 32 = 224. Within a descriptor the
// tests use the name at bytes 0 to 10, the type at 11 and the width at 16.
std::size_t desc(int i) {
  return 32 + 32 * static_cast<std::size_t>(i);
}  // field descriptor
// n counts from 1, as record numbers do: rec(1) is 289 and rec(2) is 582. In the fixture's file of
// three records rec(4) is 1168, the place of the end-of-file marker.
std::size_t rec(int n) {
  return kHeaderLen + kRecLen * static_cast<std::size_t>(n - 1);
}

// Low byte first, as the header stores its lengths: 293 is 0x0125 and becomes 0x25, 0x01.
void set16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
// The same byte order for the four-byte record count at offset 4 of the header.
void set32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Writes all 11 bytes, NUL after the name, so nothing of a longer old name remains: "SEEN" over
// "VIEWED" leaves no "ED" behind. The name must be at most 10 characters long to keep a
// terminator.
void set_name(std::string& b, int field, std::string_view name) {
  for (std::size_t i = 0; i < 11; ++i) b[desc(field) + i] = i < name.size() ? name[i] : '\0';
}

class DbfTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with its own directory and
  // a fresh file of three records and may damage both freely.
  void SetUp() override {
    path = dir.file("ZUNKTRIV.dat");
    make_question_file(path, numbered_rows(3));
  }
  TempDir dir;
  std::string path;
};

TEST_F(DbfTest, RefusesMalformedFilesWithAReasonAndLeavesThemUnchanged) {
  struct Case {
    const char* what;
    // Changes a good file's bytes in place, and may change their number too.
    std::function<void(std::string&)> mutate;
    // A part of the expected message, not all of it, so the wording around it may change.
    const char* reason;
  };
  // The fixture's file has 1169 bytes: 289 + 3 * 293 + 1. A count of 4 needs 1461 bytes, and a
  // header 20 bytes longer needs 1188, so both find the file too short. The record cut short ends
  // at 1167, one byte before the end of record 3; losing just the end-of-file marker would be
  // accepted.
  const std::vector<Case> cases = {
      {"empty file", [](std::string& b) { b.clear(); }, "fewer than the 32"},
      {"31 bytes", [](std::string& b) { b.resize(31); }, "fewer than the 32"},
      {"a question file's lock value", [](std::string& b) { b[0] = '\xFD'; }, "version byte 0xFD"},
      {"other version", [](std::string& b) { b[0] = 0x30; }, "version byte 0x30"},
      {"dBASE IV memo version", [](std::string& b) { b[0] = '\x8B'; }, "version byte 0x8B"},
      {"text file", [](std::string& b) { b = std::string(400, 'x'); }, "version byte 0x78"},
      {"count with top bit", [](std::string& b) { set32(b, 4, 0x80000003u); }, "top bit"},
      {"header length 32", [](std::string& b) { set16(b, 8, 32); }, "too short"},
      {"header length past the end", [](std::string& b) { set16(b, 8, 0xFFFF); },
       "runs past the end"},
      {"no 0x0D terminator", [](std::string& b) { b[kHeaderLen - 1] = ' '; },
       "do not end with 0x0D"},
      {"header cut inside the descriptors", [](std::string& b) { set16(b, 8, 100); },
       "do not end with 0x0D"},
      {"record length one more", [](std::string& b) { set16(b, 10, kRecLen + 1); },
       "not the sum of the field widths plus one"},
      {"record length one less", [](std::string& b) { set16(b, 10, kRecLen - 1); },
       "not the sum of the field widths plus one"},
      {"count larger than the file", [](std::string& b) { set32(b, 4, 4); },
       "shorter than its header says"},
      {"last record cut short", [](std::string& b) { b.resize(rec(4) - 1); },
       "shorter than its header says"},
      {"header length beyond the descriptors", [](std::string& b) { set16(b, 8, kHeaderLen + 20); },
       "shorter than its header says"},
      {"no VIEWED field", [](std::string& b) { set_name(b, 7, "SEEN"); }, "no field VIEWED"},
      {"no QUESTION field", [](std::string& b) { set_name(b, 0, "QUERY"); }, "no field QUESTION"},
      {"CATEGORY is character", [](std::string& b) { b[desc(6) + 11] = 'C'; },
       "field CATEGORY is character, expected numeric"},
      {"ANSWER_C is numeric", [](std::string& b) { b[desc(3) + 11] = 'N'; },
       "field ANSWER_C is numeric, expected character"},
      {"VIEWED is logical", [](std::string& b) { b[desc(7) + 11] = 'L'; },
       "field VIEWED is logical, expected character"},
      {"CORRECT 2 wide",
       [](std::string& b) {
         // QUESTION gives up the byte that CORRECT gains, so the widths still add up to the record
         // length. Without that the file would be refused for its record length, and the width
         // rule would not be reached.
         b[desc(5) + 16] = 2;
         b[desc(0) + 16] = 127;
       },
       "field CORRECT is 2 wide, expected exactly 1"},
      {"VIEWED 2 wide",
       [](std::string& b) {
         // The same exchange for VIEWED: 127 + 2 is the old 128 + 1.
         b[desc(7) + 16] = 2;
         b[desc(0) + 16] = 127;
       },
       "field VIEWED is 2 wide, expected exactly 1"},
      {"field of width 0",
       [](std::string& b) {
         // Here QUESTION takes over the byte, 129 + 0. The cast is needed because 129 does not fit
         // a signed char.
         b[desc(5) + 16] = 0;
         b[desc(0) + 16] = static_cast<char>(129);
       },
       "field CORRECT has width 0"},
      {"unknown field type", [](std::string& b) { b[desc(6) + 11] = 'X'; }, "unknown type 0x58"},
      {"duplicate field name", [](std::string& b) { set_name(b, 4, "ANSWER_C"); }, "appears twice"},
      {"empty field name", [](std::string& b) { set_name(b, 2, ""); }, "field 3 has no valid name"},
      {"name without terminator",
       [](std::string& b) {
         // Fills all 11 bytes of the name, which leaves no NUL to end it.
         for (std::size_t i = 0; i < 11; ++i) b[desc(1) + i] = 'Q';
       },
       "field 2 has no valid name"},
      {"name with a control byte", [](std::string& b) { b[desc(1) + 2] = '\x1B'; },
       "not printable ASCII"},
  };
  // Read once before the loop: each case damages a copy of these bytes, so no case builds on the
  // one before.
  const std::string good = read_bytes(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.mutate(bytes);
    write_bytes(path, bytes);
    auto t = dbf::Table::open(path, question_requirements());
    ASSERT_FALSE(t.ok());
    // The full message is printed on a mismatch, since the reason is searched for as a part of it.
    EXPECT_NE(t.error().find(c.reason), std::string::npos) << t.error();
    EXPECT_EQ(t.error().rfind(path + ": ", 0), 0u) << "names the file: " << t.error();
    // Compared with the damaged bytes just written, not the good ones: a refused open must not
    // repair or date the file either.
    EXPECT_EQ(read_bytes(path), bytes) << "the file was changed";
    // The header check on the bytes alone gives the same reason.
    const Result<dbf::HeaderLayout> checked =
        dbf::check_header(bytes, bytes.size(), question_requirements());
    // check_header() gets the bytes and the file's size and knows no file name. open() puts the
    // path and ": " in front of the same reason, which the next comparison relies on.
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(path + ": " + checked.error(), t.error());
  }
}

TEST_F(DbfTest, RefusesWhatIsNoFile) {
  {
    // No requirements are passed: the open has to fail before any field could be looked at.
    auto t = dbf::Table::open(dir.file("missing.dat"));
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().find("No such file"), std::string::npos) << t.error();
  }
  {
    // A directory exists but does not open for reading and writing, which is the access open()
    // uses when none is named.
    auto t = dbf::Table::open(dir.path());
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().find("cannot open it"), std::string::npos) << t.error();
  }
  {
    // A pipe of that name neither blocks the open nor is read as a table.
    const std::string fifo = dir.file("pipe.dat");
    // Opening a pipe for reading normally waits until somebody opens it for writing. Nobody does
    // here, so a blocking open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto t = dbf::Table::open(fifo, {}, dbf::Access::ReadOnly);
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().find("not a regular file"), std::string::npos) << t.error();
  }
}

TEST_F(DbfTest, AcceptsTheVariantsOtherWritersProduce) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> mutate;
  };
  // None of these touches the fields or records: the records take up 1168 bytes, and the marker at
  // the end may be missing or be followed by other bytes.
  const std::vector<Case> cases = {
      {"no end-of-file marker", [](std::string& b) { b.pop_back(); }},
      {"bytes after the end-of-file marker", [](std::string& b) { b += "trailing"; }},
      {"padding after the terminator",
       [](std::string& b) {
         // Puts a NUL after the 0x0D and makes the header 290 bytes long, so the terminator is no
         // longer its last byte. Records must then be found by the header length, not by counting
         // descriptors.
         b.insert(kHeaderLen, 1, '\0');
         set16(b, 8, kHeaderLen + 1);
       }},
      {"version with memo", [](std::string& b) { b[0] = '\x83'; }},
      {"lower-case field names", [](std::string& b) { set_name(b, 7, "viewed"); }},
      {"other code page byte", [](std::string& b) { b[29] = 0x57; }},
  };
  const std::string good = read_bytes(path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    c.mutate(bytes);
    write_bytes(path, bytes);
    auto t = dbf::Table::open(path, question_requirements());
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->count(), 3u);
    // The last record is read because a wrong start of the records, or a wrong record length,
    // shows most clearly there. "Question 3" has 10 characters, and 118 blanks fill the 128.
    ASSERT_TRUE(t->go(3));
    EXPECT_EQ(*t->field("QUESTION"), std::string("Question 3").append(118, ' '));
    // Asked for in lower case in every case, while the file mostly has it in upper case: the
    // lookup ignores case in both directions.
    EXPECT_EQ(*t->field("viewed"), "N");
    ASSERT_TRUE(t->close());
    // A close after nothing but reading must leave even the date in the header alone.
    EXPECT_EQ(read_bytes(path), bytes) << "reading changed the file";
  }
}

TEST_F(DbfTest, ExtraFieldsAndOtherOrdersAndWidthsAreFine) {
  const std::string other = dir.file("other.dat");
  // The required fields are all there, but in another order, with other widths and with ID and
  // NOTES added. A lookup by position instead of by name would return the wrong values below.
  const std::vector<dbf::FieldSpec> schema = {{"ID", 'N', 6, 0},        {"VIEWED", 'C', 1, 0},
                                              {"CATEGORY", 'N', 3, 0},  {"QUESTION", 'C', 200, 0},
                                              {"ANSWER_D", 'C', 10, 0}, {"ANSWER_C", 'C', 10, 0},
                                              {"ANSWER_B", 'C', 10, 0}, {"ANSWER_A", 'C', 10, 0},
                                              {"CORRECT", 'C', 1, 0},   {"NOTES", 'C', 20, 0}};
  {
    // The scope closes the table and so gives up its lock before the file is opened again.
    auto t = dbf::Table::create(other, schema);
    ASSERT_TRUE(t.ok()) << t.error();
    // append() takes its values in the order of this schema, so the answers go in as d, c, b, a.
    ASSERT_TRUE(t->append({"7", "Y", "4", "Why?", "d", "c", "b", "a", "c", "note"}));
    ASSERT_TRUE(t->close());
  }
  auto t = dbf::Table::open(other, question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_TRUE(t->go(1));
  EXPECT_EQ(*t->numeric("ID"), 7);
  EXPECT_EQ(*t->numeric("CATEGORY"), 4);
  EXPECT_EQ(*t->field("ANSWER_A"), "a         ");
  EXPECT_EQ(*t->field("NOTES"), std::string("note").append(16, ' '));
}

// Every failed requirement is listed, in the order of the requirements, a field's type before
// its width; a numeric requirement takes a float field, and names match in either case.
TEST(RequirementProblems, ListsEveryProblemInTheOrderOfTheRequirements) {
  using Kind = dbf::RequirementProblem::Kind;
  // The last number is the field's offset in the record, after the deletion flag: 1, then 1 + 128
  // = 129, 129 + 4 = 133 and 133 + 2 = 135.
  const std::vector<dbf::Field> fields = {{"question", 'C', 128, 0, 1},
                                          {"CATEGORY", 'F', 4, 1, 129},
                                          {"CORRECT", 'N', 2, 0, 133},
                                          {"VIEWED", 'C', 2, 0, 135}};
  // A width of 0 accepts any width, as the 128 of QUESTION shows; 1 asks for exactly one byte.
  const std::vector<dbf::Requirement> required = {{"QUESTION", 'C', 0}, {"ANSWER_A", 'C', 0},
                                                  {"CATEGORY", 'N', 0}, {"CORRECT", 'C', 1},
                                                  {"VIEWED", 'C', 1},   {"ANSWER_B", 'C', 0}};
  struct Want {
    Kind kind;
    std::string_view requirement;
    const char* field;  // null: none
  };
  // CORRECT fails twice, numeric for character and 2 wide for 1, and so is listed twice, its type
  // first. CATEGORY does not appear, because a float field counts as numeric.
  const std::vector<Want> want = {{Kind::Missing, "ANSWER_A", nullptr},
                                  {Kind::WrongType, "CORRECT", "CORRECT"},
                                  {Kind::WrongWidth, "CORRECT", "CORRECT"},
                                  {Kind::WrongWidth, "VIEWED", "VIEWED"},
                                  {Kind::Missing, "ANSWER_B", nullptr}};
  const std::vector<dbf::RequirementProblem> got = dbf::requirement_problems(fields, required);
  // Stops the test on a different number of problems, since the loop indexes both lists with the
  // same i.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].requirement.name, want[i].requirement);
    // A missing field has nothing to point at, so its pointer is null and must not be followed.
    if (want[i].field == nullptr) {
      EXPECT_EQ(got[i].field, nullptr);
    } else {
      ASSERT_NE(got[i].field, nullptr);
      EXPECT_EQ(got[i].field->name, want[i].field);
    }
  }
  // With just the first requirement left, the lower-case "question" satisfies "QUESTION" and the
  // list is empty.
  EXPECT_TRUE(dbf::requirement_problems(fields, std::span(required).first(1)).empty());
}

TEST_F(DbfTest, FieldsComeBackExactlyAsStored) {
  Row r;
  r.question = "  Who said it?  ";
  r.a = " leading";
  // The three blanks at the end cannot be told from the padding once stored: the field reads back
  // as "trailing" and 32 blanks, 40 in all.
  r.b = "trailing   ";
  r.c = "\x82t\x82";  // code page 437 bytes pass through untouched
  r.d = "d";
  r.correct = "b";
  r.category = "6";
  r.viewed = " ";
  make_question_file(dir.file("raw.dat"), {r});
  auto t = dbf::Table::open(dir.file("raw.dat"), question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_TRUE(t->go(1));
  // field() returns the full width: the text has 16 characters with its blanks and 112 follow.
  // Trimming is left to the caller.
  EXPECT_EQ(*t->field("QUESTION"), std::string("  Who said it?  ").append(112, ' '));
  EXPECT_EQ(*t->field("ANSWER_A"), std::string(" leading").append(32, ' '));
  EXPECT_EQ(*t->field("ANSWER_B"), std::string("trailing").append(32, ' '));
  EXPECT_EQ(*t->field("ANSWER_C"), std::string("\x82t\x82").append(37, ' '));
  EXPECT_EQ(*t->field("CORRECT"), "b");
  // The raw text keeps the leading blank of the right-aligned number; numeric() reads the same two
  // bytes as 6.
  EXPECT_EQ(*t->field("CATEGORY"), " 6");
  EXPECT_EQ(*t->field("VIEWED"), " ");
  EXPECT_EQ(*t->numeric("CATEGORY"), 6);
  EXPECT_FALSE(t->field("NO_SUCH").ok());
}

TEST(DbfNumeric, ParsesStrictly) {
  struct Case {
    const char* raw;
    // Empty when the text is no number. Blanks alone are a number, 0, and so differ from a
    // refusal.
    std::optional<double> value;
  };
  // Blanks may come before the number but not after it or inside it, and the sign must touch what
  // follows. A point needs a digit on at least one side, so "7." and " .5" are numbers and "." is
  // not. Exponents and hexadecimal are refused, though the usual C conversion functions would take
  // them.
  const std::vector<Case> cases = {
      {"  3", 3}, {" 12", 12},   {"   ", 0},       {"", 0},     {"-5", -5},
      {"+4", 4},  {" 1.5", 1.5}, {"-0.25", -0.25}, {"7.", 7},   {" .5", 0.5},
      {"3 ", {}}, {" a", {}},    {"1 2", {}},      {"**", {}},  {"-", {}},
      {".", {}},  {"1-", {}},    {"0x1", {}},      {"1e3", {}}, {" - 1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.raw + "\"");
    EXPECT_EQ(dbf::parse_numeric(c.raw), c.value);
  }
  // The length is given because a view made from the literal alone would end at the first NUL and
  // test the empty string, which is 0.
  EXPECT_EQ(dbf::parse_numeric(std::string_view("\0\0", 2)), std::nullopt) << "NUL is not blank";
  // Correctly rounded: halfway between two doubles to the even one, and a long fraction.
  EXPECT_EQ(dbf::parse_numeric("9007199254740993"), 9007199254740992.0);
  // 17 significant digits that name the double next to 0.3. The compiler's reading of the same
  // literal is the expected value, so an error in the last bit fails the test.
  EXPECT_EQ(dbf::parse_numeric("0.30000000000000004"), 0.30000000000000004);
}

TEST_F(DbfTest, ANumericFieldThatIsNoNumberIsAnError) {
  std::string bytes = read_bytes(path);
  // Puts the digit at the left and a blank after it, the wrong way round for a right-aligned
  // number.
  bytes[rec(2) + kCategoryOff] = '3';
  bytes[rec(2) + kCategoryOff + 1] = ' ';
  write_bytes(path, bytes);
  auto t = dbf::Table::open(path, question_requirements());
  // Opening succeeds: the validation covers the header and the file's size, and what the records
  // hold is checked when a field is read.
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_TRUE(t->go(2));
  auto v = t->numeric("CATEGORY");
  ASSERT_FALSE(v.ok());
  // The message gives the record number, the field and the raw text in quotes, so the blank at the
  // end can be seen.
  EXPECT_NE(v.error().find("record 2, field CATEGORY: \"3 \" is not a number"), std::string::npos)
      << v.error();
}

// A record encoded from values in the caller's order of the fields is the record append()
// stores from the same values in field order; a value the field cannot hold adds nothing.
TEST_F(DbfTest, RecordsEncodedInTheCallersOrderAreWhatAppendStores) {
  const std::string file = dir.file("order.dat");
  std::vector<dbf::FieldSpec> specs = {
      {"NAME", 'C', 6, 0}, {"COUNT", 'N', 4, 0}, {"RATE", 'N', 6, 2}, {"NOTE", 'C', 3, 0}};
  auto t = dbf::Table::create(file, specs);
  ASSERT_TRUE(t.ok()) << t.error();
  struct Case {
    const char* what;
    std::vector<std::string_view> in_field_order;
    // Whether the values fit. If not, both forms of encode_record() must refuse them.
    bool ok;
  };
  // The last three fail on different fields: "x1" is no number, "abcdefg" has 7 characters for the
  // 6 of NAME, and "12345" has 5 digits for the 4 of COUNT.
  const std::vector<Case> cases = {
      {"texts and plain digits", {"abc", "42", "7", ""}, true},
      {"a text that fills its field", {"abcdef", "0", "12", "xyz"}, true},
      {"a number the engine writes in its own form", {"a", "-3", "1.5", "n"}, true},
      {"no number", {"a", "x1", "1", "n"}, false},
      {"a text too long", {"abcdefg", "1", "1", "n"}, false},
      {"a number too wide", {"a", "12345", "1", "n"}, false},
  };
  // order[k] is the index of the field that takes the k-th value. The first case is thus passed as
  // "", "abc", "7", "42" and must still come out in field order.
  const std::vector<std::size_t> order = {3, 0, 2, 1};  // NOTE, NAME, RATE, COUNT
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string_view> in_order;
    in_order.reserve(order.size());
    for (std::size_t f : order) in_order.push_back(c.in_field_order[f]);
    // The output starts out filled to show that a record is added behind what is there and does
    // not replace it.
    std::string plain = "kept";
    std::string ordered = "kept";
    const Status a = t->encode_record(c.in_field_order, plain);
    const Status b = t->encode_record(in_order, order, ordered);
    EXPECT_EQ(a.ok(), c.ok) << a.error();
    EXPECT_EQ(b.ok(), c.ok) << b.error();
    // Holds for refused values too: both strings are then still "kept".
    EXPECT_EQ(ordered, plain);
    if (!c.ok) {
      EXPECT_EQ(ordered, "kept") << "a refused record adds nothing";
      // Refused values are not appended, so the table gets three records from the six cases.
      continue;
    }
    ASSERT_TRUE(t->append(c.in_field_order).ok());
    // append() leaves the pointer on the new record, so record() returns what was just stored. The
    // first 4 characters of plain are "kept" and are cut off before the comparison.
    EXPECT_EQ(std::string(*t->record()), plain.substr(4));
  }
  std::string records;
  // One value against an order of four fields: the counts must agree.
  EXPECT_FALSE(t->encode_record(std::vector<std::string_view>{"a"}, order, records).ok())
      << "fewer values than fields named";
  // The table has fields 0 to 3, so index 4 is one past the end.
  EXPECT_FALSE(
      t->encode_record(std::vector<std::string_view>{"a"}, std::vector<std::size_t>{4}, records)
          .ok())
      << "a field the table lacks";
  // Both refusals left the output as empty as it was.
  EXPECT_TRUE(records.empty());
}

TEST_F(DbfTest, AReplaceReachesTheFileAtOnceAtItsPlace) {
  auto t = dbf::Table::open(path, question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  // Taken while the table is open and before any replace, as the base for the expected bytes.
  const std::string before = read_bytes(path);
  ASSERT_TRUE(t->go(2));
  ASSERT_TRUE(t->replace({"VIEWED", "Y"}));
  ASSERT_TRUE(t->replace({"QUESTION", "Hi"}));
  ASSERT_TRUE(t->replace({"CATEGORY", "5"}));

  // Read through a second descriptor while the table is still open.
  std::string expected = before;
  // Record 2 starts at 582, so this is byte 874. QUESTION starts one byte after the record does,
  // behind the deletion flag, and its 128 bytes are rewritten whole, so nothing of the old text
  // shows after "Hi".
  expected[rec(2) + kViewedOff] = 'Y';
  expected.replace(rec(2) + 1, 128, std::string("Hi").append(126, ' '));
  expected.replace(rec(2) + kCategoryOff, 2, " 5");
  // Compares the whole file, so a write that strays into another field, record or the header is
  // seen. The table is still open, so nothing may wait for close().
  EXPECT_EQ(read_bytes(path), expected);

  // Refused values change nothing, in the file or in the record.
  EXPECT_FALSE(t->replace({"CORRECT", "AB"}).ok());
  // Three digits for a field two wide: the number is refused, not cut down to "12" or "23".
  EXPECT_FALSE(t->replace({"CATEGORY", "123"}).ok());
  EXPECT_FALSE(t->replace({"CATEGORY", "x"}).ok());
  // One character more than QUESTION holds.
  EXPECT_FALSE(t->replace({"QUESTION", std::string(129, 'q')}).ok());
  EXPECT_FALSE(t->replace({"NOPE", "x"}).ok());
  EXPECT_EQ(read_bytes(path), expected);
  // The record in memory must agree with the file: a refused value may not linger there until the
  // next write takes it along.
  EXPECT_EQ(*t->field("CATEGORY"), " 5");
  EXPECT_EQ(*t->field("CORRECT"), "A");

  // The record pointer sees its own writes after moving away and back.
  ASSERT_TRUE(t->go(1));
  // Leaving the record and coming back must not bring up the state from before the writes.
  ASSERT_TRUE(t->go(2));
  EXPECT_EQ(*t->field("VIEWED"), "Y");
}

TEST_F(DbfTest, CloseWritesTheDateOnlyWhenSomethingChanged) {
  std::string bytes = read_bytes(path);
  // Bytes 1 to 3 hold the date of the last update as years since 1900, month and day. The 2nd of
  // January 1980 differs from today, so any new date shows.
  bytes[1] = 80;
  bytes[2] = 1;
  bytes[3] = 2;
  write_bytes(path, bytes);
  {
    auto t = dbf::Table::open(path, question_requirements());
    ASSERT_TRUE(t.ok()) << t.error();
    int n = 0;
    // Visits all the records, to make sure that reading alone does not count as a change.
    ASSERT_TRUE(t->visit([&] { ++n; }));
    EXPECT_EQ(n, 3);
    ASSERT_TRUE(t->close());
  }
  EXPECT_EQ(read_bytes(path), bytes);
  {
    auto t = dbf::Table::open(path, question_requirements());
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_TRUE(t->go(1));
    ASSERT_TRUE(t->replace({"VIEWED", "Y"}));
    ASSERT_TRUE(t->close());
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::string after = read_bytes(path);
  // The year byte holds the years since 1900, which is what tm_year counts: 2025 is 125. The cast
  // matters for values from 128 on, which would be negative as a signed char.
  EXPECT_EQ(static_cast<unsigned char>(after[1]), tm.tm_year);
  EXPECT_EQ(static_cast<unsigned char>(after[2]), tm.tm_mon + 1);
  EXPECT_EQ(static_cast<unsigned char>(after[3]), tm.tm_mday);
  // Both sides drop the first 4 bytes, version and date, so the offset of VIEWED in record 1 moves
  // back by 4 as well, from 581 to 577. Everything else must be as before.
  EXPECT_EQ(after.substr(4), bytes.substr(4).replace(rec(1) - 4 + kViewedOff, 1, "Y"));
}

// Another program that cuts the file short, or lengthens it, while the table is open: no write
// of the table reaches the file (a write past a cut end would fill the gap with NUL bytes), and
// the error says why.
TEST_F(DbfTest, AFileThatChangedSizeWhileOpenIsNotWritten) {
  struct Case {
    const char* what;
    std::size_t size;  // the file's size after the other program
  };
  const std::string whole = read_bytes(path);
  // The whole file has 1169 bytes. Record 3 starts at 875, so the first case leaves 885 bytes, and
  // the last makes 1462.
  const std::vector<Case> cases = {
      {"cut inside the last record", rec(3) + 10},
      {"cut inside the header", 100},
      {"cut to nothing", 0},
      {"lengthened by a record", whole.size() + kRecLen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writes the whole file again, since the case before left it cut or lengthened.
    write_bytes(path, whole);
    auto t = dbf::Table::open(path, question_requirements());
    ASSERT_TRUE(t.ok()) << t.error();
    ASSERT_TRUE(t->go(3));
    // This first write succeeds and marks the table as changed. Because of it close() has a date
    // to write, which is what makes the close below fail.
    ASSERT_TRUE(t->replace({"VIEWED", "Y"})) << "the file is whole yet";
    // truncate() lengthens a file too, filling the new part with NULs, so it serves all four
    // cases.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
    const std::string cut = read_bytes(path);

    // Would be a single byte in the middle of the file. In the first three cases its place is past
    // the new end.
    const Status replaced = t->replace({"VIEWED", "N"});
    ASSERT_FALSE(replaced.ok());
    EXPECT_NE(
        replaced.error().find("the file is now " + std::to_string(c.size) + " bytes, it had " +
                              std::to_string(whole.size()) + " when it was opened"),
        std::string::npos)
        << replaced.error();
    EXPECT_NE(replaced.error().find("record 3 was not written"), std::string::npos)
        << replaced.error();
    // Appending needs the same check: the place for a new record follows from the size the table
    // knew at opening.
    EXPECT_FALSE(t->append({"Q", "a", "b", "c", "d", "A", "1", "N"}).ok());
    const Status closed = t->close();
    EXPECT_FALSE(closed.ok()) << "the date of the last update";
    // Compared with == inside EXPECT_TRUE, so a failure prints the sizes instead of both files'
    // bytes.
    EXPECT_TRUE(read_bytes(path) == cut)
        << "the file was written: " << read_bytes(path).size() << " bytes";
  }
}

TEST_F(DbfTest, ADuplicatedDescriptorHoldsTheFileAndItsLock) {
  auto t = dbf::Table::open(path, question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  Result<int> fd = t->duplicate_descriptor();
  ASSERT_TRUE(fd.ok()) << fd.error();
  // adopt() takes the descriptor over, and held.close() below closes it. The table's own close()
  // must not end the duplicate.
  ByteFile held = ByteFile::adopt(*fd, path);
  ASSERT_TRUE(t->close());
  // The lock stays while the duplicate is open, and goes with it.
  EXPECT_NE(dbf::Table::open(path).error().find("in use"), std::string::npos);
  const std::string moved = dir.file("moved.dat");
  // An open descriptor belongs to the file and not to its name, so the rename does not disturb it.
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  // Duplicated descriptors share one file position, so it has to be set before the write and
  // cannot be assumed to be 0.
  ASSERT_TRUE(held.seek(0));
  ASSERT_TRUE(held.write("\xFD"));
  // One byte is written over another, so the size seen through the descriptor is that of the file
  // under its new name.
  EXPECT_EQ(*held.size(), read_bytes(moved).size());
  ASSERT_TRUE(held.close());
  EXPECT_EQ(read_bytes(moved)[0], '\xFD') << "the write went to the file the table had open";
  // The file now begins with 0xFD and open() still refuses it, but for its version. So the test
  // asks only that the reason is no longer the lock.
  EXPECT_EQ(dbf::Table::open(moved).error().find("in use"), std::string::npos);
}

TEST_F(DbfTest, TheLockRefusesASecondOpener) {
  auto first = dbf::Table::open(path, question_requirements());
  ASSERT_TRUE(first.ok()) << first.error();
  // Both kinds of access are refused while a writer has the table open, with exactly the same
  // message.
  for (dbf::Access access : {dbf::Access::ReadWrite, dbf::Access::ReadOnly}) {
    auto second = dbf::Table::open(path, question_requirements(), access);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), path + ": the file is in use by another program");
  }
  {
    // Opening the bytes alone succeeds, because the lock is advisory; it is try_lock() that finds
    // the file taken.
    Result<ByteFile> bytes = ByteFile::open(path);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_FALSE(bytes->try_lock());
  }
  ASSERT_TRUE(first->close());
  // Two readers hold the file together, and both stay open while a writer is tried below, which
  // has to be refused.
  auto reader1 = dbf::Table::open(path, {}, dbf::Access::ReadOnly);
  auto reader2 = dbf::Table::open(path, {}, dbf::Access::ReadOnly);
  EXPECT_TRUE(reader1.ok()) << reader1.error();
  EXPECT_TRUE(reader2.ok()) << reader2.error();
  EXPECT_FALSE(dbf::Table::open(path).ok()) << "a writer while readers hold the file";
  ASSERT_TRUE(reader1.ok());
  // go() is allowed to a reader, replace() is not.
  EXPECT_FALSE(reader1->go(1) && reader1->replace({"VIEWED", "Y"}).ok());
}

TEST_F(DbfTest, ALockedFileOpensForReadingOnlyWhenAskedAndStaysLocked) {
  // Makes a locked file by hand: the version byte 0xFD that a plain open refuses, and a deletion
  // mark on record 2 to see how such a record is read.
  std::string b = read_bytes(path);
  b[0] = '\xFD';
  b[rec(2)] = '*';  // record 2 marked deleted
  write_bytes(path, b);
  // Read access alone is not enough: without read_as_version the version byte is refused as for
  // any other file.
  EXPECT_FALSE(dbf::Table::open(path, question_requirements(), dbf::Access::ReadOnly).ok());
  // The option does not help a writer: it goes with ReadOnly.
  EXPECT_FALSE(dbf::Table::open(path, question_requirements(), dbf::Access::ReadWrite,
                                dbf::OpenOptions{.read_as_version = 0xFD})
                   .ok())
      << "a locked file is never opened for writing";
  {
    auto t = dbf::Table::open(path, question_requirements(), dbf::Access::ReadOnly,
                              dbf::OpenOptions{.read_as_version = 0xFD});
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->count(), 3u);
    // go() reaches a record marked as deleted like any other, and the count of 3 includes it.
    ASSERT_TRUE(t->go(2));
    EXPECT_EQ(std::string(*t->field("QUESTION")).substr(0, 10), "Question 2");
    // record() returns all 293 bytes and begins with the '*' of the deletion mark, which field()
    // does not show.
    EXPECT_EQ(std::string(*t->record()), b.substr(rec(2), kRecLen))
        << "the record with its deletion flag";
    EXPECT_FALSE(t->replace({"VIEWED", "Y"}).ok());
    ASSERT_TRUE(t->close());
  }
  EXPECT_EQ(read_bytes(path), b) << "nothing was written";

  // An unlocked file opens the same way.
  make_question_file(dir.file("open.dat"), numbered_rows(2));
  // The option admits the lock value besides the normal versions, so a caller need not find out
  // first which kind of file it has.
  EXPECT_TRUE(dbf::Table::open(dir.file("open.dat"), question_requirements(), dbf::Access::ReadOnly,
                               dbf::OpenOptions{.read_as_version = 0xFD})
                  .ok());
}

TEST_F(DbfTest, AHeldDescriptorIsReadWithoutALockOfItsOwn) {
  // The caller holds the file exclusively, as a tool that is about to write a few bytes does: a
  // table on the same descriptor reads it, where a second opener would be refused.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The lock made by flock() belongs to the open file description. A second open() of the same
  // file gets a new one and conflicts with it, even in the same process, which is why the next
  // open is refused.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(dbf::Table::open(path, question_requirements(), dbf::Access::ReadOnly).ok());
  {
    // With held_fd the table reads through the caller's descriptor and takes no lock. The path is
    // still given as well.
    auto t = dbf::Table::open(path, question_requirements(), dbf::Access::ReadOnly,
                              dbf::OpenOptions{.held_fd = fd});
    ASSERT_TRUE(t.ok()) << t.error();
    int n = 0;
    ASSERT_TRUE(t->visit([&] { ++n; }));
    EXPECT_EQ(n, 3);
    // The descriptor itself was opened for writing, but the table was asked for reading only and
    // refuses the replace.
    EXPECT_FALSE(t->go(1) && t->replace({"VIEWED", "Y"}).ok());
    ASSERT_TRUE(t->close());
  }
  // Closing the table left the caller's lock in place.
  EXPECT_FALSE(dbf::Table::open(path, question_requirements(), dbf::Access::ReadOnly).ok());
  // A table for writing does not accept a held descriptor, even though the caller has the
  // exclusive lock.
  EXPECT_FALSE(dbf::Table::open(path, question_requirements(), dbf::Access::ReadWrite,
                                dbf::OpenOptions{.held_fd = fd})
                   .ok());
  ::close(fd);
  // The lock went with the caller's descriptor, so an ordinary reader gets in again. This also
  // shows that the refusals above came from the lock and not from the file.
  EXPECT_TRUE(dbf::Table::open(path, question_requirements(), dbf::Access::ReadOnly).ok());
}

TEST_F(DbfTest, TheRecordPointerMovesAsTablesExpect) {
  auto t = dbf::Table::open(path, question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->count(), 3u);
  // Records count from 1 to count(): 0 and 4 are both outside a table of three.
  EXPECT_FALSE(t->go(0).ok());
  EXPECT_FALSE(t->go(4).ok());
  ASSERT_TRUE(t->go_top());
  EXPECT_EQ(t->recno(), 1u);
  EXPECT_FALSE(t->eof());
  ASSERT_TRUE(t->skip());
  ASSERT_TRUE(t->skip());
  EXPECT_EQ(t->recno(), 3u);
  EXPECT_FALSE(t->eof());
  // Skipping from the last record succeeds and moves to the place after it: eof() becomes true and
  // recno() is count() + 1, here 4. On record 3 itself eof() was still false.
  ASSERT_TRUE(t->skip());
  EXPECT_TRUE(t->eof());
  EXPECT_EQ(t->recno(), 4u);
  // There is no record at that place, so reading and writing a field fail, and so does skipping
  // further.
  EXPECT_FALSE(t->field("VIEWED").ok());
  EXPECT_FALSE(t->replace({"VIEWED", "Y"}).ok());
  EXPECT_FALSE(t->skip().ok());
  // go() to an existing record is enough to leave the end of the table.
  ASSERT_TRUE(t->go(2));
  EXPECT_EQ(*t->field("ANSWER_B"), std::string("B2").append(38, ' '));

  std::vector<std::uint32_t> seen;
  // visit() starts at record 1 although the pointer stands on 2, and leaves it at the end of the
  // table. A caller that needs its old place has to note recno() first.
  ASSERT_TRUE(t->visit([&] { seen.push_back(t->recno()); }));
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_TRUE(t->eof());

  ASSERT_TRUE(t->close());
  // A closed table refuses to move; the call reports an error.
  EXPECT_FALSE(t->go(1).ok());
}

TEST_F(DbfTest, AnEmptyTableIsAtEndOfFile) {
  make_question_file(dir.file("empty.dat"), {});
  auto t = dbf::Table::open(dir.file("empty.dat"), question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->count(), 0u);
  // go_top() succeeds without a first record and leaves the pointer at the end, while go(1) fails.
  // Code that walks a table therefore has to ask eof() before reading.
  ASSERT_TRUE(t->go_top());
  EXPECT_TRUE(t->eof());
  int n = 0;
  ASSERT_TRUE(t->visit([&] { ++n; }));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(t->go(1).ok());
}

TEST_F(DbfTest, ReadsAndWritesAcrossManyWindows) {
  // More records than one read brings in, so walking, jumping and writing cross windows.
  const std::string big = dir.file("big.dat");
  // 3000 records of 293 bytes make 879000 bytes, more than three windows of 256 KiB.
  const int n = 3000;
  std::vector<int> marked;
  // Every seventh record is marked: 7, 14 and so on up to 2996, which is 3000 / 7 = 428 marks.
  for (int i = 7; i <= n; i += 7) marked.push_back(i);
  make_question_file(big, numbered_rows(n, marked));
  auto t = dbf::Table::open(big, question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  int k = 0;
  int marks = 0;
  ASSERT_TRUE(t->visit([&] {
    ++k;
    // A failed ASSERT inside the callback leaves the callback and not the test, so the walk goes
    // on; the counts after it are checked separately.
    ASSERT_EQ(t->recno(), static_cast<std::uint32_t>(k));
    // The first 14 characters hold "Question 3000" and one blank, so a longer number in the file
    // would be noticed as well. Short numbers are padded to the same length.
    ASSERT_EQ(std::string(*t->field("QUESTION")).substr(0, 14),
              ("Question " + std::to_string(k)).append(14, ' ').substr(0, 14));
    if (*t->field("VIEWED") == "Y") ++marks;
  }));
  EXPECT_EQ(k, n);
  EXPECT_EQ(marks, n / 7);
  // One field of every record, the same values in the same order.
  std::uint32_t next = 1;
  int marks_seen = 0;
  // The callback gets the record number and the value itself, so it does not have to ask the
  // table. The field is given by its index, looked up once.
  ASSERT_TRUE(t->visit_field(*t->field_index("VIEWED"), [&](std::uint32_t r, std::string_view v) {
    ASSERT_EQ(r, next++);
    ASSERT_EQ(v.size(), 1u);
    if (v == "Y") {
      ++marks_seen;
      ASSERT_EQ(r % 7, 0u) << r;
    }
  }));
  // next was raised once per record, so after the last of 3000 it stands at 3001: no record was
  // left out or given twice.
  EXPECT_EQ(next, static_cast<std::uint32_t>(n + 1));
  EXPECT_EQ(marks_seen, n / 7);
  EXPECT_TRUE(t->eof());

  // Jumps forwards and backwards between distant records, so a window loaded for one does not hold
  // the next. Record 2999 must have category 2998 % 6 + 1 = 5.
  for (std::uint32_t r : {2999u, 5u, 1500u, 3000u, 1u, 2000u}) {
    ASSERT_TRUE(t->go(r));
    EXPECT_EQ(*t->numeric("CATEGORY"), (r - 1) % 6 + 1) << r;
  }
  ASSERT_TRUE(t->go(2000));
  ASSERT_TRUE(t->replace({"VIEWED", "Y"}));
  // Record 1 is too far from record 2000 for one window, so the way back has to bring the written
  // value in from the file again.
  ASSERT_TRUE(t->go(1));
  ASSERT_TRUE(t->go(2000));
  EXPECT_EQ(*t->field("VIEWED"), "Y");
  EXPECT_EQ(read_bytes(big)[rec(2000) + kViewedOff], 'Y');
}

// The VIEWED byte of every record of the file `bytes`.
std::string viewed_of(const std::string& bytes) {
  // Stops when less than a whole record is left, so the end-of-file marker is not taken for one.
  std::string m;
  for (std::size_t at = kHeaderLen; at + kRecLen <= bytes.size(); at += kRecLen)
    m += bytes[at + kViewedOff];
  return m;
}

// `bytes` with the VIEWED byte of record i + 1 set to marks[i].
void put_viewed(std::string& bytes, std::string_view marks) {
  // i counts from 0 and rec() from 1. The string must not hold more marks than the file has
  // records, since the writes are not checked.
  for (std::size_t i = 0; i < marks.size(); ++i)
    bytes[rec(static_cast<int>(i) + 1) + kViewedOff] = marks[i];
}

TEST_F(DbfTest, FillWritesTheFieldOfEveryRecordAndNothingElse) {
  // Three windows and a bit (894 records of 293 bytes in 256 KiB): the first holds every kind of
  // value, the second only the new one, the third a single record to change, at its end.
  const int n = 3000;
  std::string marks;
  // Gives "Y", blank and "y" in turn. The loops below overwrite the second and third window, index
  // 894 to 1787 and 1788 to 2681, so the mixture stays in the first window and in the last 318
  // records.
  for (int i = 0; i < n; ++i) marks += "Y y"[i % 3];
  for (int i = 894; i < 1788; ++i) marks[static_cast<std::size_t>(i)] = 'N';
  for (int i = 1788; i < 2682; ++i) marks[static_cast<std::size_t>(i)] = 'N';
  // Index 2681 is record 2682, the last one of the third window: a fill that stopped early in a
  // window would miss it.
  marks[2681] = 'Y';
  const std::string big = dir.file("big.dat");
  make_question_file(big, numbered_rows(n));
  std::string before = read_bytes(big);
  // The marks are put into the bytes directly and not by the table, so the test does not depend on
  // replace().
  put_viewed(before, marks);
  write_bytes(big, before);

  auto t = dbf::Table::open(big, question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  std::vector<std::uint32_t> windows;
  // The callback runs after each window with the number of its last record, also for the second
  // one, where no byte had to change. The last window is shorter: 3000 - 2682 = 318 records.
  ASSERT_TRUE(t->fill(*t->field_index("VIEWED"), "N",
                      [&](std::uint32_t last) { windows.push_back(last); }));
  EXPECT_EQ(windows, (std::vector<std::uint32_t>{894, 1788, 2682, 3000}));
  EXPECT_TRUE(t->eof());
  std::string expected = before;
  // Builds the expected file from the old bytes with nothing but the marks changed, so damage to
  // other fields would show.
  put_viewed(expected, std::string(n, 'N'));
  EXPECT_TRUE(read_bytes(big) == expected) << "only the VIEWED bytes change";
  // The window in memory is the file's: records read back as written.
  for (std::uint32_t r : {3000u, 2682u, 1u}) {
    // These are the last record, the end of the third window and the first record, so reading has
    // to leave the window the fill ended with.
    ASSERT_TRUE(t->go(r));
    EXPECT_EQ(*t->field("VIEWED"), "N") << r;
  }
  // A value that does not fit is refused before anything is written.
  EXPECT_FALSE(t->fill(*t->field_index("VIEWED"), "NN"));
  // Closes with the file changed only by the fill; the refused value before it left no half-done
  // state that would make this fail.
  ASSERT_TRUE(t->close());
}

TEST_F(DbfTest, FillWritesNothingWhereNothingChanges) {
  const std::string big = dir.file("big.dat");
  make_question_file(big, numbered_rows(2000));
  struct stat st {};
  ASSERT_EQ(::stat(big.c_str(), &st), 0);
  // Sets the time of the last change back by an hour. Without that, a write in the same second as
  // the file's making would leave the seconds as they were and go unnoticed.
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, big.c_str(), times, 0), 0);
  const std::string before = read_bytes(big);
  {
    auto t = dbf::Table::open(big, question_requirements());
    ASSERT_TRUE(t.ok()) << t.error();
    // The rows made without marks hold "N" in VIEWED, so the fill finds every byte as wanted.
    ASSERT_TRUE(t->fill(*t->field_index("VIEWED"), "N"));
    ASSERT_TRUE(t->close());
  }
  ASSERT_EQ(::stat(big.c_str(), &st), 0);
  // Includes close(): with no byte changed it must not write the date either.
  EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec) << "the file was written";
  EXPECT_TRUE(read_bytes(big) == before);
}

TEST_F(DbfTest, FillStopsAtAWriteThatIsRefused) {
  // Another program lengthens the file after the first window: the next window is not written,
  // and what the table shows of it is read again from the file.
  const std::string big = dir.file("big.dat");
  const int n = 2000;
  make_question_file(big, numbered_rows(n));
  std::string before = read_bytes(big);
  put_viewed(before, std::string(n, 'Y'));
  write_bytes(big, before);
  auto t = dbf::Table::open(big, question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  const Status s = t->fill(*t->field_index("VIEWED"), "N", [&](std::uint32_t last) {
    // Record 894 ends the first window, so the other program strikes between two windows, with the
    // first one already in the file.
    if (last == 894) {
      // The table's lock is advisory, so a plain open() for writing gets through. One byte at the
      // end is enough to change the size the table compares with.
      const int fd = ::open(big.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, "\x1A", 1), 1);
      ::close(fd);
    }
  });
  ASSERT_FALSE(s.ok());
  // The message names the refused window by its records: the second one, 895 to 1788.
  EXPECT_NE(s.error().find("records 895 to 1788 was not written"), std::string::npos) << s.error();
  // The first window keeps its new marks: a fill that fails is not undone, and the records after
  // the refused window are not tried.
  EXPECT_EQ(viewed_of(read_bytes(big)), std::string(894, 'N') + std::string(n - 894, 'Y'));
  // Record 900 lies in the refused window, where the new "N" had been prepared in memory. It must
  // read as "Y" again, as in the file.
  ASSERT_TRUE(t->go(900));
  EXPECT_EQ(*t->field("VIEWED"), "Y") << "the table shows what the file holds";
}

TEST_F(DbfTest, AFillKilledAtAnyPointLeavesAValidTable) {
  // A child fills every record with N, then with Y, over and over, and is killed with SIGKILL at
  // a different moment each time. Whenever it stops, the file is a valid table with its records
  // intact, and its marks changed in record order: some first records hold the value being
  // written, the rest the one before.
  const std::string big = dir.file("big.dat");
  // At 894 records a window this is 23 windows, so there are many points between two writes at
  // which the child can be stopped.
  const int n = 20000;
  make_question_file(big, numbered_rows(n));
  std::string base = read_bytes(big);
  put_viewed(base, std::string(n, 'Y'));
  write_bytes(big, base);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    // Every round starts from the same marks: a child killed in its first fill over what the
    // last round left would otherwise show that round's cut as well as its own.
    write_bytes(big, base);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto t = dbf::Table::open(big, question_requirements());
      // The child leaves with _exit(), which runs no destructors and no exit handlers. With a
      // normal return it would go on as a second test program and remove the directory the parent
      // still needs.
      if (!t) _exit(2);
      const std::size_t viewed = *t->field_index("VIEWED");
      for (;;) {
        // Runs without end, and the table is never closed. Only a failing fill ends the child by
        // itself, with status 3.
        if (!t->fill(viewed, "N") || !t->fill(viewed, "Y")) _exit(3);
      }
    }
    // The pause grows by 0.4 milliseconds a round, from 0 to 9.2, to stop the child at different
    // stages. In the earliest rounds it may not have opened the table yet.
    const timespec pause{0, 400'000L * round};
    ::nanosleep(&pause, nullptr);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    // Waiting for the child also makes sure it is gone, and with it its descriptor and its lock,
    // before the parent opens the table.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells a killed child from one that ended with status 2 or 3 because it could not open or
    // fill the table.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    auto t = dbf::Table::open(big, question_requirements());
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(t->count(), static_cast<std::uint32_t>(n));
    std::string bytes = read_bytes(big);
    const std::string marks = viewed_of(bytes);
    // The first record whose mark differs from that of record 1, or npos when all are alike, which
    // is right too: the child was stopped before the first write or between two fills.
    const std::size_t cut = marks.find_first_not_of(marks[0]);
    if (cut != std::string::npos) {
      // From the cut on all marks must be equal. "NNNYYY" passes with its cut at 3; "NNYNYY"
      // fails, since at index 3 the value changes a second time.
      EXPECT_EQ(marks.find_first_not_of(marks[cut], cut), std::string::npos)
          << "the marks did not change in record order";
    }
    // Evens out the marks and the date, which may differ, so that the comparison covers all the
    // other bytes of header and records.
    put_viewed(bytes, std::string(n, 'Y'));
    bytes.replace(1, 3, base, 1, 3);  // the date of the last update
    EXPECT_TRUE(bytes == base) << "more than the marks changed";
  }
}

TEST_F(DbfTest, AFailedWriteIsReportedAndChangesNothing) {
  // Appending beyond the file size limit fails inside the kernel, as a full disk would.
  const std::string small = dir.file("small.dat");
  auto t = dbf::Table::create(small, question_schema());
  ASSERT_TRUE(t.ok()) << t.error();
  const std::string before = read_bytes(small);
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The signal's default action ends the process. When it is ignored, the write beyond the limit
  // fails with an error, which the table can report.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = old;
  // Leaves room for 100 bytes, less than a record of 293, so the append cannot be completed. Only
  // the soft limit is lowered, which allows it to be raised again afterwards.
  lim.rlim_cur = before.size() + 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  // The status is kept and checked after the limit and the signal handler are restored. A failing
  // check in between would leave the limit in force for the tests that follow.
  const Status s = t->append({"Q", "a", "b", "c", "d", "A", "1", "N"});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("writing record 1 failed"), std::string::npos) << s.error();
  // The count in memory must not include a record that did not get into the file.
  EXPECT_EQ(t->count(), 0u);
  ASSERT_TRUE(t->close());
  // Reads the file anew: its header and size must still agree, with no record and no trace of the
  // failed one that would stop it from opening.
  auto again = dbf::Table::open(small, question_requirements());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->count(), 0u);
}

TEST_F(DbfTest, CreateWritesACorrectHeader) {
  const std::string made = dir.file("made.dat");
  {
    auto t = dbf::Table::create(made, question_schema());
    ASSERT_TRUE(t.ok()) << t.error();
    // Seven values for eight fields: the field left out, VIEWED, is stored blank.
    ASSERT_TRUE(t->append({"Q1", "a", "b", "c", "d", "C", "2"}));
    EXPECT_EQ(t->recno(), 1u);
    EXPECT_EQ(*t->field("VIEWED"), " ");
    ASSERT_TRUE(t->close());
  }
  const std::string b = read_bytes(made);
  // Header, one record and the end-of-file marker: 289 + 293 + 1 = 583 bytes.
  ASSERT_EQ(b.size(), kHeaderLen + kRecLen + 1);
  EXPECT_EQ(b[0], 0x03);
  // The length 4 is given because the literal contains NULs, at which the string would otherwise
  // end after its first byte. The count is stored low byte first.
  EXPECT_EQ(b.substr(4, 4), std::string("\x01\0\0\0", 4));
  // The cast keeps bytes from 0x80 on positive; as signed chars they would spoil the sum of the
  // two bytes. The record length on the next line needs it too.
  EXPECT_EQ(static_cast<unsigned char>(b[8]) | (static_cast<unsigned char>(b[9]) << 8), kHeaderLen);
  EXPECT_EQ(static_cast<unsigned char>(b[10]) | (static_cast<unsigned char>(b[11]) << 8), kRecLen);
  EXPECT_EQ(b[29], 0x01) << "code page 437";
  // The name is padded with NULs to 11 bytes: 8 letters and 3 NULs.
  EXPECT_EQ(b.substr(desc(6), 11), std::string("CATEGORY\0\0\0", 11));
  EXPECT_EQ(b[desc(6) + 11], 'N');
  EXPECT_EQ(b[desc(6) + 16], 2);
  EXPECT_EQ(b[kHeaderLen - 1], 0x0D);
  EXPECT_EQ(b[rec(1)], ' ') << "not deleted";
  // The last four bytes of the record in one piece: "C" for CORRECT, " 2" for CATEGORY,
  // right-aligned, and a blank for VIEWED.
  EXPECT_EQ(b.substr(rec(1) + kCorrectOff, 4), "C 2 ");
  EXPECT_EQ(b.back(), 0x1A);
}

TEST_F(DbfTest, CreateRefusesAnExistingFileAndBadSchemas) {
  const std::string before = read_bytes(path);
  // create() does not overwrite: the existing table has to stay as it is, which the comparison of
  // the bytes confirms.
  auto t = dbf::Table::create(path, question_schema());
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().find("cannot create it (File exists)"), std::string::npos) << t.error();
  EXPECT_EQ(read_bytes(path), before);

  // In order: no field, a name of 11 characters, a name that begins with a digit, width 0, width
  // 255, a number whose point and 2 decimals fill all 3 places and leave none for a digit before
  // them, an unknown type, and two names that differ only in case.
  const std::vector<std::vector<dbf::FieldSpec>> bad = {
      {},
      {{"ELEVENCHARS", 'C', 5, 0}},
      {{"1ST", 'C', 5, 0}},
      {{"A", 'C', 0, 0}},
      {{"A", 'C', 255, 0}},
      {{"A", 'N', 3, 2}},
      {{"A", 'X', 3, 0}},
      {{"A", 'C', 3, 0}, {"a", 'C', 3, 0}},
  };
  for (std::size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    // A new name for each schema, so a refusal cannot come from a file that is already there.
    const std::string p = dir.file("bad" + std::to_string(i) + ".dat");
    auto r = dbf::Table::create(p, bad[i]);
    EXPECT_FALSE(r.ok());
    // The refusal must leave no empty or half-written file, which would block a later create()
    // under the same name.
    EXPECT_FALSE(std::filesystem::exists(p)) << "left a file behind";
  }
}

TEST_F(DbfTest, OpensTheExactNameGiven) {
  // Another table of the same stem must not be touched, nor the name changed.
  std::filesystem::copy_file(path, dir.file("ZUNKTRIV.dbf"));
  std::string other = read_bytes(dir.file("ZUNKTRIV.dbf"));
  // Gives the two tables different marks, so that reading "N" below proves which of them was
  // opened.
  other[rec(1) + kViewedOff] = 'Y';
  write_bytes(dir.file("ZUNKTRIV.dbf"), other);
  auto t = dbf::Table::open(path, question_requirements());
  ASSERT_TRUE(t.ok()) << t.error();
  ASSERT_TRUE(t->go(1));
  EXPECT_EQ(*t->field("VIEWED"), "N");
  ASSERT_TRUE(t->replace({"VIEWED", "Y"}));
  ASSERT_TRUE(t->close());
  // The write went to the .dat file: the .dbf beside it still has exactly the bytes it was given.
  EXPECT_EQ(read_bytes(dir.file("ZUNKTRIV.dbf")), other);
}

}  // namespace
}  // namespace zt
