// The question file and the question draw.
#include "game/library.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "console/byte_file.h"
#include "game/round.h"

namespace zt {
namespace {

constexpr std::string_view kMessageColour = "gr+*/b";  // blinking yellow on blue
constexpr int kMessageRow = 14;
constexpr int kBoxTop = 6;
constexpr int kBoxLeft = 14;
constexpr int kBoxBottom = 20;
constexpr int kBoxRight = 64;
constexpr int kBoxWidth = kBoxRight - kBoxLeft + 1;  // 51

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

// Writes `value` into the first byte of the file when that byte holds one of the two values of
// the lock byte and no table engine has the file open. Returns the byte found, when the file now
// holds `value` there; nothing when the file was left alone.
std::optional<std::uint8_t> put_first_byte(const std::string& name, std::uint8_t value) {
  Result<ByteFile> file = ByteFile::open(name);
  if (!file) return std::nullopt;
  if (!file->try_lock()) return std::nullopt;
  char found = 0;
  if (!file->seek(0)) return std::nullopt;
  Result<std::size_t> got = file->read(&found, 1);
  if (!got || *got != 1) return std::nullopt;
  const auto byte = static_cast<std::uint8_t>(found);
  if (byte != dbf::kVersion && byte != dbf::kLockedVersion) return std::nullopt;
  if (byte == value) return byte;
  const char out = static_cast<char>(value);
  if (!file->seek(0) || !file->write(std::string_view(&out, 1))) return std::nullopt;
  if (!file->sync() || !file->close()) return std::nullopt;
  return byte;
}

// After a failed open: the first byte goes back to what the unlock found.
void put_lock_back(Session& s) {
  if (s.lock_byte_found && *s.lock_byte_found != dbf::kVersion) {
    (void)put_first_byte(s.file_name, *s.lock_byte_found);
  }
  s.lock_byte_found.reset();
}

// Opens the question file and counts its marks; the reason when it cannot be played.
std::optional<std::string> open_and_count(Session& s) {
  Result<dbf::Table> opened = dbf::Table::open(s.file_name, question_requirements());
  if (!opened) return opened.error();
  dbf::Table& t = *opened;
  if (t.count() == 0) return s.file_name + ": the question file holds no questions";
  s.TOTVIEWED = 0;
  s.MAX_REC = static_cast<int>(t.count());
  const std::size_t viewed = *t.field_index("VIEWED");
  int marked = 0;
  const Status st = t.visit([&] {
    const Result<std::string_view> f = t.field_at(viewed);
    if (f.ok() && *f == "Y") ++marked;
  });
  if (!st) return st.error();
  s.TOTVIEWED = marked;
  s.table = std::move(t);
  return std::nullopt;
}

// Walks from the current record to the first unmarked one, wrapping from the last record to the
// first, and looks at MAX_REC records at most. False when every record it saw was marked.
bool walk_to_unmarked(Session& s) {
  dbf::Table& t = table_of(s);
  const std::size_t viewed = *t.field_index("VIEWED");
  for (int seen = 0; seen < s.MAX_REC; ++seen) {
    Result<std::string_view> f = t.field_at(viewed);
    while (!f) {
      s.con.error(RuntimeError{f.error(), true, false});
      f = t.field_at(viewed);
    }
    if (*f != "Y") return true;
    // The quick path first: the alert box only when a move fails.
    if (!t.skip()) until_done(s, [&] { return t.skip(); });
    if (t.eof()) until_done(s, [&] { return t.go_top(); });
  }
  return false;
}

}  // namespace

std::string SECURITY(Session& s, const std::string& DBF_NAME, bool LOCK) {
  Console::Routine routine(s.con, "SECURITY");
  close_tables(s);
  const std::optional<std::uint8_t> found =
      put_first_byte(DBF_NAME, LOCK ? dbf::kLockedVersion : dbf::kVersion);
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
    const std::optional<std::string> why = open_and_count(s);
    if (!why) break;
    put_lock_back(s);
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
  return static_cast<int>(std::trunc(std::fmod(value + 1, n))) + 1;
}

int RND(Session& s, int n) { return RND(s.con.seconds(), n); }

void DRAW_QUESTION(Session& s) {
  Console::Routine routine(s.con, "DRAW_QUESTION");
  dbf::Table& t = table_of(s);
  if (s.TOTVIEWED >= s.MAX_REC) RESET_LIBRARY(s);
  s.QUESTIONS += 1;
  s.TOTVIEWED += 1;
  const auto pick = static_cast<std::uint32_t>(RND(s, s.MAX_REC));
  until_done(s, [&] { return t.go(pick); });
  if (!walk_to_unmarked(s)) {
    // The counters said a record was free but every mark is set: start the cycle again rather
    // than search for ever.
    RESET_LIBRARY(s);
    s.TOTVIEWED = 1;
    const auto again = static_cast<std::uint32_t>(RND(s, s.MAX_REC));
    until_done(s, [&] { return t.go(again); });
  }
  until_done(s, [&] { return t.replace("VIEWED", "Y"); });
}

void RESET_LIBRARY(Session& s) {
  Console::Routine routine(s.con, "RESET_LIBRARY");
  dbf::Table& t = table_of(s);
  s.con.set_color(kMessageColour);
  s.con.say(kMessageRow, kBoxLeft, centred("Resetting Data Library.....", kBoxWidth));
  s.con.present();
  const std::size_t viewed = *t.field_index("VIEWED");
  until_done(s, [&] {
    return t.visit([&]() -> Status {
      // A record that already holds "N" would be written with the same byte: skip the write.
      const Result<std::string_view> f = t.field_at(viewed);
      if (f.ok() && *f == "N") return {};
      return t.replace_at(viewed, "N");
    });
  });
  s.TOTVIEWED = 0;
  s.con.set_color("/b");
  s.con.clear(kBoxTop, kBoxLeft, kBoxBottom, kBoxRight);
}

void WITHDRAW_QUESTION(Session& s) {
  Console::Routine routine(s.con, "WITHDRAW_QUESTION");
  dbf::Table& t = table_of(s);
  s.QUESTIONS -= 1;
  s.TOTVIEWED -= 1;
  until_done(s, [&] { return t.replace("VIEWED", "N"); });
}

void close_tables(Session& s) {
  if (!s.table) return;
  const Status st = s.table->close();
  s.table.reset();
  if (!st) s.con.error(RuntimeError{st.error(), false, true});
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
