// SPDX-License-Identifier: MIT
// The rules of a question record's fields that the game and the library tool share.
#include "questions/question_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace zt {
namespace {

TEST(QuestionRecord, CategoryIsTheNumberBetweenBlanks) {
  struct Case {
    std::string_view raw;
    // Empty only for text that is no number, such as " x" or "**"; a blank or zero-length field
    // reads as 0.
    std::optional<double> number;
    // Stricter than the number: 0, 7, -1 and 2.5 all parse, yet name no category.
    std::optional<int> named;
  };
  const Case cases[] = {
      {" 3", 3, 3},
      {"3 ", 3, 3},
      {" 6", 6, 6},
      {" 1", 1, 1},
      {" 0", 0, std::nullopt},
      {" 7", 7, std::nullopt},
      {"-1", -1, std::nullopt},
      {"2.5", 2.5, std::nullopt},
      {"  ", 0, std::nullopt},
      {"", 0, std::nullopt},
      {" x", std::nullopt, std::nullopt},
      {"**", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(category_number(c.raw), c.number) << '"' << c.raw << '"';
    EXPECT_EQ(named_category(c.raw), c.named) << '"' << c.raw << '"';
  }
}

TEST(QuestionRecord, OnlyYIsAsked) {
  struct Case {
    std::string_view mark;
    bool asked;
    // Separate from asked: "N" and a single blank are known but not asked, while lower-case "y"
    // and the empty string are neither.
    bool known;
  };
  const Case cases[] = {
      {"Y", true, true},   {"N", false, true},  {" ", false, true}, {"y", false, false},
      {"n", false, false}, {"X", false, false}, {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_asked(c.mark), c.asked) << '"' << c.mark << '"';
    EXPECT_EQ(is_known_mark(c.mark), c.known) << '"' << c.mark << '"';
  }
  // An absent mark must read as not asked, like the empty string above.
  EXPECT_FALSE(is_asked(std::optional<std::string>{}));
  // Must agree with is_asked, so that a mark written for true reads back as asked.
  EXPECT_EQ(mark_for(true), "Y");
  EXPECT_EQ(mark_for(false), "N");
}

}  // namespace
}  // namespace zt
