// SPDX-License-Identifier: MIT
// Questions gathered from several inputs: merge and append.
#include "tools/lib_merge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "questions/dbf.h"
#include "questions/question_file.h"
#include "questions/question_record.h"
#include "questions/question_schema.h"
#include "text/cp437.h"
#include "text/trim.h"
#include "tools/lib_check.h"
#include "tools/lib_import.h"
#include "tools/lib_io.h"
#include "tools/lib_text.h"
#include "tools/repeat_spill.h"

namespace zt::tools {
namespace {

// A name that the schema lacks gives 0, and against that width record_question finds every
// nonblank text too long.
int schema_width(std::string_view name) {
  for (const dbf::FieldSpec& f : question_schema()) {
    if (f.name == name) return f.width;
  }
  return 0;
}

// A stored text as a message quotes it.
std::string quoted(std::string_view cp437) {
  // The conversion comes first, so that the excerpt is cut from UTF-8 text and not from the stored
  // code page 437 bytes.
  return in_quotes(safe_excerpt(cp437_to_utf8(cp437)));
}

// The question of a record of a question file, or the reasons why a new question file of the
// game's fields cannot hold it.
std::optional<StoredQuestion> record_question(const QuestionRecord& r,
                                              std::vector<std::string>& faults) {
  // The fields of the record are dereferenced unchecked below, so the table must have been opened
  // with question_requirements(). `faults` must come in empty: a fault left from an earlier record
  // would refuse a good one.
  StoredQuestion q;
  static constexpr std::string_view kNames[5] = {"QUESTION", "ANSWER_A", "ANSWER_B", "ANSWER_C",
                                                 "ANSWER_D"};
  const std::optional<std::string>* texts[5] = {&r.question, &r.answers[0], &r.answers[1],
                                                &r.answers[2], &r.answers[3]};
  std::string* into[5] = {&q.question, &q.answers[0], &q.answers[1], &q.answers[2], &q.answers[3]};
  // The three arrays run in parallel: name, source and destination at k belong to the same field.
  // The loop goes on after a fault, so that one pass over a record names everything wrong with it.
  for (std::size_t k = 0; k < 5; ++k) {
    const std::string& t = **texts[k];
    const auto width = static_cast<std::size_t>(schema_width(kNames[k]));
    // Trimming serves the test alone. A text that passes is stored as it stands, its blanks
    // included, and these count towards its width.
    if (trim_blanks(t).empty()) {
      faults.push_back(std::string(kNames[k]) + " is empty");
    } else if (t.size() > width) {
      faults.push_back(std::string(kNames[k]) + " has " + std::to_string(t.size()) +
                       " characters, more than the " + std::to_string(width) +
                       " a new question file holds");
    } else {
      *into[k] = t;
    }
  }
  const std::string_view letter = trim_blanks(*r.correct);
  // Either case is accepted and kept as it is: " b " gives 'b', while "AB" and an empty field are
  // faults.
  if (letter.size() == 1 &&
      ((letter[0] >= 'A' && letter[0] <= 'D') || (letter[0] >= 'a' && letter[0] <= 'd'))) {
    q.correct = letter[0];
  } else {
    faults.push_back("the right-answer letter " + quoted(*r.correct) + " is not A, B, C or D");
  }
  if (const std::optional<int> category = named_category(*r.category)) {
    q.category = *category;
  } else {
    faults.push_back("the category " + quoted(*r.category) + " is not one of 1 to 6");
  }
  const std::string& mark = *r.viewed;
  if (is_known_mark(mark)) {
    q.viewed = mark[0];
  } else {
    faults.push_back("the asked mark " + quoted(mark) + " is not Y, N or a blank");
  }
  if (!faults.empty()) return std::nullopt;
  return q;
}

}  // namespace

bool looks_like_question_file(std::string_view head) {
  // The byte order marks of UTF-16 must be looked for before the search for a zero byte: plain
  // letters in UTF-16 have a zero byte each, and such a text would pass for a table.
  if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF") return false;
  // An empty input counts as a table, and head[0] below relies on this return.
  if (head.empty()) return true;
  const auto first = static_cast<std::uint8_t>(head[0]);
  if (first == dbf::kVersion || first == dbf::kVersionWithMemo || first == QuestionFile::kLockValue)
    return true;
  // A table with an unexpected first byte is still told from a text by a zero byte. The search
  // covers just the part of the file that the caller passes in.
  return head.find('\0') != std::string_view::npos;
}

namespace {

// The widths of the text fields of a question table, in the order of StoredQuestion's texts.
std::array<std::size_t, 5> text_widths(const dbf::Table& t) {
  // This order must match that of the texts in AppendWriter::add, which compares them with these
  // widths by index. Each field must exist, as its index is dereferenced unchecked;
  // question_requirements() sees to that when the table is opened.
  static constexpr std::string_view kNames[5] = {"QUESTION", "ANSWER_A", "ANSWER_B", "ANSWER_C",
                                                 "ANSWER_D"};
  std::array<std::size_t, 5> widths{};
  for (std::size_t k = 0; k < 5; ++k)
    widths[k] = static_cast<std::size_t>(t.fields()[*t.field_index(kNames[k])].width);
  return widths;
}

// Refuses a file with bytes after its records beyond the end-of-file marker: they would not be
// copied, and they may be records that its header does not count.
void refuse_trailing_bytes(const HeldFile& f, const dbf::Table& t) {
  // The count is widened before the multiplication, so that the product is worked out in 64 bits.
  // A header of 500 bytes and 10 records of 300 give 3500.
  const std::uint64_t used =
      t.header_length() + static_cast<std::uint64_t>(t.count()) * t.record_length();
  if (f.size() <= used) return;
  // With 3500 bytes used, a file of 3500 bytes passes, and so does one of 3501 whose last byte is
  // 0x1A; one of 3502 is refused as having 2 bytes too many, whatever they are.
  if (f.size() == used + 1 && f.read_at(used, 1) == "\x1A") return;
  throw Failure{kExitData, f.path() + ": the file has " + std::to_string(f.size() - used) +
                               " bytes after its last record (check tells more); nothing was "
                               "appended"};
}

// Copies the header and the records of the held file into the new file, the lock value (if the
// file holds it) as the table version.
void copy_records(const HeldFile& f, const dbf::Table& t, NewFile& out) {
  // The copy ends with the last record. An end-of-file marker in the held file is left out of it.
  const std::uint64_t used =
      t.header_length() + static_cast<std::uint64_t>(t.count()) * t.record_length();
  constexpr std::size_t kChunk = 1 << 20;
  // Reading in pieces of 1 MiB keeps memory use flat: 2.5 MiB take two full pieces and one of half
  // a MiB, which the min() cuts to what remains.
  for (std::uint64_t at = 0; at < used; at += kChunk) {
    std::string bytes =
        f.read_at(at, static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, used - at)));
    // Byte 0 lies in the first piece alone. AppendWriter opens the copy as an ordinary table and
    // puts the lock value back in finish(), when the new file is to be locked.
    if (at == 0 && f.locked()) bytes[0] = static_cast<char>(dbf::kVersion);
    out.append(bytes);
  }
}

