// SPDX-License-Identifier: MIT
// Questions from Open Trivia Database JSON.
#include "tools/opentdb_import.h"

#include <nlohmann/json.hpp>

#include <array>
#include <istream>
#include <optional>
#include <random>
#include <streambuf>
#include <utility>
#include <vector>

#include "questions/question_schema.h"
#include "text/plain_forms.h"
#include "tools/lib_text.h"

namespace zt::tools {
namespace {

using nlohmann::json;

int field_width(std::string_view name) {
  for (const dbf::FieldSpec& f : question_schema()) {
    if (f.name == name) return f.width;
  }
  return 0;
}

std::string trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// Why the database gave no questions, by its response code.
std::string response_text(int code) {
  switch (code) {
    case 1:
      return "there were not enough questions for the query";
    case 2:
      return "the query had an invalid parameter";
    case 3:
      return "the session token was not found";
    case 4:
      return "the session token has returned every question";
    case 5:
      return "too many requests were made";
    default:
      return "an unknown response code";
  }
}

// One element of "results" as far as the import reads it. A member that appears twice counts
// with its last value, as in any JSON object.
struct Item {
  // A member that should hold a text: missing, a text, or something else.
  enum class Kind { Missing, Text, Other };
  struct Member {
    Kind kind = Kind::Missing;
    std::string text;
    void set_text(std::string&& t) {
      kind = Kind::Text;
      text = std::move(t);
    }
    void set_other() {
      kind = Kind::Other;
      text.clear();
    }
  };
  std::string type;  // empty unless "type" holds a text
  Member question;
  Member right;
  bool wrong_list = false;      // "incorrect_answers" is a list
  std::size_t wrong_count = 0;  // how many elements it has
  std::array<Member, 3> wrong;  // its first three (Missing: not there)
};

// No text of a question file holds more than 128 characters, which the database writes in a
// few bytes each (an HTML reference takes up to ten, a JSON escape six). A much longer text of
// the JSON can never be stored: it is refused before the parse, whose own handling of a text
// keeps several copies of it and quotes it whole in its error messages.
constexpr std::size_t kMaxTextBytes = std::size_t{64} * 1024;

// How deep the document may nest: questions of the database nest three levels (the document,
// its list of results, a result's list of wrong answers). The parser keeps a little for each
// level, so a document of nothing but brackets is stopped here, long before it fills the memory.
constexpr std::size_t kMaxDepth = 64;

// The text of an item's member, or nothing, with the fault noted, when it is missing or holds
// something else. `what` names the member in the fault.
const std::string* member_text(const Item::Member& m, const std::string& what,
                               std::vector<std::string>& faults) {
  if (m.kind == Item::Kind::Missing) {
    faults.push_back(what + " is missing");
    return nullptr;
  }
  if (m.kind == Item::Kind::Other) {
    faults.push_back(what + " is not a text");
    return nullptr;
  }
  return &m.text;
}

// The three wrong answers of an item, or fewer, with the faults noted, when its list of them is
// missing, of another length, or holds something other than texts.
std::vector<const std::string*> wrong_answers(const Item& item, std::vector<std::string>& faults) {
  std::vector<const std::string*> wrong;
  if (!item.wrong_list) {
    faults.push_back("the list of wrong answers is missing");
    return wrong;
  }
  if (item.wrong_count != 3) {
    faults.push_back("it has " + std::to_string(item.wrong_count) +
                     " wrong answers, a multiple-choice question has 3");
    return wrong;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    if (item.wrong[k].kind == Item::Kind::Text) {
      wrong.push_back(&item.wrong[k].text);
    } else {
      faults.push_back("wrong answer " + std::to_string(k + 1) + " is not a text");
    }
  }
  return wrong;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A URL-encoded text decoded: %XX escapes, and "+" for a blank when `plus_is_blank`; nothing
// when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percent_decoded(std::string_view s, bool plus_is_blank) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+' && plus_is_blank) {
      out += ' ';
    } else if (s[i] != '%') {
      out += s[i];
    } else {
      const int hi = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
      const int lo = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
  }
  return out;
}

// A base64 text decoded (padding optional); nothing when it is not base64.
std::optional<std::string> base64_decoded(std::string_view s) {
  while (!s.empty() && s.back() == '=') s.remove_suffix(1);
  if (s.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int have = 0;
  for (char c : s) {
    int v = -1;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    have += 6;
    if (have >= 8) {
      have -= 8;
      out += static_cast<char>((bits >> have) & 0xFF);
    }
  }
  return out;
}

// A text of the response as UTF-8, decoded as `encoding` says; nothing when it is not in that
// encoding.
std::optional<std::string> decoded(std::string_view raw, OpentdbEncoding encoding) {
  switch (encoding) {
    case OpentdbEncoding::UrlLegacy:
    case OpentdbEncoding::Detect:
      return percent_decoded(raw, true);
    case OpentdbEncoding::Url3986:
      return percent_decoded(raw, false);
    case OpentdbEncoding::Base64:
      return base64_decoded(raw);
    case OpentdbEncoding::Html:
      break;
  }
  return decode_html_entities(raw);
}

std::string_view encoding_fault(OpentdbEncoding encoding) {
  return encoding == OpentdbEncoding::Base64
             ? "is not valid base64"
             : "is not valid URL encoding (a \"%\" without two hexadecimal digits after it)";
}

// Whether a text holds a percent escape: "%" and two hexadecimal digits.
bool has_percent_escape(std::string_view s) {
  for (std::size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 1)) {
    if (i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) return true;
  }
  return false;
}

// Looks over the texts of a response to tell its encoding. In base64 the type of each question
// is "bXVsdGlwbGU=" or "Ym9vbGVhbg=="; URL encoding leaves no blank in any text and writes
// percent escapes; the default leaves blanks as they are.
class EncodingSniffer {
 public:
  using string_t = json::string_t;
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(json::number_integer_t) { return true; }
  bool number_unsigned(json::number_unsigned_t) { return true; }
  bool number_float(json::number_float_t, const string_t&) { return true; }
  bool binary(json::binary_t&) { return true; }
  bool string(string_t& v) {
    if (key_ == "type") {
      if (v == "multiple" || v == "boolean") ++plain_types_;
      if (v == "bXVsdGlwbGU=" || v == "Ym9vbGVhbg==") ++base64_types_;
    }
    if (v.find(' ') != string_t::npos) blanks_ = true;
    if (v.find('+') != string_t::npos) pluses_ = true;
    if (has_percent_escape(v)) escapes_ = true;
    return true;
  }
  bool start_object(std::size_t) { return ++depth_ <= kMaxDepth; }
  bool start_array(std::size_t) { return ++depth_ <= kMaxDepth; }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // The encoding the texts seen are in, or nothing when they disagree.
  std::optional<OpentdbEncoding> encoding() const {
    if (base64_types_ > 0 && plain_types_ > 0) return std::nullopt;
    if (base64_types_ > 0) return OpentdbEncoding::Base64;
    // RFC 3986 escapes every "+"; the legacy form writes one for each blank.
    if (!blanks_ && escapes_)
      return pluses_ ? OpentdbEncoding::UrlLegacy : OpentdbEncoding::Url3986;
    return OpentdbEncoding::Html;
  }

