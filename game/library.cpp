// SPDX-License-Identifier: MIT
// The question file and the question draw.
#include "game/library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "console/alert.h"
#include "console/signals.h"
#include "game/colours.h"
#include "game/layout.h"
#include "questions/byte_file.h"

namespace zt {
namespace {

constexpr int kMessageRow = 14;
// The line of the question box that shows how far a long walk over the file has come.
constexpr int kProgressRow = 16;
constexpr std::string_view kProgressColour = "w+/b";

// Runs `op` until it succeeds; each failure goes to the alert box, where Retry runs it again
// and Quit ends the program.
void until_done(Session& s, const std::function<Status()>& op) {
  for (;;) {
    const Status st = op();
    if (st) return;
    alert_box(s.con, RuntimeError{st.error(), true, false});
  }
}

// The open question file; a routine called without one ends the program through the alert box.
QuestionFile& open_file(Session& s) {
  if (!s.question_file.is_open()) {
    const std::string why = s.file_name + ": the question file is not open";
    alert_box(s.con, RuntimeError{why, false, false});
    throw QuitProgram{1, why};  // Quit is the only choice offered; error() does not return
  }
  return s.question_file;
}

// The progress of a walk over the records of the question file, which takes a while on a large
// file. It honours a termination request each time the file reports progress (within a few
// thousand records, a few milliseconds), and once the walk has run for a while it shows how far
// it has come on a line of the question box, a few times a second. A walk that ends sooner, as
// on any ordinary file, shows nothing.
class LongPass {
 public:
  explicit LongPass(Session& s) : s_(s), next_show_(s.con.clock().now() + kQuietTime) {}

  // The walk has come to `at`: looks for a termination request (throwing Interrupted) and at
  // the clock.
  void operator()(const WalkPosition& at) {
    if (const int signo = pending_termination(); signo != 0) throw Interrupted{signo};
    const TimePoint now = s_.con.clock().now();
    if (now < next_show_) return;
    next_show_ = now + kShowEvery;
    {
      Keep keep(s_.con);
      s_.con.set_color(kProgressColour);
      s_.con.say({kProgressRow, kBoxLeft},
                 centred("Record " + std::to_string(at.recno) + " of " + std::to_string(at.count),
                         kBoxWidth));
    }
    s_.con.present();
  }

 private:
  static constexpr std::chrono::milliseconds kQuietTime{750};
  static constexpr std::chrono::milliseconds kShowEvery{250};

  // The colour and the output position of the routine that runs the walk, put back after the
  // progress line is drawn.
  struct Keep {
    explicit Keep(Console& c) : con(c), colour(c.color()), row(c.row()), col(c.col()) {}
    ~Keep() {
      con.set_color(colour);
      con.set_pos({row, col});
    }
    Console& con;
    std::string colour;
    int row, col;
  };