// A text that does not fit its field, named in the message.
constexpr std::string_view kFitLabels[5] = {"the question", "answer A", "answer B", "answer C",
                                            "answer D"};

// The fingerprints of the repeats: an origin packed in a note.
std::uint64_t packed(const Origin& o) {
  // The input goes in the upper 32 bits and the number in the lower: input 2, number 7 gives
  // 8589934599. The widening must come before the shift, which would otherwise push the input out
  // of a 32-bit value.
  return (static_cast<std::uint64_t>(o.input) << 32) | o.number;
}
// Undoes packed(): the second cast drops the upper half, which leaves the number.
Origin unpacked(std::uint64_t note) {
  return Origin{static_cast<std::uint32_t>(note >> 32), static_cast<std::uint32_t>(note)};
}

// Where the warnings of the repeats of a merge go among the others: after all of them.
constexpr std::uint64_t kRepeatKeys = std::uint64_t{1} << 62;

// Reads the inputs of a merge into a writer, keeping the fingerprints of the questions.
class Merger {
 public:
  // `out` may be null, and then questions are checked and counted without being written. The
  // options are held by reference and must outlive the merger.
  Merger(const MergeOptions& options, QuestionFileWriter* out, const std::string& spill_dir)
      : options_(options), out_(out), repeats_(spill_dir) {}

