// SPDX-License-Identifier: MIT
// The session record: the state the game's routines share for the whole run, with the names
// the game gives its session variables, plus the console and the question file.
#pragma once

#include <string>

#include "console/console.h"
#include "questions/question_file.h"
#include "questions/question_schema.h"

namespace zt {

struct Session {
  explicit Session(Console& console) : con(console) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Console& con;

  // The question file's name (tests point it elsewhere).
  std::string file_name = kQuestionFileName;
  // Shown in the alert box in place of the open's error when there is no file of that name:
  // where the program looked for a question file and what the player can do. Empty: the error.
  std::string missing_file_advice;
  // The question file: the table while it is open, its asked marks and its lock byte.
  QuestionFile question_file;
  // The question of the round in flight is to be given back should the game end now: it was
  // drawn and marked but not yet shown to the player, or the player is giving it back (Esc).
  bool question_to_give_back = false;

  // Set by the driver.
  bool ANSI = false;

  // Counters of the question file and of the run, and the last key of a prompt: OPEN_LIBRARY sets
  // them, the draw, the round and the score report update them, and the driver reads them.
  int MAX_REC = 0;    // records in the question file
  int TOTVIEWED = 0;  // records whose VIEWED is "Y"
  int QUESTIONS = 0;  // questions counted in this run
  int RIGHTANS = 0;   // right answers in this run
  int VALUE = 0;      // code of the last key read at a continue or quit prompt

  // Score report values, computed afresh by every score report.
  int PERCENT = 0;
  std::string MRANK;
  std::string MMESSAGE;
  double COLNUMB = 0.0;

  // The working variables of a question round. PLAY_ROUND sets them all afresh in every round and
  // no other routine reads them; they are kept with the session, as the game keeps them.
  struct RoundVariables {
    std::string MQUESTION;  // QUESTION without its trailing blanks
    std::string PART1;      // the question lines
    std::string PART2;
    std::string PART3;
    std::string TITLE;   // the title line
    int ANSLINE = 13;    // the row of answer A
    std::string MANS_A;  // ANSWER_A ... ANSWER_D without their trailing blanks
    std::string MANS_B;
    std::string MANS_C;
    std::string MANS_D;
    int MAXLEN = 0;      // the width of every answer bar
    int MSELECTION = 0;  // the menu's result: 1 to 4 for answers A to D, 0 for Esc
    std::string ANSWER;  // the chosen letter
  };
  RoundVariables round;
};

}  // namespace zt
