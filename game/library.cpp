// The question file and the question draw.
#include "game/library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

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
    s.con.error(RuntimeError{st.error(), true, false});
  }
}

// The open question file; a routine called without one ends the program through the alert box.
dbf::Table& table_of(Session& s) {
  if (!s.table || !s.table->is_open()) {
    const std::string why = s.file_name + ": the question file is not open";
    s.con.error(RuntimeError{why, false, false});
    throw QuitProgram{1, why};  // Quit is the only choice offered; error() does not return
  }
  return *s.table;
}

// A walk over the records of the question file, which takes a while on a large file. It honours a
// termination request within a few thousand records (a few milliseconds), and once it has run
// for a while it shows how far it has come on a line of the question box, a few times a second.
// A walk that ends sooner, as on any ordinary file, shows nothing.
class LongPass {
 public:
  LongPass(Session& s, const dbf::Table& t)
      : s_(s),
        total_(t.count()),
        stride_(stride_for(t.record_length())),
        next_show_(s.con.clock().now() + kQuietTime) {}

  // Counts the record `recno`; every few thousand records it looks for a termination request
  // (throwing Interrupted) and at the clock. Cheap enough for every record of the count.
  void step(std::uint32_t recno) {
    if (++since_ >= stride_) checkpoint(recno);
  }

  // The walk has come to record `recno` after a piece of work larger than a step: looks for a
  // termination request and at the clock at once.
  void reached(std::uint32_t recno) { checkpoint(recno); }

  // Clears the progress line again, when one was shown.
  void clear_line() {
    if (!shown_) return;
    Keep keep(s_.con);
    s_.con.set_color(kBoxColour);
    s_.con.clear(kProgressRow, kBoxLeft, kProgressRow, kBoxRight);
    shown_ = false;
  }

 private:
  static constexpr std::chrono::milliseconds kQuietTime{750};
  static constexpr std::chrono::milliseconds kShowEvery{250};
  // A look every MiB of records, and every 4096 records at most.
  static constexpr std::size_t kCheckBytes = 1 << 20;
  static constexpr std::uint32_t kMaxStride = 4096;

  static std::uint32_t stride_for(std::size_t record_length) {
    const std::size_t n = kCheckBytes / std::max<std::size_t>(record_length, 1);
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(n, 1, kMaxStride));
  }

  // The colour and the output position of the routine that runs the walk, put back after the
  // progress line is drawn.
  struct Keep {
    explicit Keep(Console& c) : con(c), colour(c.color()), row(c.row()), col(c.col()) {}
    ~Keep() {
      con.set_color(colour);
      con.set_pos(row, col);
    }
    Console& con;
    std::string colour;
    int row, col;
  };

  void checkpoint(std::uint32_t recno) {
    since_ = 0;
    if (const int signo = pending_termination(); signo != 0) throw Interrupted{signo};
    const TimePoint now = s_.con.clock().now();
    if (now < next_show_) return;
    next_show_ = now + kShowEvery;
    {
      Keep keep(s_.con);
      s_.con.set_color(kProgressColour);
      s_.con.say(
          kProgressRow, kBoxLeft,
          centred("Record " + std::to_string(recno) + " of " + std::to_string(total_), kBoxWidth));
    }
    shown_ = true;
    s_.con.present();
  }

  Session& s_;
  std::uint32_t total_;
  std::uint32_t stride_;
  std::uint32_t since_ = 0;
  TimePoint next_show_;
  bool shown_ = false;
};

std::string no_questions(const std::string& name) {
  return name + ": the question file holds no questions";
}

// Why a file whose first bytes are `head` (of `size` bytes in all) is no question file of this
// game once unlocked, read with the unlocked value at byte 0; nothing when it is one. The reason
// is what the table engine would say of the unlocked file.
std::optional<std::string> refusal_of(const std::string& name, std::string head,
                                      std::uint64_t size) {
  head[0] = static_cast<char>(dbf::kVersion);
  const Result<dbf::HeaderLayout> layout = dbf::check_header(head, size, question_requirements());
  if (!layout) {
    return name + ": not a question file of this game, so it was left as it is (" + layout.error() +
           ")";
  }
  if (layout->count == 0) return no_questions(name);
  return std::nullopt;
}

// Writes `value` into the first byte of `file` when that byte holds one of the two values of the
// lock byte and the file, read with the unlocked value there, is a question file of this game;
// any other file keeps every byte and its modification time. With `expected_size`, a file of
// another size is left alone too. Returns the byte found when the file now holds `value` there
// (once written, a flush or close that fails afterwards does not take the byte back, so it
// counts as written); nothing when the file was left alone, with the reason in `refusal` (when
// given) if the file is no question file of this game.
std::optional<std::uint8_t> put_first_byte(ByteFile& file, std::uint8_t value,
                                           std::optional<std::uint64_t> expected_size,
                                           std::optional<std::string>* refusal) {
  const Result<std::uint64_t> size = file.size();
  if (!size || *size == 0) return std::nullopt;
  if (expected_size && *size != *expected_size) return std::nullopt;
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(*size, dbf::kMaxHeaderLength)),
                   '\0');
  if (!file.seek(0)) return std::nullopt;
  const Result<std::size_t> got = file.read(head.data(), head.size());
  if (!got || *got == 0) return std::nullopt;
  head.resize(*got);
  const auto byte = static_cast<std::uint8_t>(head[0]);
  if (byte != dbf::kVersion && byte != dbf::kLockedVersion) return std::nullopt;
  if (byte == value) return byte;
  if (std::optional<std::string> why = refusal_of(file.path(), std::move(head), *size)) {
    if (refusal != nullptr) *refusal = std::move(why);
    return std::nullopt;
  }
  const char out = static_cast<char>(value);
  if (!file.seek(0) || !file.write(std::string_view(&out, 1))) return std::nullopt;
  (void)file.sync();
  (void)file.close();
  return byte;
}