 private:
  bool end() {
    --depth_;
    key_.clear();
    return true;
  }
  std::string key_;
  std::size_t depth_ = 0;
  std::size_t plain_types_ = 0;
  std::size_t base64_types_ = 0;
  bool blanks_ = false;
  bool pluses_ = false;
  bool escapes_ = false;
};

// How the texts of a response are made into texts of a question file.
struct TextRules {
  OpentdbEncoding encoding = OpentdbEncoding::Html;
  bool strict = false;
  std::size_t* folded = nullptr;
};

// Stores one text of the database, decoded and its typography made plain, into `into`, or
// notes why it cannot be stored in a field of `width` characters. `what` names it in the fault.
void store_text(const std::string& raw, const std::string& what, int width, std::string& into,
                std::vector<std::string>& faults, const TextRules& rules) {
  const std::optional<std::string> text = decoded(raw, rules.encoding);
  if (!text) {
    faults.push_back(what + " \"" + safe_excerpt(raw) + "\" " +
                     std::string(encoding_fault(rules.encoding)));
    return;
  }
  std::size_t folded = 0;
  const std::string plain = trim(rules.strict ? *text : plain_typography(*text, &folded));
  if (plain.empty()) {
    faults.push_back(what + " is empty");
    return;
  }
  const Cp437Result c = utf8_to_cp437(plain);
  if (c.fault) {
    faults.push_back(what + " \"" + safe_excerpt(plain) + "\": at character " +
                     std::to_string(c.fault->column) + ", " + c.fault->what);
    return;
  }
  if (c.text.size() > static_cast<std::size_t>(width)) {
    faults.push_back(what + " has " + std::to_string(c.text.size()) +
                     " characters, more than the " + std::to_string(width) +
                     " the question file holds");
    return;
  }
  into = c.text;
  if (rules.folded != nullptr) *rules.folded += folded;
}

// Reads the questions while the JSON is parsed, one result at a time, keeping only what the
// import uses: memory follows the questions kept, not the size or the shape of the document.
class Reader {
 public:
  using string_t = json::string_t;