  // Names and units gain one entry per input, at the same index, and that index is what an Origin
  // stores. Each input is held just for its own turn of the loop.
  void read(const std::vector<std::string>& inputs) {
    for (const std::string& path : inputs) {
      const HeldFile f = HeldFile::open(path, HeldFile::Mode::Snapshot);
      in_.names.push_back(input_name(path));
      if (f.copied()) {
        warning(input_name(path) + ": a game is playing on it (another program holds it): its " +
                "questions and marks are read as they stand now");
      }
      const std::string head = f.read_at(0, 4096);
      // This is the signature of a ZIP archive, the container of workbooks. It is tested before
      // looks_like_question_file(), which would take an archive with a zero byte near its start
      // for a table.
      if (head.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
        in_.units.emplace_back("row");
        read_workbook(f);
        continue;
      }
      const bool table = looks_like_question_file(head);
      in_.units.emplace_back(table ? "record" : "line");
      if (table) {
        read_question_file(f);
      } else {
        read_csv(f);
      }
    }
  }

  Merged finish() {
    // After an error the ordinals need no longer match the records written, since take() stops
    // writing but goes on counting. So the repeats are left alone, and the counts still include
    // them.
    if (!merged_.errors.empty()) return std::move(merged_);
    std::vector<bool> dropped;
    // An ordinal is the question's place among all those taken, from 0. If the fourth of five
    // questions repeats the second, dropped[3] is set, record 4 goes and `written` falls from 5 to
    // 4.
    repeats_.finish([&](const RepeatSpill::Entry& repeat, const RepeatSpill::Entry& first) {
      if (dropped.empty()) dropped.resize(merged_.written);
      dropped[repeat.ordinal] = true;
      ++merged_.repeated;
      const std::uint64_t key = kRepeatKeys + repeat.ordinal;
      // Asking first saves building a message that would not be listed; it is still counted.
      if (!merged_.warnings.would_list(key)) {
        merged_.warnings.count_unlisted();
        return;
      }
      merged_.warnings.add(key, in_.where(unpacked(repeat.note)) + ": the same question as " +
                                    in_.where(unpacked(first.note)) + "; left out");
    });
    if (merged_.repeated > 0 && out_ != nullptr) {
      // The writer may still hold questions back, and keep_records() must see them all in the
      // table. Records are numbered from 1, hence the recno - 1.
      out_->flush();
      dbf::Table& t = out_->table();
      if (Status s = t.keep_records([&](std::uint32_t recno) { return !dropped[recno - 1]; }); !s)
        throw Failure{kExitIo, out_->named(s.error())};
    }
    merged_.written -= merged_.repeated;
    return std::move(merged_);
  }

 private:
  // Takes one question read from input `input`, number `number` there.
  void take(StoredQuestion& q, std::uint32_t number) {
    if (options_.clear_marks) q.viewed = 'N';
    const Origin o{static_cast<std::uint32_t>(in_.names.size() - 1), number};
    repeat_key(q.question, key_);
    // The ordinal is the count before this question is added to it, which is also the index of its
    // record in the output. finish() depends on the two staying in step.
    repeats_.add(key_, static_cast<std::uint32_t>(merged_.written), packed(o), 0);
    // Once there is an error the output is not wanted, but reading goes on so that later faults
    // are reported too.
    if (out_ != nullptr && merged_.errors.empty()) out_->add(view_of(q));
    ++merged_.written;
  }

