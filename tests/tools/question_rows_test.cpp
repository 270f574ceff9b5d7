// SPDX-License-Identifier: MIT
// The rules from rows to questions, through CSV texts: the layouts writers use, --columns, the
// warnings, --strict, --skip-bad and the order of the answers.
#include "tools/question_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tools/csv_import.h"

namespace zt {
namespace {

using tools::CsvOptions;
using tools::CsvQuestions;
using tools::read_question_csv;

// Ends each line with a line break, the last one too, and gives an empty text for an empty list.
// The last test also uses it to search all errors at once.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Streamed behind the assertions, so that a failing read shows all four of its lists and not just
// the one that was checked.
std::string describe(const CsvQuestions& r) {
  return "errors:\n" + joined(r.errors) + "warnings:\n" + joined(r.warnings) + "notes:\n" +
         joined(r.notes) + "skipped:\n" + joined(r.skipped);
}

// A question as text: "Q|a|b|c|d|B|3".
std::string shown(const CsvQuestions& r, std::size_t i) {
  // There is no range check here: callers assert the number of questions before they ask for one
  // by its index.
  const tools::QuestionView q = r.questions[i];
  std::string out(q.question);
  for (std::string_view a : q.answers) out += "|" + std::string(a);
  return out + "|" + q.correct + "|" + std::to_string(q.category);
}

// Each case reads one sheet with options of its own and must come out as the same text. A new
// layout is covered by adding a case.
TEST(QuestionRows, TheLayoutsWritersUseReadAlike) {
  struct Case {
    std::string what;
    std::string csv;
    // An empty list reads with the defaults; "category=N" is understood as well.
    std::vector<std::string> options;  // "keep-order", "columns=..."
    std::string first;                 // the first question, as shown()
  };
  // Paris stands first among the answers of every case, so the letter is A whether the sheet says
  // "A", "1", "paris" or has a column for the right answer. The 2 must likewise come out of "2",
  // "Personnel Files" or the category option.
  const std::string expected = "Capital of France?|Paris|Lyon|Nice|Metz|A|2";
  // The cases with a right-answer column need "keep-order", since that layout is shuffled by
  // default and the letter could then be another than A. In the first mapping by hand, columns are
  // named in three ways: by header text, by letter and by number. D is the fourth column, "Falsch
  // 2", and 5 the fifth, "Falsch 3".
  const std::vector<Case> cases = {
      {"our own names",
       "question,answer_a,answer_b,answer_c,answer_d,correct,category\n"
       "Capital of France?,Paris,Lyon,Nice,Metz,A,2\n",
       {},
       expected},
      {"Answer 1 to 4 with the number of the right one",
       "Question,Answer 1,Answer 2,Answer 3,Answer 4,Correct answer,Category\n"
       "Capital of France?,Paris,Lyon,Nice,Metz,1,2\n",
       {},
       expected},
      {"Answer 1 to 4 with the text of the right one, the category by its name",
       "Question;Answer 1;Answer 2;Answer 3;Answer 4;Correct Answer;Category\n"
       "Capital of France?;Paris;Lyon;Nice;Metz;paris;Personnel Files\n",
       {},
       expected},
      {"a right answer and wrong ones, kept in order",
       "Question,Correct,Wrong 1,Wrong 2,Wrong 3,Category\n"
       "Capital of France?,Paris,Lyon,Nice,Metz,2\n",
       {"keep-order"},
       expected},
      {"a notes column is left out",
       "Notes,Question,Correct,Wrong 1,Wrong 2,Wrong 3,Category\n"
       "easy,Capital of France?,Paris,Lyon,Nice,Metz,2\n",
       {"keep-order"},
       expected},
      {"a header mapped by hand",
       "Frage,Richtig,Falsch 1,Falsch 2,Falsch 3,Kategorie\n"
       "Capital of France?,Paris,Lyon,Nice,Metz,2\n",
       {"keep-order",
        "columns=Frage=question,Richtig=right,Falsch 1=wrong_1,D=wrong_2,"
        "5=wrong_3,Kategorie=category"},
       expected},
      {"a header mapped by hand, its separator found without a name it knows",
       "Frage;Richtig;Falsch 1;Falsch 2;Falsch 3;Kategorie\n"
       "Capital of France?;Paris;Lyon;Nice;Metz;2\n",
       {"keep-order",
        "columns=Frage=question,Richtig=correct,Falsch 1=wrong_1,Falsch 2=wrong_2,"
        "Falsch 3=wrong_3,Kategorie=category"},
       expected},
      {"no category column, but --category",
       "question,answer_a,answer_b,answer_c,answer_d,correct\n"
       "Capital of France?,Paris,Lyon,Nice,Metz,A\n",
       {"category=2"},
       expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so that no mapping or category carries over to the next one.
    CsvOptions o;
    for (const std::string& opt : c.options) {
      if (opt == "keep-order") o.shuffle = false;
      // Searching backwards from position 0 can match only at the start, so this is a test for the
      // prefix, and 8 is the prefix's length. The result is dereferenced at once: a mapping in the
      // table has to be one that parse_columns accepts.
      if (opt.rfind("columns=", 0) == 0) o.columns = *tools::parse_columns(opt.substr(8));
      if (opt.rfind("category=", 0) == 0) o.category = std::stoi(opt.substr(9));
    }
    const CsvQuestions r = read_question_csv(c.csv, "q.csv", o);
    // A failed ASSERT ends the whole test, not just this case, and so keeps shown() from indexing
    // an empty list.
    ASSERT_TRUE(r.errors.empty()) << describe(r);
    ASSERT_EQ(r.questions.size(), 1u) << describe(r);
    EXPECT_EQ(shown(r, 0), c.first);
  }
  // The column that no role takes is named once.
  const CsvQuestions notes = read_question_csv(
      "Notes,Question,Correct,Wrong 1,Wrong 2,Wrong "
      "3,Category\neasy,Q?,a,b,c,d,1\nx,R?,a,b,c,d,1\n",
      "q.csv", {});
  // Both data rows fill the Notes column, so a note made for each row would give two here.
  ASSERT_EQ(notes.notes.size(), 1u) << describe(notes);
  EXPECT_EQ(notes.notes[0],
            "q.csv: the header row names columns that are not used: \"Notes\" (record 1, line 1, "
            "column 1) (--columns maps them by hand)");
}

TEST(QuestionRows, SignsOutsideCodePage437HavePlainFormsThatStrictRefuses) {
  // The signs are spelled as UTF-8 bytes: U+20AC twice, U+2122 and U+00A9. A \x escape takes in
  // every hex digit that follows it, so the character after each sign must not be one; the blank
  // before 1990 sees to that.
  const std::string csv =
      "question,answer_a,answer_b,answer_c,answer_d,correct,category\n"
      "Price in \xE2\x82\xAC?,5 \xE2\x82\xAC,Name\xE2\x84\xA2,\xC2\xA9 1990,d,A,1\n";
  const CsvQuestions r = read_question_csv(csv, "q.csv", {});
  ASSERT_EQ(r.questions.size(), 1u) << describe(r);
  EXPECT_EQ(shown(r, 0), "Price in EUR?|5 EUR|Name(TM)|(C) 1990|d|A|1");
  EXPECT_EQ(r.folded, 4u);
  CsvOptions strict;
  strict.strict = true;
  const CsvQuestions s = read_question_csv(csv, "q.csv", strict);
  ASSERT_FALSE(s.errors.empty());
  // "Price in " is 9 characters long, so the sign is at column 10, counted from 1.
  EXPECT_THAT(s.errors[0], ::testing::HasSubstr("column 10 (question): the character U+20AC"));
  EXPECT_THAT(s.errors[0], ::testing::HasSubstr("(without --strict it is written as \"EUR\")"));
}

// Every row is read twice. By default it gives one warning and keeps its question; with strict the
// same text comes back as the only error, with a suffix, and no question is left.
TEST(QuestionRows, WarningsSaveAQuizAndStrictMakesThemErrors) {
  const std::string header = "question,answer_a,answer_b,answer_c,answer_d,correct,category\n";
  struct Case {
    std::string what;
    std::string row;
    std::string warning;
  };
  // Each row may set off one warning only, so its other fields must be harmless. Columns count
  // from the start of the line: "Three quarters?," takes 16, which puts answer_a at 17. Of two
  // answers alike, the message quotes the later one, "PARIS" or "new york"; case, leading blanks
  // and the length of a run of blanks do not tell answers apart.
  const std::vector<Case> cases = {
      {"two answers alike", "Q?,Paris,Lyon,PARIS,Metz,A,1\n",
       "record 2, line 2, column 1: the answers in answer_a and answer_c are the same (\"PARIS\")"},
      {"a date a spreadsheet made of 3/4", "Three quarters?,03/04/27,1/2,1/3,2/3,A,1\n",
       "column 17 (answer_a): \"03/04/27\" looks like a date that a spreadsheet made"},
      {"a day and a month", "Q?,4-Mar,b,c,d,A,1\n", "\"4-Mar\" looks like a date"},
      {"a month written out", "Q?,September-27,b,c,d,A,1\n", "\"September-27\" looks like a date"},
      {"a date and a time", "Q?,04-Mar-2027 12:30,b,c,d,A,1\n",
       "\"04-Mar-2027 12:30\" looks like a date"},
      {"two answers alike but for their blanks", "Q?,  New   York,b,new york,d,A,1\n",
       "the answers in answer_a and answer_c are the same (\"new york\")"},
      {"an empty answer", "Q?,a,,c,d,A,1\n",
       "column 6 (answer_b): the answer is empty (the game shows an empty bar to choose)"},
      {"blanks dropped at the end", "\"Q?  \",a,b,c,d,A,1\n",
       "column 1 (question): 2 blanks at the end dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CsvQuestions r = read_question_csv(header + c.row, "q.csv", {});
    ASSERT_TRUE(r.errors.empty()) << describe(r);
    EXPECT_EQ(r.questions.size(), 1u);
    ASSERT_EQ(r.warnings.size(), 1u) << describe(r);
    EXPECT_THAT(r.warnings[0], ::testing::HasSubstr(c.warning));
    CsvOptions strict;
    strict.strict = true;
    const CsvQuestions s = read_question_csv(header + c.row, "q.csv", strict);
    ASSERT_EQ(s.errors.size(), 1u) << describe(s);
    EXPECT_THAT(s.errors[0], ::testing::HasSubstr(c.warning));
    EXPECT_THAT(s.errors[0], ::testing::HasSubstr("(an error with --strict)"));
    EXPECT_TRUE(s.questions.empty());
  }
  // What is no date: fractions, numbers, times of day, versions.
  for (const char* fine :
       {"3/4", "1.5", "12:30", "1.2.3", "2027", "-5", "Forty two-3", "Capital city 1.5"}) {
    // Only answer_a changes and the other fields cause no warning, so any warning comes from the
    // text under test. "Forty two-3" is close to "September-27" in form, but has no month in it.
    const CsvQuestions r =
        read_question_csv(header + "Q?," + std::string(fine) + ",b,c,d,A,1\n", "q.csv", {});
    EXPECT_TRUE(r.warnings.empty()) << fine << "\n" << describe(r);
  }
}

TEST(QuestionRows, SkipBadWritesTheGoodRowsAndNamesEachSkippedOne) {
  const std::string csv =
      "question,answer_a,answer_b,answer_c,answer_d,correct,category\n"
      "Good?,a,b,c,d,A,1\n"
      "Bad letter?,a,b,c,d,E,1\n"
      "Too few,a,b\n"
      "\"Two\nlines\",a,b,c,d,A,1\n"
      "Also good?,a,b,c,d,B,2\n";
  const CsvQuestions refused = read_question_csv(csv, "q.csv", {});
  // Without skip_bad the same three rows are errors, one each: reading goes on after the first bad
  // row.
  EXPECT_EQ(refused.errors.size(), 3u) << describe(refused);
  CsvOptions o;
  o.skip_bad = true;
  const CsvQuestions r = read_question_csv(csv, "q.csv", o);
  ASSERT_TRUE(r.errors.empty()) << describe(r);
  ASSERT_EQ(r.questions.size(), 2u);
  EXPECT_EQ(shown(r, 1), "Also good?|a|b|c|d|B|2");
  // The skipped rows are listed in the order of the sheet, which the indexes below rely on.
  ASSERT_EQ(r.skipped.size(), 3u) << describe(r);
  EXPECT_THAT(r.skipped[0], ::testing::StartsWith("q.csv, record 3, line 3, column 1: "));
  EXPECT_THAT(r.skipped[0], ::testing::HasSubstr("the right answer must be A, B, C or D"));
  EXPECT_THAT(r.skipped[1], ::testing::HasSubstr("3 fields, but the header row has 7"));
  EXPECT_THAT(r.skipped[2], ::testing::HasSubstr("a line break inside the field"));
  // The record after the one with a line break in it: record 6, on line 7.
  EXPECT_EQ(r.lines[1], 7);
}

// The right answers of a list: "ABCD..." for each question.
std::string letters(const CsvQuestions& r) {
  // Two reads that give the same text here have their right answers in the same places; the order
  // of the wrong ones is not compared.
  std::string out;
  for (std::size_t i = 0; i < r.questions.size(); ++i) out += r.questions[i].correct;
  return out;
}

TEST(QuestionRows, ALopsidedSheetIsWarnedAboutAndShuffledReproducibly) {
  std::string csv = "question,answer_a,answer_b,answer_c,answer_d,correct,category\n";
  // Question and right answer share the number i, so the pair can still be checked once the
  // answers have moved.
  for (int i = 0; i < 30; ++i) {
    csv += "Question " + std::to_string(i) + "?,Right " + std::to_string(i) + ",w1,w2,w3,A,1\n";
  }
  // A sheet that gives letters keeps its order by default, so all 30 right answers stay on A and
  // the warning is due.
  const CsvQuestions kept = read_question_csv(csv, "q.csv", {});
  ASSERT_EQ(kept.warnings.size(), 1u) << describe(kept);
  EXPECT_EQ(kept.warnings[0],
            "q.csv: 30 of 30 right answers (100 %) are A, so a player who always takes A scores "
            "well: --shuffle places the answers at random (--seed N repeats a shuffle)");

  CsvOptions o;
  o.shuffle = true;
  o.seed = 7;
  const CsvQuestions a = read_question_csv(csv, "q.csv", o);
  const CsvQuestions b = read_question_csv(csv, "q.csv", o);
  EXPECT_TRUE(a.warnings.empty()) << describe(a);
  EXPECT_TRUE(a.shuffled);
  EXPECT_EQ(letters(a), letters(b)) << "the same seed, the same order";
  // Counts the right answers by letter: 'C' - 'A' is 2, the third counter. The comparison with
  // "Right i" also shows that the questions themselves keep their order and only the answers
  // within each one move.
  std::array<int, 4> on{};
  for (std::size_t i = 0; i < a.questions.size(); ++i) {
    const tools::QuestionView q = a.questions[i];
    ++on[static_cast<std::size_t>(q.correct - 'A')];
    // The right answer moves with its letter.
    EXPECT_EQ(q.answers[static_cast<std::size_t>(q.correct - 'A')], "Right " + std::to_string(i))
        << i;
  }
  // An even spread would be 7 or 8 of 30 on each letter. The seed is fixed, so the bound of 13
  // does not fail by chance, but another way of shuffling could call for another look at it.
  for (int n : on) EXPECT_LE(n, 13) << letters(a);
  // Nothing but the seed changes, so equal letters would mean that it has no effect.
  o.seed = 8;
  EXPECT_NE(letters(read_question_csv(csv, "q.csv", o)), letters(a)) << "another seed";

  // A layout with a right-answer column is shuffled unless told otherwise.
  const std::string rw = "Question,Correct,Wrong 1,Wrong 2,Wrong 3,Category\n";
  std::string rows = rw;
  for (int i = 0; i < 30; ++i) rows += "Q" + std::to_string(i) + "?,right,w1,w2,w3,1\n";
  // Here shuffle is left unset, which lets the layout decide; setting it to false below overrides
  // the layout.
  CsvOptions seeded;
  seeded.seed = 7;
  EXPECT_TRUE(read_question_csv(rows, "q.csv", seeded).shuffled);
  seeded.shuffle = false;
  const CsvQuestions in_order = read_question_csv(rows, "q.csv", seeded);
  // In order, the right-answer column becomes answer A in every row, and a sheet so one-sided gets
  // its one warning again.
  EXPECT_EQ(letters(in_order), std::string(30, 'A'));
  EXPECT_EQ(in_order.warnings.size(), 1u) << describe(in_order);
}

TEST(QuestionRows, ColumnsAndHeadersThatCannotBeRead) {
  struct Case {
    std::string what;
    std::string csv;
    std::string columns;
    std::string error;
  };
  // Two of the sheets have a header and no data rows: these errors must come from the header and
  // the mapping alone.
  const std::vector<Case> cases = {
      {"no right answer in a right/wrong layout", "Question,Wrong 1,Wrong 2,Wrong 3,Category\n", "",
       "the header row has no column right"},
      {"--columns names a column the header has not",
       "Frage,A,B,C,D,Richtig,Kategorie\nQ?,a,b,c,d,A,1\n", "Frage=question,Antwort=answer_a",
       "--columns names \"Antwort\", which the header row has not"},
      {"a role twice", "question,answer_a,answer_b,answer_c,answer_d,correct,category\n",
       "question=question,answer_a=question", "--columns gives the role question twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CsvOptions o;
    // An empty text stands for no mapping at all, so it is not parsed and the header is read by
    // its own names.
    if (!c.columns.empty()) o.columns = *tools::parse_columns(c.columns);
    const CsvQuestions r = read_question_csv(c.csv, "q.csv", o);
    ASSERT_FALSE(r.errors.empty());
    // Searches all errors together, so the expected one may stand anywhere among them.
    EXPECT_THAT(joined(r.errors), ::testing::HasSubstr(c.error));
  }
  // The first has no "=" and the second names no known role. The last shows that "-" is taken in
  // place of a role and that blanks around the names do no harm.
  EXPECT_FALSE(tools::parse_columns("Frage").ok());
  EXPECT_FALSE(tools::parse_columns("Frage=quest").ok());
  EXPECT_TRUE(tools::parse_columns("Notes=-, B = answer_b").ok());
}

}  // namespace
}  // namespace zt