// The same for the file of this name, when no table engine has it open.
std::optional<std::uint8_t> put_first_byte(const std::string& name, std::uint8_t value,
                                           std::optional<std::string>* refusal = nullptr) {
  Result<ByteFile> file = ByteFile::open(name);
  if (!file) return std::nullopt;
  if (!file->try_lock()) return std::nullopt;
  return put_first_byte(*file, value, std::nullopt, refusal);
}

// After a failed open: the first byte goes back to what the unlock found.
void put_lock_back(Session& s) {
  if (s.lock_byte_found && *s.lock_byte_found != dbf::kVersion) {
    (void)put_first_byte(s.file_name, *s.lock_byte_found);
  }
  s.lock_byte_found.reset();
}

// True when no file, folder or link at all has the name.
bool nothing_named(const std::string& name) {
  std::error_code ec;
  return !std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

// Opens the question file and counts its marks, keeping them in memory for the draw; the
// reason when it cannot be played.
std::optional<std::string> open_and_count(Session& s) {
  Result<dbf::Table> opened = dbf::Table::open(s.file_name, question_requirements());
  if (!opened) return opened.error();
  dbf::Table& t = *opened;
  if (t.count() == 0) return no_questions(s.file_name);
  s.TOTVIEWED = 0;
  s.MAX_REC = static_cast<int>(t.count());
  const std::size_t viewed = *t.field_index("VIEWED");
  AskedMarks marks;
  marks.assign(t.count());
  int marked = 0;
  LongPass pass(s, t);
  const Status st = t.visit_field(viewed, [&](std::uint32_t recno, std::string_view f) {
    if (f == "Y") {
      ++marked;
      marks.set(recno, true);
    }
    pass.step(recno);
  });
  if (!st) return st.error();
  s.TOTVIEWED = marked;
  s.marks = std::move(marks);
  s.table = std::move(t);
  return std::nullopt;
}

// Closes the open table, keeping a descriptor of its file (and with it the table's lock) for the
// lock byte of the shut-down.
Status close_keeping_file(Session& s) {
  if (!s.table) return {};
  if (s.table->is_open()) {
    if (Result<int> fd = s.table->duplicate_descriptor(); fd) {
      s.held_file = ByteFile::adopt(*fd, s.table->path());
      s.held_size = s.table->file_size();
    }
  }
  Status st = s.table->close();
  s.table.reset();
  return st;
}

// The record the draw takes for the pick `pick`: the first unmarked record at or after it,
// wrapping from the last record to the first, found in the marks kept in memory. Nothing when
// every record is marked.
std::optional<std::uint32_t> unmarked_from(const Session& s, int pick) {
  return s.marks.first_unmarked_from(static_cast<std::uint32_t>(pick));
}

// Writes the VIEWED mark of the current record and keeps the marks in memory the same.
Status put_mark(Session& s, dbf::Table& t, bool asked) {
  if (Status st = t.replace("VIEWED", asked ? "Y" : "N"); !st) return st;
  if (t.recno() >= 1 && t.recno() <= s.marks.size()) s.marks.set(t.recno(), asked);
  return {};
}

}  // namespace

std::string SECURITY(Session& s, const std::string& DBF_NAME, bool LOCK) {
  Console::Routine routine(s.con, "SECURITY");
  close_tables(s);
  if (LOCK && s.held_file && s.held_file->path() == DBF_NAME) {
    // The game had the file open: the lock goes to that same file, never to whatever file has
    // the name now, and not to a file that another program cut short or lengthened meanwhile.
    ByteFile held = std::move(*s.held_file);
    s.held_file.reset();
    (void)put_first_byte(held, dbf::kLockedVersion, s.held_size, nullptr);
    s.lock_byte_found.reset();
    return {};
  }
  s.held_file.reset();
  s.unlock_refusal.reset();
  const std::optional<std::uint8_t> found = put_first_byte(
      DBF_NAME, LOCK ? dbf::kLockedVersion : dbf::kVersion, LOCK ? nullptr : &s.unlock_refusal);
  if (!LOCK) {
    s.lock_byte_found = found;
  } else {
    s.lock_byte_found.reset();
  }
  return {};
}