  // The keys count up from 1 over all inputs, which keeps these warnings in the order they were
  // found and below kRepeatKeys.
  void warning(std::string text) { merged_.warnings.add(++warnings_, std::move(text)); }

  void read_question_file(const HeldFile& f) {
    const std::string& name = in_.names.back();
    Result<dbf::Table> t = f.table(question_requirements());
    if (!t) throw Failure{kExitData, t.error() + " (not a question file of this game)"};
    std::vector<std::string> faults;
    const Status st = for_each_record(*t, [&](const QuestionRecord& r) {
      faults.clear();
      const std::string at = name + ", record " + std::to_string(r.recno) + ": ";
      std::optional<StoredQuestion> q = record_question(r, faults);
      for (const std::string& fault : faults)
        add_listed(merged_.errors, merged_.errors_unlisted, at + fault);
      // A faulty record has its errors listed above and is not counted or fingerprinted.
      if (!q) return;
      if (r.deletion_flag == '*')
        warning(at + "marked deleted, which the game ignores; it is merged as any other");
      take(*q, r.recno);
    });
    if (!st) throw Failure{kExitIo, st.error()};
  }

  void read_workbook(const HeldFile& f) {
    if (!options_.workbook) {
      add_listed(merged_.errors, merged_.errors_unlisted,
                 in_.names.back() + ": a workbook, which merge does not read here");
      return;
    }
    WorkbookRead read;
    read.name = in_.names.back();
    options_.workbook(f, read);
    for (std::string& e : read.errors) add_listed(merged_.errors, merged_.errors_unlisted, e);
    merged_.errors_unlisted += read.errors_unlisted;
    for (std::string& w : read.warnings) warning(std::move(w));
    for (std::size_t i = 0; i < read.warnings_unlisted; ++i) merged_.warnings.count_unlisted();
    merged_.folded += read.folded;
    // The reader may have changed the name. Origins store an index, so messages made later in
    // finish() use the new one.
    in_.names.back() = read.name;
    for (std::size_t i = 0; i < read.questions.size(); ++i) {
      StoredQuestion q = stored(read.questions[i]);
      // rows[i] is the row that questions[i] came from, so the two lists must be equally long.
      take(q, read.rows[i]);
    }
  }

  // The questions of a CSV go through here, each with its line.
  class CsvTaker final : public QuestionSink {
   public:
    explicit CsvTaker(Merger& m) : m_(m) {}
    void add(const StoredQuestion& q, std::int64_t line) override {
      // take() may clear the asked mark, so it is given a copy; keeping that copy as a member lets
      // its strings reuse their memory.
      q_ = q;
      m_.take(q_, static_cast<std::uint32_t>(line));
    }
    void restart() override {}

   private:
    Merger& m_;
    StoredQuestion q_;
  };

  void read_csv(const HeldFile& f) {
    CsvOptions o = options_.csv;
    o.report_repeats = false;  // the merge reports every repeat, within an input or across them
    HeldSource bytes(f);
    CsvTaker taker(*this);
    StreamedCsv read = stream_question_csv(bytes, in_.names.back(), o, taker, nullptr);
    QuestionReport& r = read.report;
    for (std::string& e : r.errors) add_listed(merged_.errors, merged_.errors_unlisted, e);
    merged_.errors_unlisted += r.errors_unlisted;
    for (std::string& w : r.warnings.texts()) warning(std::move(w));
    for (std::size_t i = 0; i < r.warnings.unlisted(); ++i) merged_.warnings.count_unlisted();
    merged_.folded += r.folded;
  }

  const MergeOptions& options_;
  QuestionFileWriter* out_;
  RepeatSpill repeats_;
  Inputs in_;
  Merged merged_;
  std::uint64_t warnings_ = 0;
  std::string key_;
};

}  // namespace

