// SPDX-License-Identifier: MIT
// Shared pieces of the reliability tests (the fault matrix and the bad-input catalogue): question
// files built byte by byte, the state of a question file after a game, the questions a game put
// on the terminal, and a check that nothing but the renderer's own sequences reached it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "questions/dbf.h"
#include "questions/question_file.h"
#include "questions/question_schema.h"
#include "tests/e2e/game_e2e.h"
#include "tests/questions/dbf_test_support.h"
#include "text/utf8.h"

namespace zt::e2e::rel {

// --- Question files built byte by byte ---

struct FieldDef {
  std::string name;
  char type = 'C';
  int width = 1;
  int decimals = 0;
};

// The game's own record layout.
inline std::vector<FieldDef> question_fields() {
  std::vector<FieldDef> out;
  for (const dbf::FieldSpec& f : question_schema())
    out.push_back({f.name, f.type, f.width, f.decimals});
  return out;
}

// One record's values in field order, as raw bytes: character fields are blank-padded on the
// right, numeric ones on the left; a longer value is cut to the field's width.
using Record = std::vector<std::string>;

inline void put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A dBASE III table image: header, field descriptors, records and the end-of-file mark.
inline std::string table_bytes(const std::vector<FieldDef>& fields,
                               const std::vector<Record>& records,
                               std::uint8_t version = QuestionFile::kLockValue) {
  std::size_t rec_len = 1;
  for (const FieldDef& f : fields) rec_len += static_cast<std::size_t>(f.width);
  const std::size_t header_len = dbf::kHeaderPrefix + dbf::kDescriptorSize * fields.size() + 1;
  std::string b(dbf::kHeaderPrefix, '\0');
  b[0] = static_cast<char>(version);
  b[1] = 124;  // last update 2024-01-01
  b[2] = 1;
  b[3] = 1;
  put32(b, 4, static_cast<std::uint32_t>(records.size()));
  put16(b, 8, static_cast<unsigned>(header_len));
  put16(b, 10, static_cast<unsigned>(rec_len));
  b[29] = static_cast<char>(dbf::kCodePage437);
  for (const FieldDef& f : fields) {
    std::string d(dbf::kDescriptorSize, '\0');
    d.replace(0, std::min<std::size_t>(f.name.size(), 10), f.name.substr(0, 10));
    d[11] = f.type;
    d[16] = static_cast<char>(f.width);
    d[17] = static_cast<char>(f.decimals);
    b += d;
  }
  b += '\x0D';
  b.reserve(b.size() + records.size() * rec_len + 1);
  for (const Record& r : records) {
    b += ' ';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const auto w = static_cast<std::size_t>(fields[i].width);
      std::string v = i < r.size() ? r[i] : std::string();
      if (v.size() > w) v.resize(w);
      if (fields[i].type == 'N') {
        b.append(w - v.size(), ' ');
        b += v;
      } else {
        b += v;
        b.append(w - v.size(), ' ');
      }
    }
  }
  b += '\x1A';
  return b;
}

// Offsets in an image of the game's layout.
inline constexpr std::size_t kHeaderLen = 32 + 32 * 8 + 1;            // 289
inline constexpr std::size_t kRecLen = 1 + 128 + 4 * 40 + 1 + 2 + 1;  // 293
inline constexpr std::size_t kViewedOffset = kRecLen - 1;             // in a record
inline constexpr std::size_t descriptor(std::size_t i) {
  return 32 + 32 * i;
}
inline constexpr std::size_t record_at(std::size_t n) {
  return kHeaderLen + (n - 1) * kRecLen;
}  // 1-based

// The question text of question `id`: its tag "Q000017:" identifies it on the screen and in the
// terminal's byte stream (it is drawn as one run of glyphs).
inline std::string question_text(int id) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "Q%06d:", id);
  return std::string(tag) + " which fruit is red?";
}

// Question `id` with the four fruit answers, Cherry (C) being right: "c" answers right and "a"
// wrong whichever question is drawn.
inline Record question_record(int id, char viewed = 'N') {
  return {
      question_text(id),     "Apple", "Banana", "Cherry", "Date", "C", std::to_string(1 + id % 6),
      std::string(1, viewed)};
}

// `count` questions, each with the asked mark `viewed`.
inline std::vector<Record> questions_marked(std::string_view viewed, int count) {
  std::vector<Record> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 1; i <= count; ++i) out.push_back(question_record(i, viewed.front()));
  return out;
}

// `count` questions not asked.
inline std::vector<Record> questions(int count) {
  return questions_marked("N", count);
}

