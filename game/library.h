// The question file: the lock byte between sessions (SECURITY), opening it for a session and
// counting its marks (OPEN_LIBRARY), the random draw of an unasked question (RND,
// DRAW_QUESTION), the reset of all marks (RESET_LIBRARY) and giving a question back
// (WITHDRAW_QUESTION).
#pragma once

#include <string>
#include <string_view>

#include "game/session.h"

namespace zt {

// Writes the lock byte of DBF_NAME: 0xFD when LOCK is true, 0x03 when false, after closing
// every open table. Silent: a file that cannot be opened, is held by another program or does
// not start with one of those two values is left alone. Returns the empty text.
std::string SECURITY(Session& s, const std::string& DBF_NAME, bool LOCK);

// Shows "Selecting Questions.....", opens the question file for the session and sets MAX_REC,
// TOTVIEWED, VALUE, RIGHTANS and QUESTIONS. A file that cannot be played (missing, not a valid
// table, locked, empty, in use) is put back as it was and reported in the alert box; Retry
// unlocks and tries again, Quit ends the program (QuitProgram).
void OPEN_LIBRARY(Session& s);

// A whole number from 1 to n, derived from the time of day `seconds` (since midnight, with
// hundredths). n below 1 gives 1.
int RND(double seconds, int n);
// The same from the console's clock.
int RND(Session& s, int n);

// Puts the table on an unasked question (resetting the marks first when all are asked),
// marks it asked and counts it.
void DRAW_QUESTION(Session& s);

// Shows "Resetting Data Library.....", marks every record not asked, sets TOTVIEWED to 0 and
// clears the question box.
void RESET_LIBRARY(Session& s);

// Gives the question of the last draw back: unmarked again, counters as before the draw.
void WITHDRAW_QUESTION(Session& s);

// Closes every open table (the question file). A failure to finish writing it is reported in
// the alert box.
void close_tables(Session& s);

// A field of the current question record exactly as stored, and a numeric field as a number.
// A read that fails is reported in the alert box (Retry reads again).
std::string field_text(Session& s, std::string_view name);
double field_number(Session& s, std::string_view name);

}  // namespace zt