Merged merge_into(const std::vector<std::string>& inputs, const MergeOptions& options,
                  QuestionFileWriter* out) {
  // With an output, the fingerprints spill into the private folder of its temporary file.
  Merger m(options, out, out != nullptr ? folder_of(out->temp_path()) : std::string());
  m.read(inputs);
  return m.finish();
}

// The order of the members matters, as they are destroyed from the last to the first: the
// fingerprints go before the folder they spill into, the window before the table it writes, and
// the lock on the target after the copy.
struct AppendWriter::State {
  State(std::string t, Inputs in, HeldFile h)
      : target(std::move(t)), input(std::move(in)), held(std::move(h)) {}

  std::string target;
  Inputs input;
  HeldFile held;
  std::optional<dbf::Table> old;  // the target, read
  std::unique_ptr<NewFile> made;
  std::optional<dbf::Table> table;  // the copy, written
  std::unique_ptr<RecordWindow> window;
  std::array<std::size_t, 5> widths{};
  Appended out;
  std::vector<std::string> fit_errors;
  std::size_t fit_unlisted = 0;
  std::unique_ptr<RepeatSpill> repeats;
  std::string key;

  // Errors of the table engine name the temporary copy, which means nothing to the user. The
  // search starts again from the front after each replacement, so it ends only if the target's
  // name does not contain the temporary path.
  std::string named(std::string text) const {
    const std::string& temp = made->temp_path();
    for (std::size_t at = text.find(temp); at != std::string::npos; at = text.find(temp))
      text.replace(at, temp.size(), target);
    return text;
  }

  // The fingerprints of the file's own questions, numbered by their records from 0.
  void note_own_questions() {
    // A new spill replaces the old one, which is how restart() forgets the questions it drops.
    repeats = std::make_unique<RepeatSpill>(folder_of(made->temp_path()));
    const Status st = for_each_record(*old, [&](const QuestionRecord& r) {
      if (!r.question) return;
      repeat_key(*r.question, key);
      // The note is the plain record number here, while add() packs an Origin; finish() must read
      // the two kinds differently.
      repeats->add(key, r.recno - 1, r.recno, 0);
    });
    if (!st) throw Failure{kExitIo, st.error()};
  }
};

// The target is locked before anything is looked at, and stays so until this object goes. Checks
// come before the copy is made, so a refused file costs no copying.
AppendWriter::AppendWriter(const std::string& target, bool lock, Inputs input)
    : s_(std::make_unique<State>(target, std::move(input),
                                 HeldFile::open(target, HeldFile::Mode::Write))) {
  State& s = *s_;
  Result<dbf::Table> t = s.held.table(question_requirements());
  if (!t) {
    throw Failure{kExitData,
                  t.error() + " (not a question file of this game; nothing was appended)"};
  }
  s.old.emplace(std::move(*t));
  s.out.before = s.old->count();
  // A table with a memo file is never locked by the game, nor here.
  s.out.locked = s.held.locked() || (lock && s.held.first_byte() == dbf::kVersion);
  refuse_trailing_bytes(s.held, *s.old);
  // The limits are those of the target's own fields, which may differ from the schema's widths.
  s.widths = text_widths(*s.old);
  s.made = std::make_unique<NewFile>(
      target, NewFileOptions{.replace = true, .target_held = true, .make_folders = false});
  copy_records(s.held, *s.old, *s.made);
  s.note_own_questions();
  (void)s.old->close();
  Result<dbf::Table> copy = dbf::Table::open(s.made->temp_path(), question_requirements());
  if (!copy) throw Failure{kExitIo, s.named(copy.error())};
  s.table.emplace(std::move(*copy));
  // The callback keeps `this`, so the writer must stay at its address while the window lives.
  s.window = std::make_unique<RecordWindow>(
      *s.table, [this](const std::string& text) { return s_->named(text); });
}

AppendWriter::~AppendWriter() {
  // Not finished: the copy goes, unflushed.
  if (s_ && s_->table && s_->table->is_open()) s_->table->discard();
}

