// SPDX-License-Identifier: MIT
// The record layout of the question file, in one place for the game and the library tool.
#pragma once

#include <array>
#include <span>

#include "questions/dbf.h"

namespace zt {

// The file the game plays from, in the working directory.
inline constexpr const char* kQuestionFileName = "ZUNKTRIV.dat";

// The fields of a new question file, in this order.
inline std::span<const dbf::FieldSpec> question_schema() {
  static const std::array<dbf::FieldSpec, 8> schema = {{
      {"QUESTION", 'C', 128, 0},
      {"ANSWER_A", 'C', 40, 0},
      {"ANSWER_B", 'C', 40, 0},
      {"ANSWER_C", 'C', 40, 0},
      {"ANSWER_D", 'C', 40, 0},
      {"CORRECT", 'C', 1, 0},
      {"CATEGORY", 'N', 2, 0},
      {"VIEWED", 'C', 1, 0},
  }};
  return schema;
}

// What a table must have to be played: the game reads these fields. Other widths, other field
// orders and further fields are fine.
inline std::span<const dbf::Requirement> question_requirements() {
  static constexpr std::array<dbf::Requirement, 8> required = {{
      {"QUESTION", 'C', 0},
      {"ANSWER_A", 'C', 0},
      {"ANSWER_B", 'C', 0},
      {"ANSWER_C", 'C', 0},
      {"ANSWER_D", 'C', 0},
      {"CORRECT", 'C', 1},
      {"CATEGORY", 'N', 0},
      {"VIEWED", 'C', 1},
  }};
  return required;
}

}  // namespace zt