  Session& s_;
  TimePoint next_show_;
};

// True when another program holds the file's lock: its own lock cannot be taken. A game playing
// the file holds it for as long as it plays, so that is the likely holder.
bool held_by_another(const std::string& name) {
  Result<ByteFile> probe = ByteFile::open(name);
  return probe && !probe->try_lock();
}

// What the alert adds when the file is held: who probably holds it, and what to do.
constexpr std::string_view kHeldHint =
    "Another game is probably playing this file: end that game, then choose Retry.";

// True when no file, folder or link at all has the name.
bool nothing_named(const std::string& name) {
  std::error_code ec;
  return !std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

}  // namespace

std::string SECURITY(Session& s, const std::string& DBF_NAME, bool LOCK) {
  Console::Routine routine(s.con, "SECURITY");
  close_tables(s);
  s.question_file.write_lock_byte(DBF_NAME, LOCK);
  return {};
}

void OPEN_LIBRARY(Session& s) {
  Console::Routine routine(s.con, "OPEN_LIBRARY");
  s.con.set_color(kMessageColour);
  s.con.say({kMessageRow, kBoxLeft}, centred("Selecting Questions.....", kBoxWidth));
  // Opening and counting a large file takes a moment: show the message while it runs.
  s.con.present();
  QuestionFile& file = s.question_file;
  for (;;) {
    // A file the unlock refused is not opened: it would only be found locked.
    std::optional<std::string> why = file.unlock_refusal();
    if (!why) {
      try {
        const Result<std::uint32_t> asked = file.open(s.file_name, LongPass(s));
        if (asked) {
          s.MAX_REC = static_cast<int>(file.count());
          s.TOTVIEWED = static_cast<int>(*asked);
          break;
        }
        why = asked.error();
      } catch (const Interrupted&) {
        // The table of the count is closed by now: the file goes back as the unlock found it.
        file.put_lock_back(s.file_name);
        throw;
      }
    }
    file.put_lock_back(s.file_name);
    if (!s.missing_file_advice.empty() && nothing_named(s.file_name)) {
      why = s.missing_file_advice;
    } else if (held_by_another(s.file_name)) {
      *why += "\n" + std::string(kHeldHint);
    }
    alert_box(s.con, RuntimeError{*why, true, false});  // Quit ends the program here
    SECURITY(s, s.file_name, false);
  }
  s.VALUE = 0;
  s.RIGHTANS = 0;
  s.QUESTIONS = 0;
}

int RND(TimeOfDay now, int n) {
  if (n < 1) return 1;
  const double s1 = now.seconds;
  double seed = (s1 / 10 - std::trunc(s1 / 10)) * 1000;
  seed = std::trunc((seed + 1.51) * (seed + 1.51));
  // The picture "999999": six characters, right-aligned; a wider value shows as asterisks. The
  // seed is a whole number, so its digits are written here: formatting it as a real number
  // cost more than the rest of the draw (about 10 us of every question's response).
  char text[16];
  if (seed > 999999) {
    std::snprintf(text, sizeof text, "******");
  } else if (std::isnan(seed)) {
    std::snprintf(text, sizeof text, "%6.0f", seed);
  } else {
    auto digits = static_cast<long>(seed);
    for (int i = 5; i >= 0; --i) {
      text[i] = (digits > 0 || i == 5) ? static_cast<char>('0' + digits % 10) : ' ';
      digits /= 10;
    }
    text[6] = '\0';
  }
  // Characters 2 to 5 as a number: leading blanks skipped, digits up to the first other
  // character; none reads as 0.
  const std::string_view middle = std::string_view(text).substr(1, 4);
  std::size_t i = 0;
  while (i < middle.size() && middle[i] == ' ') ++i;
  double value = 0;
  for (; i < middle.size() && middle[i] >= '0' && middle[i] <= '9'; ++i) {
    value = value * 10 + (middle[i] - '0');
  }
  // A whole number of at most four digits, so the remainder is exact in integers.
  return static_cast<int>((static_cast<long>(value) + 1) % n) + 1;
}

int RND(Session& s, int n) {
  return RND(TimeOfDay{s.con.seconds()}, n);
}

void DRAW_QUESTION(Session& s) {
  Console::Routine routine(s.con, "DRAW_QUESTION");
  QuestionFile& file = open_file(s);
  if (s.TOTVIEWED >= s.MAX_REC) RESET_LIBRARY(s);
  s.QUESTIONS += 1;
  s.TOTVIEWED += 1;
  std::optional<std::uint32_t> found =
      file.first_unasked_from(static_cast<std::uint32_t>(RND(s, s.MAX_REC)));
  if (!found) {
    // The counters said a record was free but every mark is set: start the cycle again rather
    // than search for ever.
    RESET_LIBRARY(s);
    s.TOTVIEWED = 1;
    found = static_cast<std::uint32_t>(RND(s, s.MAX_REC));
  }
  until_done(s, [&] { return file.go(*found); });
  until_done(s, [&] { return file.mark(true); });
  s.question_to_give_back = true;
}

void RESET_LIBRARY(Session& s) {
  Console::Routine routine(s.con, "RESET_LIBRARY");
  QuestionFile& file = open_file(s);
  s.con.set_color(kMessageColour);
  s.con.say({kMessageRow, kBoxLeft}, centred("Resetting Data Library.....", kBoxWidth));
  s.con.present();
  until_done(s, [&] { return file.reset_marks(LongPass(s)); });
  s.TOTVIEWED = 0;
  s.con.set_color(kBoxColour);
  s.con.clear({kBoxTop, kBoxLeft, kBoxBottom, kBoxRight});
}

void WITHDRAW_QUESTION(Session& s) {
  Console::Routine routine(s.con, "WITHDRAW_QUESTION");
  QuestionFile& file = open_file(s);
  s.QUESTIONS -= 1;
  s.TOTVIEWED -= 1;
  // Until the mark is back, a game that ends (Quit in the alert box below) still gives it back.
  s.question_to_give_back = true;
  until_done(s, [&] { return file.mark(false); });
  s.question_to_give_back = false;
}

void give_back_question(Session& s) {
  if (!s.question_to_give_back) return;
  s.question_to_give_back = false;
  if (s.question_file.is_open()) (void)s.question_file.mark(false);
}

void close_tables(Session& s) {
  const Status st = s.question_file.close();
  if (!st) alert_box(s.con, RuntimeError{st.error(), false, true});
}

void close_tables_quietly(Session& s) {
  (void)s.question_file.close();
}

QuestionRecord current_question(Session& s) {
  QuestionFile& file = open_file(s);
  QuestionRecord q;
  until_done(s, [&] { return file.read(q); });
  return q;
}

}  // namespace zt
