// SPDX-License-Identifier: MIT
// The rules from rows to questions.
#include "tools/question_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "game/layout.h"
#include "questions/question_schema.h"
#include "text/cp437.h"
#include "text/plain_forms.h"
#include "tools/lib_check.h"
#include "tools/lib_text.h"

namespace zt::tools {
namespace {

// The position of a name is the numeric value of its Role: role_name() indexes this table by role,
// and role_named() casts a position back to a role. A role added or moved in the enumeration must
// move here in the same way.
constexpr std::array<std::string_view, 13> kRoleNames = {
    "question", "answer_a", "answer_b", "answer_c", "answer_d", "correct", "right",
    "wrong_1",  "wrong_2",  "wrong_3",  "category", "viewed",   "ignore"};

constexpr std::size_t index_of(Role r) {
  return static_cast<std::size_t>(r);
}

// Counts on Answer1 to Answer4 having consecutive values in Role. `i` runs from 0, so 2 gives
// Answer3; the range is not checked, and a 4 would name whatever role comes next.
Role answer_role(std::size_t i) {
  return static_cast<Role>(index_of(Role::Answer1) + i);
}

// The same arithmetic for the wrong answers, with `i` from 0 to 2.
Role wrong_role(std::size_t i) {
  return static_cast<Role>(index_of(Role::Wrong1) + i);
}

// A header name in the form it is compared in: letters in lower case, "_", "-", ".", ":" and
// runs of blanks as one blank, none at either end.
std::string label_key(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == '_' || c == '-' || c == '.' || c == ':' || c == ' ' || c == '\t') {
      // A separator is only remembered here and written before the next kept character. Those at
      // the front are forgotten because `out` is still empty, and those at the end are never
      // written: " Answer__A:" becomes "answer a".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    // Only ASCII letters are lowered; bytes of other characters pass unchanged, so names with such
    // letters match only when their case is alike.
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// Returns a view into the same text, so that text must outlive the result. Only blanks and tabs
// go; a line break stays.
std::string_view trim(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// A header name without the type and width that a spreadsheet program shows after the name of
// a dBASE field ("QUESTION,C,128", "CATEGORY,N,2,0"), which saving the sheet as dBASE needs.
std::string_view without_field_type(std::string_view label) {
  const std::size_t comma = label.find(',');
  // At least two characters must follow the comma, since rest[0] and rest[1] are read below
  // without another check.
  if (comma == std::string_view::npos || comma + 2 >= label.size()) return label;
  const std::string_view rest = label.substr(comma + 1);
  if (std::string_view("CNLDFcnldf").find(rest[0]) == std::string_view::npos || rest[1] != ',')
    return label;
  const std::string_view width = rest.substr(2);
  // The width may be one number or two with a comma. For "QUESTION,C,128" `rest` is "C,128" and
  // `width` is "128", so "QUESTION" is returned. The test for an empty width is needed because
  // all_of() is true of an empty range.
  const bool numbers = !width.empty() && std::all_of(width.begin(), width.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == ',';
  });
  return numbers ? label.substr(0, comma) : label;
}

// The role a header name gives its column, as quiz spreadsheets name their columns.
std::optional<Role> role_of_label(std::string_view label) {
  // The type suffix has to go before label_key(), which keeps commas: "Category,N,2,0" would
  // otherwise match no name below. Matches are of the whole name, never of a part of it.
  const std::string k = label_key(without_field_type(trim(label)));
  if (k == "question" || k == "question text" || k == "questions") return Role::Question;
  static const std::array<std::string_view, 4> kLetter = {"a", "b", "c", "d"};
  static const std::array<std::string_view, 4> kNumber = {"1", "2", "3", "4"};
  for (std::size_t i = 0; i < 4; ++i) {
    // Each stem stands here with and without a blank, because label_key() keeps that difference:
    // "Answer_A" gives "answer a", but "AnswerA" gives "answera".
    for (std::string_view stem : {"answer ", "answer", "option ", "option", "choice ", "choice"}) {
      if (k == std::string(stem) + std::string(kLetter[i]) ||
          k == std::string(stem) + std::string(kNumber[i]))
        return answer_role(i);
    }
  }
  // This function never returns Role::Right. Whether "correct" holds a letter or the text of the
  // right answer depends on the other columns, so take_header() and take_manual() turn Correct
  // into Right when there are wrong answers.
  if (k == "correct" || k == "correct answer" || k == "right answer" || k == "answer" ||
      k == "correct option" || k == "solution")
    return Role::Correct;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::string_view stem :
         {"wrong ", "wrong", "wrong answer ", "incorrect ", "incorrect", "incorrect answer "}) {
      if (k == std::string(stem) + std::string(kNumber[i])) return wrong_role(i);
    }
  }
  if (k == "category" || k == "category number" || k == "category name") return Role::Category;
  if (k == "viewed" || k == "asked") return Role::Viewed;
  return std::nullopt;
}

std::string lower(std::string_view t) {
  std::string out(t);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string code_point(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string show(std::string_view text) {
  return in_quotes(safe_excerpt(text));
}

// Answers of every kind, right and wrong ones too, are measured by ANSWER_A, as they all end up in
// the four answer fields. A field absent from the schema gives 0, with which text_value() refuses
// any text that is not empty.
int schema_width(Role role) {
  const std::string_view field = role == Role::Question ? "QUESTION" : "ANSWER_A";
  for (const dbf::FieldSpec& f : question_schema()) {
    if (f.name == field) return f.width;
  }
  return 0;
}

// The column a --columns name stands for when it is no header name: a letter (A, AB) or a
// number from 1.
std::optional<std::size_t> column_named(std::string_view name) {
  // Seven digits at most keep the sum below far from overflowing; letters are held to three
  // further down.
  if (name.empty() || name.size() > 7) return std::nullopt;
  std::size_t n = 0;
  if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    for (char c : name) n = n * 10 + static_cast<std::size_t>(c - '0');
    return n == 0 ? std::nullopt : std::optional<std::size_t>(n - 1);
  }
  for (char c : name) {
    const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (u < 'A' || u > 'Z' || name.size() > 3) return std::nullopt;
    // Letters count as digits from 1 to 26 in base 26: "A" is 1 and "AB" is 1 * 26 + 2 = 28. The
    // return below takes one off, giving the indexes 0 and 27.
    n = n * 26 + static_cast<std::size_t>(u - 'A' + 1);
  }
  return n - 1;
}

bool digits(std::string_view t, std::size_t from, std::size_t to) {
  // An empty range counts as no digits, so callers need not test for a missing number, and a range
  // past the end of the text is refused before the iterators are formed.
  if (from >= to || to > t.size()) return false;
  return std::all_of(t.begin() + static_cast<std::ptrdiff_t>(from),
                     t.begin() + static_cast<std::ptrdiff_t>(to),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `t` has the form of a date or a time that a spreadsheet shows: 03/04/27, 2027-03-04,
// 4.3.2027, 4-Mar, Mar-27, 04-Mar-2027, 12:30:00, with a time after a date too. A fraction
// ("3/4") or a plain number is no date.
bool looks_like_date(std::string_view t) {
  t = trim(t);
  if (t.size() < 4 || t.size() > 24) return false;
  // A time after the date: " 00:00", " 12:30:00 PM".
  const std::size_t blank = t.find(' ');
  if (blank != std::string_view::npos) {
    const std::string_view rest = t.substr(blank + 1);
    // The rest after the blank may be a full time, which the recursion accepts, or anything with
    // digits before its first colon. In "03/04/27 00:00" the recursion refuses "00:00" for having
    // two parts, but "00" is digits, so the time is cut off and "03/04/27" alone is judged.
    if (!looks_like_date(rest) && !(rest.size() >= 4 && rest.find(':') != std::string_view::npos &&
                                    digits(rest, 0, rest.find(':'))))
      return false;
    t = t.substr(0, blank);
  }
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  // Split at the separators; all the same one of / . - :.
  char sep = 0;
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= t.size(); ++i) {
    // The loop goes one step past the last character so that the last part is closed like the
    // others. "03/04/27" gives the parts "03", "04" and "27".
    if (i == t.size() || t[i] == '/' || t[i] == '.' || t[i] == '-' || t[i] == ':') {
      if (i < t.size()) {
        if (sep != 0 && sep != t[i]) return false;
        sep = t[i];
      }
      parts.push_back(t.substr(from, i - from));
      from = i + 1;
    }
  }
  if (sep == 0 || parts.size() < 2 || parts.size() > 3) return false;
  std::size_t months = 0;
  for (std::string_view p : parts) {
    if (p.empty()) return false;
    if (digits(p, 0, p.size())) {
      if (p.size() > 4) return false;
      continue;
    }
    const std::string l = lower(p);
    bool month = false;
    // Only the beginning is compared, so full month names pass as well as short ones; the limit of
    // nine characters below is the length of "September".
    for (std::string_view m : kMonths) month = month || l.rfind(m, 0) == 0;
    if (!month || p.size() > 9) return false;
    ++months;
  }
  if (sep == ':') return parts.size() == 3 && months == 0;  // 12:30:00
  if (months == 1) return true;                             // 4-Mar, Mar-27, 04-Mar-2027
  if (months > 1 || parts.size() != 3) return false;        // 3/4 is a fraction
  return sep != '.' || parts[2].size() >= 2;                // 1.2.3 is a version, 4.3.27 a date
}

}  // namespace

bool known_label(std::string_view label) {
  return role_of_label(label).has_value();
}

std::string_view role_name(Role r) {
  return kRoleNames[index_of(r)];
}

std::optional<Role> role_named(std::string_view name) {
  const std::string k = label_key(name);
  // A name made of separators alone, such as "-", has an empty key, so it means an unused column,
  // as does an empty role in "Notes=".
  if (k == "ignore" || k == "-" || k.empty() || k == "unused") return Role::Unused;
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    if (label_key(kRoleNames[i]) == k) return static_cast<Role>(i);
  }
  // Has to come before role_of_label(), which takes "right answer" for Correct. As a role given by
  // hand it means the text of the right answer, while a header of that name is settled by the
  // columns beside it.
  if (k == "right answer") return Role::Right;
  if (std::optional<Role> r = role_of_label(name)) {
    if (*r == Role::Correct && k != "correct") return *r;
    return r;
  }
  // A lone letter from a to d is short for the answer of that letter: "b" gives Answer2.
  if (k.size() == 1 && k[0] >= 'a' && k[0] <= 'd')
    return answer_role(static_cast<std::size_t>(k[0] - 'a'));
  return std::nullopt;
}

std::string_view layout_description(Layout l) {
  switch (l) {
    case Layout::Letters:
      return "question, answer_a to answer_d, correct";
    case Layout::Numbers:
      return "Question, Answer 1 to Answer 4, Correct answer";
    case Layout::RightWrong:
      return "Question, Correct, Wrong 1 to Wrong 3";
  }
  return "";
}

Result<std::vector<std::pair<std::string, Role>>> parse_columns(std::string_view spec) {
  std::vector<std::pair<std::string, Role>> out;
  std::size_t from = 0;
  // An empty `spec` passes through once, finds an empty item and ends in the error that no column
  // is mapped. Empty items between or after commas are skipped.
  while (from <= spec.size()) {
    std::size_t comma = spec.find(',', from);
    if (comma == std::string_view::npos) comma = spec.size();
    const std::string_view item = trim(spec.substr(from, comma - from));
    from = comma + 1;
    if (item.empty()) continue;
    // The last "=" divides the item, so a header may contain one: "a=b=correct" maps the header
    // "a=b". Commas are split off first, so a header with a comma has to be given by its column
    // letter or number.
    const std::size_t eq = item.rfind('=');
    if (eq == std::string_view::npos) {
      return Error{"--columns: \"" + safe_excerpt(item) +
                   "\" maps nothing: write HEADER=ROLE, such as \"Frage=question\""};
    }
    const std::string_view header = trim(item.substr(0, eq));
    const std::string_view role = trim(item.substr(eq + 1));
    const std::optional<Role> r = role_named(role);
    if (!r) {
      return Error{"--columns: \"" + safe_excerpt(role) +
                   "\" is no role (the roles: question, answer_a to answer_d, correct, right, "
                   "wrong_1 to wrong_3, category, viewed, ignore)"};
    }
    if (header.empty()) return Error{"--columns: a role without the header it is for"};
    out.emplace_back(std::string(header), *r);
  }
  if (out.empty()) return Error{"--columns: no column mapped"};
  return out;
}

QuestionRules::QuestionRules(std::string name, const RowOptions& options)
    : name_(std::move(name)), options_(options), seed_(options.seed) {
  // Seeded once for the whole input: the answer positions of a row depend on the seed and on how
  // many rows came before it.
  gen_.seed(seed_);
}

// Beyond the limit of the list an error is only counted, so whether there were errors follows from
// the list and the count together.
void QuestionRules::error(std::string e) {
  add_listed(messages_.errors, messages_.errors_unlisted, std::move(e));
}
void QuestionRules::note(std::string n) {
  add_listed(messages_.notes, messages_.notes_unlisted, std::move(n));
}

// Where field `k` stands, without the input's name that a message has said already.
std::string QuestionRules::short_place(const InputRow& row, std::size_t k) const {
  std::string at = row.place(k);
  if (at.rfind(name_ + ", ", 0) == 0) at.erase(0, name_.size() + 2);
  return at;
}

// Has to succeed before row() is called, which relies on the column map and on shuffle_ being set
// here. On false the reason is already among the errors.
bool QuestionRules::header(const InputRow& row) {
  header_fields_ = row.size();
  const bool taken = options_.columns.empty() ? take_header(row) : take_manual(row);
  if (!taken) return false;
  if (!check_roles(row)) return false;
  const bool right_wrong = column(Role::Right).has_value();
  // With right and wrong answers in columns of their own the right one is always read into A, so
  // shuffling is the default there; a choice in the options overrides it either way.
  shuffle_ = options_.shuffle.value_or(right_wrong);
  return true;
}

// The roles from the header's names; a name the rules do not know leaves its column unused.
bool QuestionRules::take_header(const InputRow& row) {
  bool ok = true;
  bool wrong_answers = false;
  bool numbered = false;
  // The roles are gathered in a first pass and assigned in a second, because a "Correct" column
  // may stand before the "Wrong 1" that changes its meaning to Right.
  std::vector<std::optional<Role>> roles(row.size());
  for (std::size_t k = 0; k < row.size(); ++k) {
    roles[k] = role_of_label(row.text(k));
    if (roles[k] && index_of(*roles[k]) >= index_of(Role::Wrong1) &&
        index_of(*roles[k]) <= index_of(Role::Wrong3))
      wrong_answers = true;
    const std::string k_label = label_key(row.text(k));
    if (roles[k] && index_of(*roles[k]) >= index_of(Role::Answer1) &&
        index_of(*roles[k]) <= index_of(Role::Answer4) && !k_label.empty() &&
        k_label.back() >= '1' && k_label.back() <= '4')
      numbered = true;
  }
  // Wrong answers decide the layout before numbered names do. "Option 2" counts as numbered and
  // "Option B" does not.
  layout_ = wrong_answers ? Layout::RightWrong : numbered ? Layout::Numbers : Layout::Letters;
  std::string unused;
  for (std::size_t k = 0; k < row.size(); ++k) {
    Role r = roles[k].value_or(Role::Unused);
    if (r == Role::Correct && wrong_answers) r = Role::Right;
    if (r == Role::Unused) {
      if (!trim(row.text(k)).empty()) {
        unused +=
            (unused.empty() ? "" : ", ") + show(row.text(k)) + " (" + short_place(row, k) + ")";
      }
      continue;
    }
    // The first column keeps the role; the loop goes on so that every repeated column is reported
    // in one run.
    if (column_of_[index_of(r)]) {
      error(row.place(k) + ": the column " + std::string(role_name(r)) + " appears twice (" +
            show(row.text(k)) + ")");
      ok = false;
      continue;
    }
    column_of_[index_of(r)] = k;
  }
  if (!unused.empty()) {
    note(name_ + ": the header row names columns that are not used: " + unused +
         " (--columns maps them by hand)");
  }
  return ok;
}

// The roles from --columns: each name is a header's name, or else a column letter or number.
bool QuestionRules::take_manual(const InputRow& row) {
  bool ok = true;
  bool wrong_answers = false;
  for (const auto& [name, role] : options_.columns) {
    std::optional<std::size_t> at;
    for (std::size_t k = 0; k < row.size() && !at; ++k) {
      // Headers are tried before column letters: in a sheet with a header "B" over its fourth
      // column, "B=question" means the fourth column, not the second. Both sides go through
      // label_key(), so case and separators do not matter.
      if (label_key(row.text(k)) == label_key(name)) at = k;
    }
    if (!at) at = column_named(name);
    if (!at || *at >= row.size()) {
      error(row.row_place() + ": --columns names \"" + safe_excerpt(name) +
            "\", which the header row has not (a header's name, a column letter or a number)");
      ok = false;
      continue;
    }
    if (role == Role::Unused) continue;
    if (column_of_[index_of(role)]) {
      error(row.row_place() + ": --columns gives the role " + std::string(role_name(role)) +
            " twice");
      ok = false;
      continue;
    }
    column_of_[index_of(role)] = *at;
    if (index_of(role) >= index_of(Role::Wrong1) && index_of(role) <= index_of(Role::Wrong3))
      wrong_answers = true;
  }
  layout_ = wrong_answers ? Layout::RightWrong : Layout::Letters;
  // Beside wrong answers, "correct" is the right answer's text.
  if (wrong_answers && column_of_[index_of(Role::Correct)] && !column_of_[index_of(Role::Right)])
    std::swap(column_of_[index_of(Role::Correct)], column_of_[index_of(Role::Right)]);
  std::string unused;
  for (std::size_t k = 0; k < row.size(); ++k) {
    bool used = false;
    for (const auto& c : column_of_) used = used || (c && *c == k);
    if (!used && !trim(row.text(k)).empty())
      unused += (unused.empty() ? "" : ", ") + show(row.text(k)) + " (" + short_place(row, k) + ")";
  }
  if (ok && !unused.empty()) {
    note(name_ + ": the header row names columns that --columns does not map, not used: " + unused);
  }
  return ok;
}

// The roles a layout needs.
bool QuestionRules::check_roles(const InputRow& row) {
  std::vector<Role> needed = {Role::Question};
  // One column of this kind is enough to choose the layout with right and wrong answers, so a
  // header with only "Wrong 1" is told that the others are missing, not that answer_a to answer_d
  // are.
  const bool right_wrong = column(Role::Right).has_value() || column(Role::Wrong1).has_value() ||
                           column(Role::Wrong2).has_value() || column(Role::Wrong3).has_value();
  if (right_wrong) {
    needed.insert(needed.end(), {Role::Right, Role::Wrong1, Role::Wrong2, Role::Wrong3});
  } else {
    needed.insert(needed.end(),
                  {Role::Answer1, Role::Answer2, Role::Answer3, Role::Answer4, Role::Correct});
  }
  if (!options_.category) needed.push_back(Role::Category);
  std::string missing;
  for (Role r : needed) {
    if (!column(r)) missing += (missing.empty() ? "" : ", ") + std::string(role_name(r));
  }
  if (missing.empty()) return true;
  std::string what = row.row_place() + ": the header row has no column " + missing +
                     " (the layouts: " + std::string(layout_description(Layout::Letters)) +
                     ", category; " + std::string(layout_description(Layout::Numbers)) +
                     ", Category; " + std::string(layout_description(Layout::RightWrong)) +
                     ", Category; or --columns)";
  // When the category is all that is missing, the list of layouts would hide the simple way out,
  // so this case gets a message of its own.
  if (missing == "category") {
    what = row.row_place() +
           ": the header row has no column category (1 to 6, or the category's name); "
           "--category N gives every question category N";
  }
  error(what);
  return false;
}

namespace {

// A text field in code page 437, its trailing blanks dropped. Typographic characters that code
// page 437 lacks are written in their plain forms, unless strict.
struct TextValue {
  std::string text;
  std::size_t trailing = 0;  // blanks dropped at the end
  // Characters replaced by plain forms; text_of() adds them to the count for the whole input.
  std::size_t folded = 0;
};

// Turns UTF-8 into bytes of code page 437 and stops at the first fault, so a field yields one
// error at most. An empty result is not a fault here: text_of() decides, since only some fields
// may be empty.
Result<TextValue> text_value(const InputRow& row, std::size_t k, Role role, bool strict) {
  const std::string_view text = row.text(k);
  auto what = [&] { return std::string(" (") + std::string(role_name(role)) + "): "; };
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  TextValue out;
  out.trailing = text.size() - n;
  // A run of printable ASCII is itself in code page 437: taken whole, without a walk.
  std::size_t plain_run = 0;
  while (plain_run < n && text[plain_run] >= 0x20 && text[plain_run] < 0x7F) ++plain_run;
  out.text.assign(text.substr(0, plain_run));
  for (std::size_t at = plain_run; at < n;) {
    const Utf8Char u = decode_utf8(text, at);
    const char32_t cp = u.cp;
    // The offset is kept before `at` moves on, so that a message points at the faulty character
    // and not at the one after it.
    const std::size_t here = at;
    at += u.size;
    auto fault = [&](const std::string& why) {
      return Error{row.place(k, here).append(what()).append(why)};
    };
    // The decoder reports an invalid byte as kBadByte plus its value; subtracting gives the byte
    // for the message. This has to be tested first, since such a value is no character to look up.
    if (cp >= kBadByte) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(cp - kBadByte) & 0xFFu);
      return Error{row.place(k, here) + ": not valid UTF-8 (byte " + buf + ")"};
    }
    if (cp == '\n') return fault("a line break inside the field");
    if (cp < 0x20 || cp == 0x7F) return fault("the control character " + code_point(cp));
    if (cp < 0x7F) {
      out.text += static_cast<char>(cp);
      continue;
    }
    // Looked up before the plain forms, so a character that the code page has is kept as it is and
    // not counted as folded, strict or not.
    if (const std::optional<std::uint8_t> b = unicode_to_cp437(cp)) {
      out.text += static_cast<char>(*b);
      continue;
    }
    const std::optional<std::string_view> plain = plain_form(cp);
    if (plain && !strict) {
      out.text += *plain;
      ++out.folded;
      continue;
    }
    std::string why = "the character " + describe_char(cp) + " is not in code page 437";
    if (plain) why += " (without --strict it is written as \"" + std::string(*plain) + "\")";
    return fault(why);
  }
  while (!out.text.empty() && out.text.back() == ' ') out.text.pop_back();
  const int width = schema_width(role);
  // Measured after the conversion, when each byte is one character of the stored field. A plain
  // form may be longer or shorter than the character it replaces, so the length of the input would
  // not do.
  if (out.text.size() > static_cast<std::size_t>(width)) {
    return Error{row.place(k) + what() + std::to_string(out.text.size()) +
                 " characters, more than the " + std::to_string(width) +
                 " the question file holds"};
  }
  return out;
}

