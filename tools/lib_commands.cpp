// The commands that work on an existing question file.
#include "tools/lib_commands.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include "console/cp437.h"
#include "console/dbf.h"
#include "game/question_schema.h"
#include "game/round.h"
#include "tools/lib_check.h"
#include "tools/lib_io.h"
#include "tools/lib_records.h"

namespace zt::tools {
namespace {

// Opens the image as a question table: the game's fields must be there.
dbf::Table question_table(const HeldFile& f) {
  Result<dbf::Table> t = open_image(f.image(), f.path(), question_requirements());
  if (!t) throw Failure{kExitData, t.error() + " (not a question file of this game)"};
  return std::move(*t);
}

std::string trim_both(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(trim_right(s.substr(first)));
}

// A category's name as the round titles it, or nothing outside 1-6.
std::string category_name(int n) {
  const std::string title = category_title(n);  // Category: "name"
  const std::size_t open = title.find('"');
  if (n < 1 || n > 6 || open == std::string::npos) return {};
  return title.substr(open + 1, title.size() - open - 2);
}

}  // namespace

std::string csv_field(std::string_view utf8) {
  const bool quote = utf8.find_first_of(",\"") != std::string_view::npos ||
                     (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
  if (!quote) return std::string(utf8);
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string_view csv_header() {
  return "question,answer_a,answer_b,answer_c,answer_d,correct,category,viewed\n";
}

int export_csv(const std::string& file, const std::string& out_path, bool replace, std::ostream& out) {
  const HeldFile f = HeldFile::open(file, HeldFile::Mode::Read);
  dbf::Table t = question_table(f);
  std::string csv(csv_header());
  const Status st = for_each_record(t, f.image(), [&](const QuestionRecord& r) {
    csv += csv_field(cp437_to_utf8(*r.question));
    for (const auto& a : r.answers) csv += "," + csv_field(cp437_to_utf8(*a));
    csv += "," + csv_field(cp437_to_utf8(trim_both(*r.correct)));
    csv += "," + csv_field(cp437_to_utf8(trim_both(*r.category)));
    csv += "," + csv_field(cp437_to_utf8(trim_both(*r.viewed)));
    csv += '\n';
  });
  if (!st) throw Failure{kExitIo, name_in(st.error(), t, file)};

  if (out_path.empty() || out_path == "-") {
    out << csv;
    out.flush();
    if (!out) throw Failure{kExitIo, "writing to standard output failed"};
    return kExitOk;
  }
  refuse_same_file(file, out_path);
  NewFile target(out_path, replace);
  write_new_file(target.temp_path(), csv);
  target.commit();
  return kExitOk;
}

int check_file(const std::string& file, std::ostream& out) {
  const HeldFile f = HeldFile::open(file, HeldFile::Mode::Read);
  const CheckReport report = check_image(f.image(), file);
  for (const Finding& finding : report.findings) out << finding_line(file, finding) << '\n';
  const std::size_t n = report.findings.size();
  if (n == 0) {
    out << file << ": " << report.records << " question" << (report.records == 1 ? "" : "s")
        << ", no problems found\n";
  } else {
    out << file << ": " << n << " problem" << (n == 1 ? "" : "s") << " found\n";
  }
  return n == 0 ? kExitOk : kExitProblems;
}

int stats_file(const std::string& file, std::ostream& out) {
  const HeldFile f = HeldFile::open(file, HeldFile::Mode::Read);
  dbf::Table t = question_table(f);
  // Rows 1 to 6 for the categories, 0 for every other value.
  std::array<std::array<std::uint32_t, 2>, 7> counts{};
  std::uint32_t total_asked = 0;
  const Status st = for_each_record(t, f.image(), [&](const QuestionRecord& r) {
    const std::optional<double> n = category_number(*r.category);
    std::size_t row = 0;
    if (n && *n >= 1 && *n <= 6 && *n == std::floor(*n)) row = static_cast<std::size_t>(*n);
    const bool asked = is_asked(r.viewed);
    ++counts[row][asked ? 1 : 0];
    total_asked += asked ? 1 : 0;
  });
  if (!st) throw Failure{kExitIo, name_in(st.error(), t, file)};

  const std::uint32_t total = t.count();
  out << file << ": " << total << " question" << (total == 1 ? "" : "s") << ", "
      << (f.locked() ? "locked (between games)" : "not locked") << "\n\n";
  auto row = [&](const std::string& label, std::uint32_t all, std::uint32_t asked) {
    out << std::left << std::setw(24) << label << std::right << std::setw(10) << all
        << std::setw(8) << asked << std::setw(11) << (all - asked) << '\n';
  };
  out << std::left << std::setw(24) << "Category" << std::right << std::setw(10) << "Questions"
      << std::setw(8) << "Asked" << std::setw(11) << "Not asked" << '\n';
  for (int c = 1; c <= 6; ++c) {
    row(std::to_string(c) + " " + category_name(c), counts[c][0] + counts[c][1], counts[c][1]);
  }
  if (counts[0][0] + counts[0][1] > 0) {
    row("other (not 1 to 6)", counts[0][0] + counts[0][1], counts[0][1]);
  }
  row("Total", total, total_asked);
  return kExitOk;
}

int reset_file(const std::string& file, std::ostream& out) {
  HeldFile f = HeldFile::open(file, HeldFile::Mode::Write);
  dbf::Table t = question_table(f);
  const dbf::Field& viewed = t.fields()[*t.field_index("VIEWED")];
  std::uint32_t cleared = 0;
  std::vector<std::uint64_t> offsets;
  const Status st = for_each_record(t, f.image(), [&](const QuestionRecord& r) {
    if (*r.viewed == "N") return;
    if (is_asked(r.viewed)) ++cleared;
    offsets.push_back(t.header_length() + static_cast<std::uint64_t>(r.recno - 1) * t.record_length() +
                      viewed.offset);
  });
  if (!st) throw Failure{kExitIo, name_in(st.error(), t, file)};
  (void)t.close();
  // Each mark is one byte; a failure part way leaves a valid file with some marks cleared.
  for (const std::uint64_t at : offsets) f.write_at(at, "N");
  if (!offsets.empty()) {
    f.write_at(1, header_date_today());
    f.sync();
  }
  out << file << ": " << cleared << " question" << (cleared == 1 ? "" : "s")
      << " marked not asked again";
  if (f.locked()) out << " (the file stays locked)";
  out << '\n';
  return kExitOk;
}

int lock_file(const std::string& file, bool lock, std::ostream& out) {
  HeldFile f = HeldFile::open(file, HeldFile::Mode::Write);
  const std::optional<std::uint8_t> first = f.first_byte();
  if (!first || (*first != dbf::kVersion && *first != dbf::kLockedVersion)) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", first.value_or(0));
    throw Failure{kExitData, file + ": not a question file of this game (" +
                                 (first ? "its first byte is " + std::string(buf) + ", neither 0x03 nor 0xFD"
                                        : std::string("the file is empty")) +
                                 "); it is left as it was"};
  }
  {
    Result<dbf::Table> t = open_image(f.image(), file, question_requirements());
    if (!t) throw Failure{kExitData, t.error() + " (not a question file of this game; it is left as it was)"};
  }
  const std::uint8_t want = lock ? dbf::kLockedVersion : dbf::kVersion;
  if (*first == want) {
    out << file << ": " << (lock ? "already locked" : "already unlocked") << '\n';
    return kExitOk;
  }
  f.write_at(0, std::string(1, static_cast<char>(want)));
  f.sync();
  out << file << ": " << (lock ? "locked" : "unlocked") << '\n';
  return kExitOk;
}

}  // namespace zt::tools