  Reader(const std::string& name, const OpentdbOptions& options, QuestionSink& sink)
      : name_(name), options_(options), sink_(sink) {
    restart();
  }

  bool null() { return scalar(Value::Other); }
  bool boolean(bool) { return scalar(Value::Other); }
  bool number_integer(json::number_integer_t v) { return whole(static_cast<long long>(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return whole(static_cast<long long>(v)); }
  bool number_float(json::number_float_t, const string_t&) { return scalar(Value::Other); }
  bool binary(json::binary_t&) { return scalar(Value::Other); }
  bool string(string_t& v) {
    text_ = &v;
    const bool ok = scalar(Value::Text);
    text_ = nullptr;
    return ok;
  }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(string_t& k) {
    key_ = std::move(k);
    if (top() == Where::Root && key_ == "results") {
      // A later "results" replaces an earlier one, as the later member of an object does.
      restart();
      results_seen_ = true;
      results_list_ = false;
    }
    if (top() == Where::Item) {
      if (key_ == "type") item_.type.clear();
      if (key_ == "question") item_.question = {};
      if (key_ == "correct_answer") item_.right = {};
      if (key_ == "incorrect_answers") {
        item_.wrong_list = false;
        item_.wrong_count = 0;
        item_.wrong = {};
      }
    }
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Not only syntax errors: a number beyond the range of a double (1e400) ends the parse
    // with an out_of_range error, which must not escape either.
    std::string what = e.what();
    const std::size_t bracket = what.find("] ");
    if (bracket != std::string::npos) what.erase(0, bracket + 2);
    failure_ = name_ + ": not valid JSON: " + safe_parser_message(what);
    return false;
  }

  // What was read, once the parse has ended (`parsed` tells whether it went to the end).
  OpentdbImport result(bool parsed) {
    OpentdbImport bad;
    if (!parsed) {
      bad.errors.push_back(failure_.empty() ? name_ + ": not valid JSON" : failure_);
      return bad;
    }
    if (!root_object_ || !results_seen_ || !results_list_) {
      bad.errors.push_back(
          name_ +
          ": not Open Trivia Database questions (an object with a \"results\" list is expected)");
      return bad;
    }
    if (code_ == Value::Other || code_ == Value::Text) {
      bad.errors.push_back(name_ + ": \"response_code\" is not a whole number");
      return bad;
    }
    if (code_ == Value::Whole && code_value_ != 0) {
      const int c = static_cast<int>(code_value_);
      bad.errors.push_back(name_ + ": the database answered with response code " +
                           std::to_string(c) + " (" + response_text(c) +
                           ") and holds no questions");
      return bad;
    }
    out_.encoding = options_.encoding;
    return std::move(out_);
  }

 private:
  enum class Where { Root, Results, Item, WrongAnswers, Other };
  enum class Value { None, Whole, Text, Other };

  Where top() const { return stack_.empty() ? Where::Other : stack_.back(); }

  void restart() {
    if (given_) sink_.restart();
    given_ = false;
    out_ = OpentdbImport{};
    gen_.seed(options_.seed);
    index_ = 0;
  }

  // Where a value that begins now stands.
  Where slot() const {
    if (stack_.empty()) return Where::Root;
    switch (stack_.back()) {
      case Where::Root:
        return key_ == "results" ? Where::Results : Where::Other;
      case Where::Results:
        return Where::Item;
      case Where::Item:
        return key_ == "incorrect_answers" ? Where::WrongAnswers : Where::Other;
      default:
        return Where::Other;
    }
  }

  bool open(bool object) {
    if (stack_.size() >= kMaxDepth) {
      failure_ = name_ + ": not Open Trivia Database questions: the JSON nests more than " +
                 std::to_string(kMaxDepth) + " levels deep";
      return false;
    }
    const Where at = slot();
    Where frame = Where::Other;
    if (at == Where::Root) {
      root_object_ = object;
      if (object) frame = Where::Root;
    } else if (at == Where::Results) {
      results_list_ = !object;
      if (!object) frame = Where::Results;
    } else if (at == Where::Item) {
      ++index_;
      if (object) {
        item_ = Item{};
        frame = Where::Item;
      } else {
        not_an_object();
      }
    } else if (at == Where::WrongAnswers) {
      if (!object) {
        item_.wrong_list = true;
        frame = Where::WrongAnswers;
      }
    } else if (top() == Where::WrongAnswers) {
      wrong_element(false);
    } else if (top() == Where::Item) {
      member(false);
    } else if (top() == Where::Root && key_ == "response_code") {
      code_ = Value::Other;
    }
    stack_.push_back(frame);
    return true;
  }

  bool close() {
    const Where closing = top();
    stack_.pop_back();
    if (closing == Where::Item) take_item();
    return true;
  }

  bool whole(long long v) {
    if (top() == Where::Root && key_ == "response_code") code_value_ = v;
    return scalar(Value::Whole);
  }

  bool scalar(Value v) {
    const Where at = slot();
    if (at == Where::Root) {
      root_object_ = false;
    } else if (at == Where::Results) {
      results_list_ = false;
    } else if (at == Where::Item) {
      ++index_;
      not_an_object();
    } else if (at == Where::WrongAnswers) {
      // "incorrect_answers" that is no list
    } else if (top() == Where::WrongAnswers) {
      wrong_element(v == Value::Text);
    } else if (top() == Where::Item) {
      member(v == Value::Text);
    } else if (top() == Where::Root && key_ == "response_code") {
      code_ = v;
    }
    return true;
  }

  // A value of the current item's member `key_`: a text (in text_) or something else.
  void member(bool text) {
    Item::Member* m = key_ == "question"         ? &item_.question
                      : key_ == "correct_answer" ? &item_.right
                                                 : nullptr;
    if (key_ == "type" && text) item_.type = *text_;
    if (m == nullptr) return;
    if (text) {
      m->set_text(std::move(*text_));
    } else {
      m->set_other();
    }
  }

  void wrong_element(bool text) {
    const std::size_t k = item_.wrong_count++;
    if (k >= item_.wrong.size()) return;
    if (text) {
      item_.wrong[k].set_text(std::move(*text_));
    } else {
      item_.wrong[k].set_other();
    }
  }

  std::string where() const { return name_ + ": question " + std::to_string(index_) + ": "; }

  void not_an_object() { add_listed(out_.errors, out_.errors_unlisted, where() + "not an object"); }

  // Turns the item just read into a question, or into the reasons why it cannot be one.
  void take_item() {
    const Item& item = item_;
    const std::string type = type_of(item);
    if (type == "boolean") {
      ++out_.true_false_skipped;
      return;
    }
    if (type != "multiple") {
      const std::string shown =
          item.type.empty() ? std::string("missing") : in_quotes(safe_excerpt(item.type));
      const bool base64 = item.type == "bXVsdGlwbGU=" || item.type == "Ym9vbGVhbg==";
      add_listed(out_.errors, out_.errors_unlisted,
                 where() + "the type is " + shown + ", not \"multiple\" or \"boolean\"" +
                     (base64 ? " (the response is in base64: --encoding base64 reads it)" : ""));
      return;
    }
    // Drawn for every multiple-choice question, so a skipped one does not move the others.
    const auto position = static_cast<std::size_t>(gen_() % 4);

    std::vector<std::string> faults;
    const std::string* question = member_text(item.question, "the question", faults);
    const std::string* right = member_text(item.right, "the right answer", faults);
    const std::vector<const std::string*> wrong = wrong_answers(item, faults);

    StoredQuestion q;
    q.category = options_.category;
    q.viewed = 'N';
    q.correct = static_cast<char>('A' + position);
    if (question)
      store_text(*question, "the question", question_width_, q.question, faults, rules_);
    if (right && wrong.size() == 3) store_answers(*right, wrong, position, q, faults);
    if (faults.empty()) {
      // Once there are errors nothing will be written: the questions need not go anywhere.
      if (out_.errors.empty()) {
        sink_.add(q, static_cast<std::int64_t>(index_));
        given_ = true;
      }
      ++out_.count;
    } else {
      reject(faults);
    }
  }

  // Stores the right answer at `position` and the wrong ones in their order around it.
  void store_answers(const std::string& right, const std::vector<const std::string*>& wrong,
                     std::size_t position, StoredQuestion& q,
                     std::vector<std::string>& faults) const {
    std::size_t w = 0;
    for (std::size_t slot = 0; slot < 4; ++slot) {
      const char letter = static_cast<char>('A' + slot);
      if (slot == position) {
        store_text(right, std::string("the right answer (") + letter + ")", answer_width_,
                   q.answers[slot], faults, rules_);
      } else {
        store_text(*wrong[w++], std::string("answer ") + letter, answer_width_, q.answers[slot],
                   faults, rules_);
      }
    }
  }

  // Lists why the item just read is no question: as errors, or with skip_bad as notes of a
  // question left out.
  void reject(const std::vector<std::string>& faults) {
    const std::string at = where();
    for (const std::string& f : faults) {
      if (options_.skip_bad) {
        add_listed(out_.notes, out_.notes_unlisted, at + f);
      } else {
        add_listed(out_.errors, out_.errors_unlisted, at + f);
      }
    }
    if (options_.skip_bad) ++out_.bad_skipped;
  }

  // The type of an item, decoded as its texts are.
  std::string type_of(const Item& item) const {
    if (options_.encoding == OpentdbEncoding::Html) return item.type;
    return decoded(item.type, options_.encoding).value_or(item.type);
  }

  const std::string& name_;
  const OpentdbOptions& options_;
  QuestionSink& sink_;
  bool given_ = false;  // the sink has had questions since the last restart
  OpentdbImport out_;   // before rules_, which keeps a pointer into it
  const TextRules rules_{options_.encoding, options_.strict, &out_.folded};
  const int question_width_ = field_width("QUESTION");
  const int answer_width_ = field_width("ANSWER_A");

  std::vector<Where> stack_;
  std::string key_;           // the last key read, in the innermost object
  string_t* text_ = nullptr;  // the text being read, while string() runs
  std::string failure_;

  bool root_object_ = false;
  bool results_seen_ = false;
  bool results_list_ = false;
  Value code_ = Value::None;
  long long code_value_ = 0;

  Item item_;
  std::size_t index_ = 0;  // the results read so far, counted from 1
  std::mt19937 gen_;
};

}  // namespace

std::optional<OpentdbEncoding> opentdb_encoding_named(std::string_view name) {
  std::string n;
  for (char c : name) n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (n == "html" || n == "default") return OpentdbEncoding::Html;
  if (n == "urllegacy") return OpentdbEncoding::UrlLegacy;
  if (n == "url3986") return OpentdbEncoding::Url3986;
  if (n == "base64") return OpentdbEncoding::Base64;
  return std::nullopt;
}

std::string_view opentdb_encoding_name(OpentdbEncoding e) {
  switch (e) {
    case OpentdbEncoding::Html:
      return "default";
    case OpentdbEncoding::UrlLegacy:
    case OpentdbEncoding::Detect:
      return "urlLegacy";
    case OpentdbEncoding::Url3986:
      return "url3986";
    case OpentdbEncoding::Base64:
      return "base64";
  }
  return "?";
}

namespace {

// Watches the bytes of a JSON text go by for the first text longer than kMaxTextBytes, as
// overlong_text() finds it in a whole text: it runs from a quote to the next quote that no
// backslash escapes, or to the end of the input.
class OverlongWatch {
 public:
  void see(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n && !found_; ++i, ++at_) {
      const char c = p[i];
      if (in_text_) {
        if (escaped_) {
          escaped_ = false;  // the escaped character, whatever it is
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_text_ = false;
        } else if (c == '\n') {
          ++line_;
          line_start_ = at_ + 1;
        }
        if (at_ - open_ > kMaxTextBytes) found_ = true;
        continue;
      }
      if (c == '\n') {
        ++line_;
        line_start_ = at_ + 1;
      } else if (c == '"') {
        in_text_ = true;
        open_ = at_;
        open_line_ = line_;
        open_column_ = at_ - line_start_ + 1;
      }
    }
  }
  // Called at the end of the input: a text left open counts to there.
  void end() {
    if (!found_ && in_text_ && at_ - open_ > kMaxTextBytes) found_ = true;
  }
  bool found() const { return found_; }
  std::uint64_t line() const { return open_line_; }
  std::uint64_t column() const { return open_column_; }