std::optional<int> category_value(std::string_view text) {
  const std::string_view v = trim(text);
  if (v.empty()) return std::nullopt;
  char* end = nullptr;
  const std::string s(v);
  const double d = std::strtod(s.c_str(), &end);
  // The whole cell has to be a number: "3" and "3.0" give 3, while "3.5" differs from its cast and
  // "3x" stops before the end. The range is tested before the cast, which keeps huge values from
  // being cast to int.
  if (end != s.c_str() && *end == '\0' && d >= 1 && d <= 6 && d == static_cast<int>(d))
    return static_cast<int>(d);
  const std::string key = label_key(v);
  for (int c = 1; c <= 6; ++c) {
    if (label_key(category_name(c).value_or("")) == key) return c;
  }
  return std::nullopt;
}

std::string category_list() {
  std::string out;
  for (int c = 1; c <= 6; ++c) {
    out += (c > 1 ? ", " : "") + std::to_string(c) + " \"" +
           cp437_to_utf8(std::string(category_name(c).value_or(""))) + "\"";
  }
  return out;
}

}  // namespace

// The text of the column of `role` into `into`, or the fault; an answer may be empty (a
// warning), a question or a right answer may not.
void QuestionRules::text_of(const InputRow& row, Role role, std::string& into, bool may_be_empty,
                            std::vector<std::string>& faults, std::vector<std::string>& warns) {
  // A role without a column leaves `into` as it was and reports nothing; check_roles() has already
  // insisted on the columns that are needed.
  const std::optional<std::size_t> k = column(role);
  if (!k) return;
  // Where the field stands, made only for a message: most fields have none.
  auto at = [&] {
    return (*k < row.size() ? row.place(*k) : row.row_place()) + " (" +
           std::string(role_name(role)) + "): ";
  };
  // A row may be shorter than the header. A field past its end counts as empty, and the message
  // then gives the place of the row, as there is no field to point at.
  if (*k >= row.size() || trim(row.text(*k)).empty()) {
    if (may_be_empty) {
      warns.push_back(at() + "the answer is empty (the game shows an empty bar to choose)");
    } else {
      faults.push_back(at() + "the field is empty");
    }
    into.clear();
    return;
  }
  Result<TextValue> v = text_value(row, *k, role, options_.strict);
  if (!v) {
    std::string e = v.error();
    // The first such message says what to do when a CSV file is in another charset.
    if (e.find(": not valid UTF-8") != std::string::npos && !utf8_hint_given_) {
      e += "; if the file is in another charset, give it: --encoding windows-1252 (or "
           "iso-8859-1, iso-8859-15, cp437)";
      utf8_hint_given_ = true;
    }
    faults.push_back(std::move(e));
    return;
  }
  if (v->text.empty()) {  // only characters whose plain form is nothing, or blanks
    if (may_be_empty) {
      warns.push_back(at() + "the answer is empty (the game shows an empty bar to choose)");
    } else {
      faults.push_back(at() + "the field is empty");
    }
    into.clear();
    return;
  }
  if (v->trailing > 0) {
    warns.push_back(at() + std::to_string(v->trailing) + (v->trailing == 1 ? " blank" : " blanks") +
                    " at the end dropped (the question file keeps none)");
  }
  folded_ += v->folded;
  into = std::move(v->text);
}

