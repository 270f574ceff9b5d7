// The session record: the state the game's routines share for the whole run, with the names
// the game gives its session variables, plus the console and the open question file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/dbf/byte_file.h"
#include "console/console.h"
#include "console/dbf/dbf.h"
#include "game/question_schema.h"

namespace zt {

struct Session {
  explicit Session(Console& console) : con(console) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Console& con;

  // The question file: its name (tests point it elsewhere) and the table while it is open.
  std::string file_name = kQuestionFileName;
  std::optional<dbf::Table> table;
  // The first byte the last unlock found and replaced, so that a failed open can put it back
  // and leave the file exactly as it was. Empty when the unlock wrote nothing.
  std::optional<std::uint8_t> lock_byte_found;
  // Why the last unlock left a locked file alone: its first byte held the lock value, but the
  // rest of it is no question file of this game. OPEN_LIBRARY reports this instead of opening
  // the file (which would only find it locked).
  std::optional<std::string> unlock_refusal;
  // The question file as the table had it open, kept from the table's close until the lock byte
  // is written at shut-down: the lock goes to that same file whatever has become of its name,
  // and the table's exclusive lock is held without a gap. `held_size` is its size then, which it
  // must still have when the lock byte is written.
  std::optional<ByteFile> held_file;
  std::uint64_t held_size = 0;
  // The question of the round in flight is to be given back should the game end now: it was
  // drawn and marked but not yet shown to the player, or the player is giving it back (Esc).
  bool question_to_give_back = false;

  // Set by the driver.
  bool ANSI = false;

  // Counters of the question file and of the run.
  int MAX_REC = 0;    // records in the question file
  int TOTVIEWED = 0;  // records whose VIEWED is "Y"
  int QUESTIONS = 0;  // questions counted in this run
  int RIGHTANS = 0;   // right answers in this run
  int VALUE = 0;      // code of the last key read at a continue or quit prompt

  // Score report values.
  int PERCENT = 0;
  std::string MRANK;
  std::string MMESSAGE;
  double COLNUMB = 0.0;

  // Working variables of a round.
  std::string MQUESTION;
  int QUESLEN = 0;
  int HALFLEN = 0;
  int CNTR = 0;
  int OLDCNTR = 0;
  std::string PART1;
  std::string PART2;
  std::string PART3;
  std::string TITLE;
  int ANSLINE = 13;
  std::string MANS_A;
  std::string MANS_B;
  std::string MANS_C;
  std::string MANS_D;
  int MAXLEN = 0;
  double START_POS = 0.0;
  int MSELECTION = 0;
  std::string ANSWER;
};

}  // namespace zt