// A locked question file of `count` unasked questions.
inline std::string locked_questions(int count) {
  return table_bytes(question_fields(), questions(count));
}

inline void write_file(const std::string& path, const std::string& bytes) {
  testing::write_bytes(path, bytes);
}

// FNV-1a, 64 bits: the fingerprint of a file's bytes in failure messages.
inline std::uint64_t fingerprint(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

inline std::string describe_bytes(std::string_view bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%zu bytes, FNV-1a %016llx", bytes.size(),
                static_cast<unsigned long long>(fingerprint(bytes)));
  return buf;
}

// The file's modification time, in nanoseconds (-1 when there is no file).
inline long long mtime_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

// Sets the file's modification time an hour back, so that any later write shows in it.
inline void age(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return;
  const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 3600, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// --- Question ids on the terminal ---

// Every question tag ("Q" and six digits and ":") in a text.
inline std::set<int> ids_in(std::string_view text) {
  std::set<int> ids;
  for (std::size_t at = text.find('Q'); at != std::string_view::npos; at = text.find('Q', at + 1)) {
    if (at + 8 > text.size() || text[at + 7] != ':') continue;
    int id = 0;
    bool digits = true;
    for (std::size_t i = 1; i <= 6; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      id = id * 10 + (c - '0');
    }
    if (digits) ids.insert(id);
  }
  return ids;
}

// The question on the screen now (row 9 of the question box), if any.
inline std::optional<int> question_on_screen(Session& s) {
  const std::set<int> ids = ids_in(s.row_text(9));
  if (ids.size() != 1) return std::nullopt;
  return *ids.begin();
}

// Waits until a round shows its question with its answers and the key help; its id.
inline std::optional<int> wait_question(Session& s, std::optional<int> not_this = std::nullopt) {
  std::optional<int> id;
  const bool ok = s.wait_until([&] {
    id = question_on_screen(s);
    return id && id != not_this && s.row_text(13).find("Apple") != std::string::npos &&
           s.row_text(19).find("Date") != std::string::npos &&
           s.row_text(22).find(kKeyHelp) != std::string::npos;
  });
  return ok ? id : std::nullopt;
}

inline std::string set_text(const std::set<int>& ids) {
  std::string out = "{";
  for (const int id : ids) out += (out.size() > 1 ? "," : "") + std::to_string(id);
  return out + "}";
}

// --- The question file after a game ---

struct TableState {
  bool opened = false;  // our engine opened it (from a copy with the unlock value at byte 0)
  std::string error;    // why not
  std::uint8_t first_byte = 0;
  std::uint32_t records = 0;
  std::set<int> marked;  // ids of the records whose VIEWED is "Y"
  std::string marks;     // VIEWED of every record, in record order
};

inline TableState table_state(const std::string& path) {
  TableState st;
  std::string bytes = testing::read_bytes(path);
  if (bytes.empty()) {
    st.error = "empty or missing";
    return st;
  }
  st.first_byte = static_cast<std::uint8_t>(bytes[0]);
  bytes[0] = static_cast<char>(dbf::kVersion);
  const std::string copy = path + ".state-copy";
  write_file(copy, bytes);
  {
    Result<dbf::Table> t = dbf::Table::open(copy, question_requirements(), dbf::Access::ReadOnly);
    if (!t) {
      st.error = t.error();
    } else {
      st.opened = true;
      st.records = t->count();
      const Status visited = t->visit([&] {
        const Result<std::string_view> q = t->field("QUESTION");
        const Result<std::string_view> v = t->field("VIEWED");
        const std::string viewed = v ? std::string(*v) : "?";
        st.marks += viewed;
        if (viewed == "Y" && q) {
          for (const int id : ids_in(*q)) st.marked.insert(id);
        }
      });
      if (!visited) st.error = visited.error();
    }
  }
  std::filesystem::remove(copy);
  return st;
}

// What shapelib's dbfdump makes of the file (from a copy named .dbf, since shapelib replaces a
// name's extension): whether it read it, how many records it listed and their VIEWED values.
struct DumpState {
  bool installed = false;
  bool read = false;
  int records = 0;
  std::string marks;
};

inline DumpState dbfdump_state(const std::string& path) {
  DumpState d;
  std::string bytes = testing::read_bytes(path);
  if (!bytes.empty()) bytes[0] = static_cast<char>(dbf::kVersion);
  const std::string copy = path + ".dump-copy.dbf";
  write_file(copy, bytes);
  const testing::RunResult r = testing::run_program({"dbfdump", "-m", "-r", copy});
  std::filesystem::remove(copy);
  d.installed = r.started;
  d.read = r.started && r.status == 0 && r.out.find("failed") == std::string::npos;
  for (std::size_t at = r.out.find("Record: "); at != std::string::npos;
       at = r.out.find("Record: ", at + 1)) {
    ++d.records;
  }
  for (std::size_t at = r.out.find("VIEWED: "); at != std::string::npos;
       at = r.out.find("VIEWED: ", at + 1)) {
    d.marks += at + 8 < r.out.size() ? r.out[at + 8] : '?';
  }
  return d;
}

// The first difference between two images of the game's layout outside the bytes a game may
// change (the lock byte, the last-update date and the VIEWED marks); empty when there is none.
inline std::string change_outside_marks(const std::string& before, const std::string& after) {
  if (before.size() != after.size()) {
    return "size changed from " + std::to_string(before.size()) + " to " +
           std::to_string(after.size());
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    if (i <= 3) continue;
    if (i >= kHeaderLen && i < before.size() - 1 && (i - kHeaderLen) % kRecLen == kViewedOffset)
      continue;
    return "byte " + std::to_string(i) + " changed";
  }
  return {};
}

// --- Reading the game's screens ---

// Runs of blanks and line breaks become one blank; none at the end.
inline std::string squeeze(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' || c == '\n') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The text of the alert box (inside its double frame), its lines joined by blanks.
inline std::string alert_text(Session& s) {
  std::string out;
  for (int row = 0; row < s.rows(); ++row) {
    const std::string line = s.row_text(row);
    const std::size_t first = line.find("║");
    const std::size_t last = line.rfind("║");
    if (first == std::string::npos || last == first) continue;
    out += line.substr(first + 3, last - first - 3) + "\n";
  }
  return squeeze(out);
}

// --- What reached the terminal ---

// The first thing in the program's output that is not one of the renderer's own forms: UTF-8
// text, BS, LF, CR, and the CSI sequences for cursor moves (H A B C D), colours (m), clearing
// (J), the modes it sets and gives back (?1049, ?7, ?25) and the cursor position request (6n).
// Empty when everything is. A byte of question data that reached the terminal as a control
// code shows here.
inline std::string foreign_output(std::string_view out) {
  auto at = [&](std::size_t i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "byte 0x%02X at offset %zu",
                  static_cast<unsigned>(static_cast<std::uint8_t>(out[i])), i);
    return std::string(buf);
  };
  std::size_t i = 0;
  while (i < out.size()) {
    const auto b = static_cast<std::uint8_t>(out[i]);
    if (b == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[')
        return "escape sequence other than CSI: " + at(i);
      std::size_t j = i + 2;
      const bool priv = j < out.size() && out[j] == '?';
      if (priv) ++j;
      std::string params;
      while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';'))
        params += out[j++];
      if (j >= out.size()) return "unfinished CSI sequence: " + at(i);
      const char final = out[j];
      bool ok = false;
      if (priv) {
        ok =
            (final == 'h' || final == 'l') && (params == "1049" || params == "7" || params == "25");
      } else {
        ok = final == 'H' || final == 'A' || final == 'B' || final == 'C' || final == 'D' ||
             final == 'm' || (final == 'J' && params == "2") || (final == 'n' && params == "6");
      }
      if (!ok)
        return "CSI " + std::string(priv ? "?" : "") + params + final + " at offset " +
               std::to_string(i);
      i = j + 1;
      continue;
    }
    if (b == '\b' || b == '\n' || b == '\r') {
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F) return "control " + at(i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    // UTF-8: a lead byte and its continuation bytes; a loose C1 byte is no text.
    const Utf8Char u = decode_utf8(out, i);
    if (!u.valid()) return "no UTF-8 text: " + at(i);
    if (u.cp >= 0x80 && u.cp <= 0x9F) return "C1 control as UTF-8: " + at(i);
    i += u.size;
  }
  return {};
}

// The terminal as it was before the program: modes, main screen, cursor, auto-wrap, colours.
inline std::string terminal_not_restored(Session& s) {
  if (!s.modes_as_initial()) return "terminal modes not restored";
  if (s.alt_screen()) return "still on the alternate screen";
  if (!s.cursor_visible()) return "cursor left hidden";
  if (!s.autowrap()) return "auto-wrap left off";
  if (!s.pen_is_default()) return "attributes not reset";
  return {};
}

}  // namespace zt::e2e::rel