void OPEN_LIBRARY(Session& s) {
  Console::Routine routine(s.con, "OPEN_LIBRARY");
  s.con.set_color(kMessageColour);
  s.con.say(kMessageRow, kBoxLeft, centred("Selecting Questions.....", kBoxWidth));
  // Opening and counting a large file takes a moment: show the message while it runs.
  s.con.present();
  for (;;) {
    // A file the unlock refused is not opened: it would only be found locked.
    std::optional<std::string> why = s.unlock_refusal;
    if (!why) {
      try {
        why = open_and_count(s);
      } catch (const Interrupted&) {
        // The table of the count is closed by now: the file goes back as the unlock found it.
        put_lock_back(s);
        throw;
      }
    }
    if (!why) break;
    put_lock_back(s);
    if (!s.missing_file_advice.empty() && nothing_named(s.file_name)) why = s.missing_file_advice;
    s.con.error(RuntimeError{*why, true, false});  // Quit ends the program here
    SECURITY(s, s.file_name, false);
  }
  s.VALUE = 0;
  s.RIGHTANS = 0;
  s.QUESTIONS = 0;
}

int RND(double seconds, int n) {
  if (n < 1) return 1;
  const double s1 = seconds;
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
  return RND(s.con.seconds(), n);
}

void DRAW_QUESTION(Session& s) {
  Console::Routine routine(s.con, "DRAW_QUESTION");
  dbf::Table& t = table_of(s);
  if (s.TOTVIEWED >= s.MAX_REC) RESET_LIBRARY(s);
  s.QUESTIONS += 1;
  s.TOTVIEWED += 1;
  std::optional<std::uint32_t> found = unmarked_from(s, RND(s, s.MAX_REC));
  if (!found) {
    // The counters said a record was free but every mark is set: start the cycle again rather
    // than search for ever.
    RESET_LIBRARY(s);
    s.TOTVIEWED = 1;
    found = static_cast<std::uint32_t>(RND(s, s.MAX_REC));
  }
  until_done(s, [&] { return t.go(*found); });
  until_done(s, [&] { return put_mark(s, t, true); });
  s.question_to_give_back = true;
}

void RESET_LIBRARY(Session& s) {
  Console::Routine routine(s.con, "RESET_LIBRARY");
  dbf::Table& t = table_of(s);
  s.con.set_color(kMessageColour);
  s.con.say(kMessageRow, kBoxLeft, centred("Resetting Data Library.....", kBoxWidth));
  s.con.present();
  const std::size_t viewed = *t.field_index("VIEWED");
  LongPass pass(s, t);
  until_done(s,
             [&] { return t.fill(viewed, "N", [&](std::uint32_t last) { pass.reached(last); }); });
  s.marks.clear_all();
  s.TOTVIEWED = 0;
  s.con.set_color(kBoxColour);
  s.con.clear(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight);
}

void WITHDRAW_QUESTION(Session& s) {
  Console::Routine routine(s.con, "WITHDRAW_QUESTION");
  dbf::Table& t = table_of(s);
  s.QUESTIONS -= 1;
  s.TOTVIEWED -= 1;
  // Until the mark is back, a game that ends (Quit in the alert box below) still gives it back.
  s.question_to_give_back = true;
  until_done(s, [&] { return put_mark(s, t, false); });
  s.question_to_give_back = false;
}

void give_back_question(Session& s) {
  if (!s.question_to_give_back) return;
  s.question_to_give_back = false;
  if (s.table && s.table->is_open()) (void)put_mark(s, *s.table, false);
}

void close_tables(Session& s) {
  const Status st = close_keeping_file(s);
  if (!st) s.con.error(RuntimeError{st.error(), false, true});
}

void close_tables_quietly(Session& s) {
  (void)close_keeping_file(s);
}

CurrentQuestion current_question(Session& s) {
  dbf::Table& t = table_of(s);
  CurrentQuestion q;
  until_done(s, [&]() -> Status {
    const std::pair<std::string_view, std::string*> fields[] = {
        {"QUESTION", &q.question},   {"ANSWER_A", &q.answers[0]}, {"ANSWER_B", &q.answers[1]},
        {"ANSWER_C", &q.answers[2]}, {"ANSWER_D", &q.answers[3]}, {"CORRECT", &q.correct},
        {"CATEGORY", &q.category},
    };
    for (const auto& [name, into] : fields) {
      Result<std::string_view> f = t.field(name);
      if (!f) return Error{f.error()};
      into->assign(*f);
    }
    return {};
  });
  return q;
}

std::string field_text(Session& s, std::string_view name) {
  dbf::Table& t = table_of(s);
  std::string text;
  until_done(s, [&]() -> Status {
    Result<std::string_view> f = t.field(name);
    if (!f) return Error{f.error()};
    text = std::string(*f);
    return {};
  });
  return text;
}

double field_number(Session& s, std::string_view name) {
  dbf::Table& t = table_of(s);
  double value = 0;
  until_done(s, [&]() -> Status {
    Result<double> f = t.numeric(name);
    if (!f) return Error{f.error()};
    value = *f;
    return {};
  });
  return value;
}

}  // namespace zt