 private:
  bool found_ = false;
  bool in_text_ = false;
  bool escaped_ = false;
  std::uint64_t at_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;
  std::uint64_t open_ = 0;
  std::uint64_t open_line_ = 0;
  std::uint64_t open_column_ = 0;
};

// The bytes of a source as a stream buffer for the JSON parser, shown to the watch as they pass.
// Once the watch finds an overlong text the input seems to end there, so that the parser holds
// no more of it.
class WatchedBuffer final : public std::streambuf {
 public:
  WatchedBuffer(ByteSource& source, OverlongWatch& watch) : source_(source), watch_(watch) {
    buf_.resize(std::size_t{64} * 1024);
  }
  // Reads the rest of the input for the watch alone.
  void drain() {
    while (!watch_.found() && underflow() != traits_type::eof())
      setg(buf_.data(), egptr(), egptr());
  }

 protected:
  int_type underflow() override {
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (ended_ || watch_.found()) return traits_type::eof();
    const std::size_t n = source_.read(buf_.data(), buf_.size());
    if (n == 0) {
      ended_ = true;
      watch_.end();
      return traits_type::eof();
    }
    watch_.see(buf_.data(), n);
    setg(buf_.data(), buf_.data(), buf_.data() + n);
    return traits_type::to_int_type(buf_[0]);
  }