void QuestionRules::read_fields(const InputRow& row, StoredQuestion& q,
                                std::vector<std::string>& faults, std::vector<std::string>& warns) {
  // Faults are collected over all fields and do not stop the reading, so one run shows everything
  // that is wrong with a row.
  text_of(row, Role::Question, q.question, false, faults, warns);
  if (column(Role::Right)) {
    text_of(row, Role::Right, q.answers[0], false, faults, warns);
    for (std::size_t i = 0; i < 3; ++i)
      text_of(row, wrong_role(i), q.answers[i + 1], true, faults, warns);
    // The right answer was read into answers[0], so it is A until row() shuffles.
    q.correct = 'A';
  } else {
    for (std::size_t i = 0; i < 4; ++i)
      text_of(row, answer_role(i), q.answers[i], true, faults, warns);
    find_right(row, q, faults);
    // The right answer may not be an empty one.
    const auto right = static_cast<std::size_t>(q.correct - 'A');
    // Tested only while there are no faults: if find_right() failed, q.correct names no answer,
    // and an answer that could not be read would be reported a second time as empty.
    if (faults.empty() && q.answers[right].empty()) {
      const std::optional<std::size_t> k = column(answer_role(right));
      faults.push_back((*k < row.size() ? row.place(*k) : row.row_place()) + " (" +
                       std::string(role_name(answer_role(right))) +
                       "): the field is empty, and it is the right answer");
    }
  }
  if (const std::optional<std::size_t> k = column(Role::Category)) {
    const std::string_view t = *k < row.size() ? row.text(*k) : std::string_view();
    // The category from the options fills in for a blank cell only; a cell with text is used, and
    // refused when it is no category.
    if (trim(t).empty() && options_.category) {
      q.category = *options_.category;
    } else if (const std::optional<int> c = category_value(t)) {
      q.category = *c;
    } else {
      faults.push_back((*k < row.size() ? row.place(*k) : row.row_place()) +
                       " (category): the category must be a number from 1 to 6 or its name, "
                       "not " +
                       show(t) + " (the categories: " + category_list() + ")");
    }
  } else {
    q.category = options_.category.value_or(1);
  }
  // Without the column no question is asked; an empty mark is a blank one, not asked either.
  q.viewed = column(Role::Viewed) ? ' ' : 'N';
  if (const std::optional<std::size_t> k = column(Role::Viewed); k && *k < row.size()) {
    const std::string_view v = trim(row.text(*k));
    if (v.size() == 1 && (v[0] == 'Y' || v[0] == 'N')) {
      q.viewed = v[0];
    } else if (!v.empty()) {
      faults.push_back(row.place(*k) + " (viewed): the asked mark must be Y, N or empty, not " +
                       show(row.text(*k)) + " (the game counts only a capital Y as asked)");
    }
  }
}