// A question that does not fit is still counted and fingerprinted, so that later ordinals stay
// right. After the first misfit nothing more is written, but the rest are still measured.
void AppendWriter::add(const StoredQuestion& q, std::int64_t number) {
  State& s = *s_;
  const Origin o{0, static_cast<std::uint32_t>(number)};
  const std::string_view texts[5] = {q.question, q.answers[0], q.answers[1], q.answers[2],
                                     q.answers[3]};
  bool fits = true;
  for (std::size_t k = 0; k < 5; ++k) {
    if (texts[k].size() <= s.widths[k]) continue;
    fits = false;
    add_listed(s.fit_errors, s.fit_unlisted,
               s.input.where(o) + ": " + std::string(kFitLabels[k]) + " has " +
                   std::to_string(texts[k].size()) + " characters, more than the " +
                   std::to_string(s.widths[k]) + " its field in " + s.target + " holds");
  }
  repeat_key(q.question, s.key);
  // With 100 records before, the third new question gets ordinal 102 and would become record 103.
  s.repeats->add(s.key, static_cast<std::uint32_t>(s.out.before + s.out.added), packed(o), 0);
  if (fits && s.fit_errors.empty()) s.window->add(view_of(q));
  ++s.out.added;
}

void AppendWriter::restart() {
  State& s = *s_;
  // Questions waiting in the window are dropped before the table is cut back; otherwise a later
  // flush would write them after all.
  s.window->forget();
  if (Status st = s.table->drop_records_after(s.out.before); !st)
    throw Failure{kExitIo, s.named(st.error())};
  s.out.added = 0;
  s.fit_errors.clear();
  s.fit_unlisted = 0;
  // The fingerprints of the questions dropped go with them: the file's own are taken again.
  Result<dbf::Table> t = s.held.table(question_requirements());
  if (!t) throw Failure{kExitIo, t.error()};
  // The target is untouched until commit(), so reading it again gives the same records and
  // `before` still holds.
  s.old.emplace(std::move(*t));
  s.note_own_questions();
  (void)s.old->close();
}

Appended AppendWriter::finish() {
  State& s = *s_;
  s.window->flush();
  // This return neither closes nor commits the copy; the destructor discards it and the target
  // stays as it was.
  if (!s.fit_errors.empty()) {
    Appended refused = s.out;
    refused.errors = s.fit_errors;
    if (s.fit_unlisted > 0) {
      refused.errors.push_back(s.target + ": and " + std::to_string(s.fit_unlisted) +
                               " more errors, not listed");
    }
    return refused;
  }
  ListedMessages warnings;
  const std::uint32_t before = s.out.before;
  // With 100 records before, a repeat at ordinal 104 of a first at 7 is named. One whose first is
  // at 101 is not, nor are repeats among the old records.
  s.repeats->finish([&](const RepeatSpill::Entry& repeat, const RepeatSpill::Entry& first) {
    // Only a new question that one of the file's own repeats is named.
    if (repeat.ordinal < before || first.ordinal >= before) return;
    const std::uint64_t key = repeat.ordinal;
    if (!warnings.would_list(key)) {
      warnings.count_unlisted();
      return;
    }
    warnings.add(key, s.input.where(unpacked(repeat.note)) + ": the same question as record " +
                          std::to_string(first.note) + " of " + s.target +
                          "; appended all the same");
  });
  s.out.warnings = warnings.texts();
  s.out.warnings_unlisted = warnings.unlisted();
  // The order is fixed: closing completes the table, the lock byte then goes into the closed file,
  // and commit() moves it into place. The target's name thus shows either the old file or the
  // finished one, already locked if it should be.
  if (Status st = s.table->close(); !st) throw Failure{kExitIo, s.named(st.error())};
  if (s.out.locked) write_lock_byte(s.made->temp_path());
  s.made->commit();
  return s.out;
}

}  // namespace zt::tools