 private:
  ByteSource& source_;
  OverlongWatch& watch_;
  std::vector<char> buf_;
  bool ended_ = false;
};

OpentdbImport only_error(std::string text) {
  OpentdbImport bad;
  bad.errors.push_back(std::move(text));
  return bad;
}

std::string overlong_message(const std::string& name, const OverlongWatch& w) {
  return name + ": not Open Trivia Database questions: the text that begins at line " +
         std::to_string(w.line()) + ", column " + std::to_string(w.column()) + " is longer than " +
         std::to_string(kMaxTextBytes) + " bytes (a question file holds texts of at most " +
         std::to_string(field_width("QUESTION")) + " characters)";
}

// Parses the input with `sax`, the watch looking on; false when the parse did not reach the end.
template <typename Sax>
bool parse_watched(ByteSource& bytes, OverlongWatch& watch, Sax& sax) {
  WatchedBuffer buf(bytes, watch);
  std::istream in(&buf);
  const bool parsed = json::sax_parse(in, &sax);
  // An overlong text anywhere is the one message, after a fault of the syntax too.
  buf.drain();
  return parsed;
}

// Keeps the questions of a streamed import in the lists of an OpentdbImport.
class KeptQuestions final : public QuestionSink {
 public:
  void add(const StoredQuestion& q, std::int64_t line) override {
    questions.push_back(q);
    positions.push_back(static_cast<std::size_t>(line));
  }
  void restart() override {
    questions.clear();
    positions.clear();
  }
  std::vector<StoredQuestion> questions;
  std::vector<std::size_t> positions;
};

}  // namespace

OpentdbImport stream_opentdb(const std::function<ByteSource&()>& from_start,
                             const std::string& name, const OpentdbOptions& options,
                             QuestionSink& sink) {
  OpentdbOptions chosen = options;
  if (options.encoding == OpentdbEncoding::Detect) {
    OverlongWatch watch;
    EncodingSniffer sniffer;
    (void)parse_watched(from_start(), watch, sniffer);
    if (watch.found()) return only_error(overlong_message(name, watch));
    const std::optional<OpentdbEncoding> found = sniffer.encoding();
    if (!found) {
      return only_error(name +
                        ": cannot tell how the texts are encoded: the types of some questions "
                        "are in base64, of others not; give --encoding (" +
                        std::string(kOpentdbEncodingNames) + ")");
    }
    chosen.encoding = *found;
  }
  OverlongWatch watch;
  Reader reader(name, chosen, sink);
  const bool parsed = parse_watched(from_start(), watch, reader);
  if (watch.found()) return only_error(overlong_message(name, watch));
  return reader.result(parsed);
}

OpentdbImport import_opentdb(std::string_view text, const std::string& name,
                             const OpentdbOptions& options) {
  std::optional<TextSource> source;
  KeptQuestions kept;
  OpentdbImport read =
      stream_opentdb([&]() -> ByteSource& { return source.emplace(text); }, name, options, kept);
  if (read.errors.empty()) {
    read.questions = std::move(kept.questions);
    read.positions = std::move(kept.positions);
  }
  return read;
}

}  // namespace zt::tools