// The right answer named by the correct column: a letter A to D, a number 1 to 4, or the text
// of one of the answers.
void QuestionRules::find_right(const InputRow& row, StoredQuestion& q,
                               std::vector<std::string>& faults) {
  const std::optional<std::size_t> k = column(Role::Correct);
  if (!k) return;
  const std::string_view v = *k < row.size() ? trim(row.text(*k)) : std::string_view();
  const std::string at = (*k < row.size() ? row.place(*k) : row.row_place()) + " (correct): ";
  // A single character is taken as a letter or number before any text is compared: "c" gives C and
  // "2" gives B. So where the answers are "3", "2", "1" and "4", a "3" in this column means the
  // third answer, not the first.
  if (v.size() == 1) {
    char c = v[0];
    if (c >= 'a' && c <= 'd') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'D') {
      q.correct = c;
      return;
    }
    if (c >= '1' && c <= '4') {
      q.correct = static_cast<char>('A' + (c - '1'));
      return;
    }
  }
  if (!v.empty()) {
    // The text of an answer: exactly, or else in the form repeats are compared in.
    for (int pass = 0; pass < 2; ++pass) {
      // All four answers are tried exactly before any is tried in the looser form, so an exact
      // match in D wins over a near one in A. Among equal answers the first is taken.
      for (std::size_t i = 0; i < 4; ++i) {
        const std::optional<std::size_t> a = column(answer_role(i));
        if (!a || *a >= row.size()) continue;
        // Compares with the row's own text, not with q.answers, which are already in code page 437
        // while `v` is still UTF-8.
        const bool same =
            pass == 0 ? trim(row.text(*a)) == v : repeat_key(trim(row.text(*a))) == repeat_key(v);
        if (same) {
          q.correct = static_cast<char>('A' + i);
          return;
        }
      }
    }
  }
  faults.push_back(at +
                   "the right answer must be A, B, C or D (or 1 to 4, or the text of one "
                   "of the answers), not " +
                   show(v));
}

