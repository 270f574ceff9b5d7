// SPDX-License-Identifier: MIT
// The question file: the lock byte between sessions (SECURITY), opening it for a session and
// counting its marks (OPEN_LIBRARY), the random draw of an unasked question (RND,
// DRAW_QUESTION), the reset of all marks (RESET_LIBRARY) and giving a question back
// (WITHDRAW_QUESTION).
#pragma once

#include <string>

#include "game/session.h"

namespace zt {

// Writes the lock byte of DBF_NAME: 0xFD when LOCK is true, 0x03 when false, after closing
// every open table. Silent: a file that cannot be opened, is held by another program, does not
// start with one of those two values, or is no question file of this game once read with the
// unlocked value at byte 0, is left alone (every byte and its modification time); the unlock
// keeps the reason for such a file for OPEN_LIBRARY to show. The lock after the session's table
// was closed goes to the file that table had open, whatever file has the name by then, and only
// while that file still has the size it had. Returns the empty text.
std::string SECURITY(Session& s, const std::string& DBF_NAME, bool LOCK);

// Shows "Selecting Questions.....", opens the question file for the session and sets MAX_REC,
// TOTVIEWED, VALUE, RIGHTANS and QUESTIONS. A file that cannot be played (missing, not a valid
// table, locked, empty, in use, not a question file) is put back as it was and reported in the
// alert box; Retry unlocks and tries again, Quit ends the program (QuitProgram). A termination
// request during the count puts the file back as well before Interrupted goes on. A count that
// runs long shows how far it has come under the message.
void OPEN_LIBRARY(Session& s);

// A time of day: seconds since midnight, with hundredths.
struct TimeOfDay {
  double seconds = 0;
};

// A whole number from 1 to n, derived from the time of day `now`. n below 1 gives 1.
int RND(TimeOfDay now, int n);
// The same from the console's clock.
int RND(Session& s, int n);

// Puts the table on an unasked question (resetting the marks first when all are asked),
// marks it asked and counts it.
void DRAW_QUESTION(Session& s);

// Shows "Resetting Data Library.....", marks every record not asked, sets TOTVIEWED to 0 and
// clears the question box. The marks are cleared a window of records at a time, in record order;
// a termination request stops it after the window in hand (Interrupted); a reset that runs long
// shows how far it has come under the message.
void RESET_LIBRARY(Session& s);

// Gives the question of the last draw back: unmarked again, counters as before the draw.
void WITHDRAW_QUESTION(Session& s);

// For the shut-down: gives back the question of the round in flight when the player was not
// shown it or was giving it back, by writing its mark back to "N" where the file can still be
// written. Shows nothing; a write that fails leaves the mark.
void give_back_question(Session& s);

// Closes every open table (the question file), keeping its file held for the lock byte that
// SECURITY writes at shut-down. A failure to finish writing it is reported in the alert box.
void close_tables(Session& s);
// The same without the alert box, for a shut-down after Quit: a failure is left as it is.
void close_tables_quietly(Session& s);

// The current question record, read through the question file's one reader. A read that fails
// is reported in the alert box, where Retry reads it again.
QuestionRecord current_question(Session& s);

}  // namespace zt