// Called only for rows without faults, so the question column is there and filled, and before the
// shuffle, while the answers still stand in the order of their columns.
void QuestionRules::row_warnings(const InputRow& row, const StoredQuestion& q,
                                 std::vector<std::string>& warns) {
  const std::optional<std::size_t> qk = column(Role::Question);
  for (const std::string& w : question_problems(q.question))
    warns.push_back(row.place(*qk) + " (question): " + w);
  for (const std::string& w :
       answer_problems({q.answers[0], q.answers[1], q.answers[2], q.answers[3]}))
    warns.push_back(row.row_place() + ": " + w);
  // The answers as the row gives them, and the columns they come from.
  std::array<std::optional<std::size_t>, 4> from{};
  for (std::size_t i = 0; i < 4; ++i) {
    // from[i] is the column that q.answers[i] was read from, with the right answer first where
    // there is one, matching the order in read_fields().
    from[i] = column(Role::Right) ? column(i == 0 ? Role::Right : wrong_role(i - 1))
                                  : column(answer_role(i));
  }
  std::array<std::string, 4> keys;
  for (std::size_t i = 0; i < 4; ++i) keys[i] = repeat_key(q.answers[i]);
  for (std::size_t i = 0; i < 4; ++i) {
    // Empty answers have been warned about one by one and are not reported as repeats of each
    // other.
    if (keys[i].empty()) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (keys[i] == keys[j]) {
        warns.push_back(row.row_place() + ": the answers in " +
                        std::string(role_name(column_role(from[j]))) + " and " +
                        std::string(role_name(column_role(from[i]))) + " are the same (" +
                        show(cp437_to_utf8(q.answers[i])) + ")");
        // One warning for each repeating answer: if the first three are alike, the second and the
        // third are each paired with the first, and the third is not paired with the second.
        break;
      }
    }
  }
  auto date_check = [&](std::optional<std::size_t> k) {
    if (!k || *k >= row.size()) return;
    const Role role = column_role(k);
    auto at = [&] { return row.place(*k) + " (" + std::string(role_name(role)) + "): "; };
    // What the spreadsheet itself says of the cell comes first; the form of the text is judged
    // only otherwise, so a cell gets one of the two warnings at most.
    if (row.date_cell(*k)) {
      warns.push_back(at() + "the spreadsheet keeps this cell as a date or time, shown as " +
                      show(row.text(*k)) +
                      ", not as the text typed into it: if a text such as \"3/4\" was meant, "
                      "format the cell as text and type it again");
    } else if (looks_like_date(row.text(*k))) {
      warns.push_back(at() + show(row.text(*k)) +
                      " looks like a date that a spreadsheet made of what was typed (\"3/4\" "
                      "becomes 03/04/27): if it is not meant as a date, type it again into a "
                      "cell formatted as text");
    }
  };
  date_check(qk);
  for (std::size_t i = 0; i < 4; ++i) date_check(from[i]);
}

// Searches the column map backwards. --columns can give one column two roles; the one that comes
// first in Role is then returned.
Role QuestionRules::column_role(std::optional<std::size_t> k) const {
  for (std::size_t r = 0; r < column_of_.size(); ++r) {
    if (column_of_[r] && k && *column_of_[r] == *k) return static_cast<Role>(r);
  }
  return Role::Unused;
}

// With skip_bad a row leaves one line, its first fault and the number of the others, and is no
// error. Otherwise each fault becomes an error of its own.
void QuestionRules::refuse(const std::string& row_place, std::vector<std::string> faults) {
  if (faults.empty()) return;
  if (options_.skip_bad) {
    std::string first = faults.front();
    // The place is said once, before the reason.
    if (first.rfind(row_place, 0) == 0) first = first.substr(row_place.size());
    while (!first.empty() && (first.front() == ',' || first.front() == ':' || first.front() == ' '))
      first.erase(0, 1);
    add_listed(
        messages_.skipped, messages_.skipped_unlisted,
        row_place + ": " + first +
            (faults.size() > 1 ? " (and " + std::to_string(faults.size() - 1) + " more faults)"
                               : ""));
    return;
  }
  for (std::string& f : faults) error(std::move(f));
}

// Gives the question, or nothing when the row was refused and its faults recorded. Rows have to be
// passed in the order of the input, since each call moves the random generator on. Warnings are
// handed over only for a row that is kept.
std::optional<StoredQuestion> QuestionRules::row(const InputRow& row,
                                                 std::vector<std::string>& warnings) {
  // Drawn for every row, so that a row left out does not move the answers of the others.
  std::array<std::uint32_t, 4> draws{};
  // draws[i] lies between 0 and i, as the shuffle below needs; draws[0] is never used. They are
  // drawn even when nothing is shuffled.
  for (std::uint32_t i = 3; i > 0; --i) draws[i] = static_cast<std::uint32_t>(gen_() % (i + 1));
  StoredQuestion q;
  std::vector<std::string> faults;
  std::vector<std::string> warns;
  read_fields(row, q, faults, warns);
  if (!faults.empty()) {
    refuse(row.row_place(), std::move(faults));
    return std::nullopt;
  }
  row_warnings(row, q, warns);
  for (std::string& w : warns) warnings.push_back(std::move(w));
  if (shuffle_) {
    std::array<std::size_t, 4> order = {0, 1, 2, 3};
    // Swaps from the last place down. With draws[3] = 0, draws[2] = 2 and draws[1] = 0 the order 0
    // 1 2 3 becomes 3 1 2 0, stays so, and ends as 1 3 2 0: the first answer moves to D.
    for (std::size_t i = 3; i > 0; --i) std::swap(order[i], order[draws[i]]);
    std::array<std::string, 4> moved;
    // Kept apart from q.correct, which the loop still compares with the old positions; writing the
    // new letter there at once could match a second time.
    char correct = q.correct;
    for (std::size_t i = 0; i < 4; ++i) {
      moved[i] = std::move(q.answers[order[i]]);
      if (static_cast<char>('A' + order[i]) == q.correct) correct = static_cast<char>('A' + i);
    }
    q.answers = std::move(moved);
    q.correct = correct;
  }
  // Counted after the shuffle, so the letters are those of the questions as returned. Refused rows
  // do not count.
  ++letters_[static_cast<std::size_t>(q.correct - 'A')];
  ++written_;
  return q;
}

std::optional<std::string> lean_warning(const std::array<std::size_t, 4>& letters,
                                        std::string_view fix) {
  const std::size_t total = letters[0] + letters[1] + letters[2] + letters[3];
  if (total < kLeanMinimum) return std::nullopt;
  const auto most = std::max_element(letters.begin(), letters.end());
  // Multiplied out to stay in whole numbers; a share exactly at the limit gives no warning. Counts
  // that are all zero end here at the latest, before the division below.
  if (*most * 100 <= total * kLeanPercent) return std::nullopt;
  const char letter = static_cast<char>('A' + (most - letters.begin()));
  // The percentage is rounded down: 2 of 3 is shown as 66 %. When two letters are equally
  // frequent, the earlier one is named.
  return std::to_string(*most) + " of " + std::to_string(total) + " right answers (" +
         std::to_string(*most * 100 / total) + " %) are " + letter +
         ", so a player who always takes " + letter + " scores well: " + std::string(fix);
}

// To be called after the last row, since it judges the letters counted so far. Shuffled answers
// give no warning, as the remedy it would suggest has already been applied.
std::optional<std::string> QuestionRules::finish() const {
  if (shuffle_) return std::nullopt;
  std::optional<std::string> w =
      lean_warning(letters_, "--shuffle places the answers at random (--seed N repeats a shuffle)");
  if (!w) return std::nullopt;
  return name_ + ": " + *w;
}

}  // namespace zt::tools
