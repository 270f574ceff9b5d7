// Questions from Open Trivia Database JSON.
#include "tools/opentdb_import.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "game/question_schema.h"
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

// Where the first text of the JSON longer than kMaxTextBytes begins (line and column, counted
// from 1 in bytes as the parser counts them), if there is one. A text runs from a quote to the
// next quote that no backslash escapes, or to the end of the input.
std::optional<std::pair<std::size_t, std::size_t>> overlong_text(std::string_view text) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
      continue;
    }
    if (text[i] != '"') continue;
    const std::size_t open = i;
    const std::size_t open_line = line;
    const std::size_t open_column = open - line_start + 1;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\') {
        ++i;  // the escaped character, whatever it is
      } else if (text[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    if (i - open > kMaxTextBytes) return std::pair{open_line, open_column};
  }
  return std::nullopt;
}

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

// Stores one text of the database, its references and typography made plain, into `into`, or
// notes why it cannot be stored in a field of `width` characters. `what` names it in the fault.
void store_text(const std::string& raw, const std::string& what, int width, std::string& into,
                std::vector<std::string>& faults) {
  const std::string plain = trim(plain_typography(decode_html_entities(raw)));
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
}

// Reads the questions while the JSON is parsed, one result at a time, keeping only what the
// import uses: memory follows the questions kept, not the size or the shape of the document.
class Reader {
 public:
  using string_t = json::string_t;

  Reader(const std::string& name, const OpentdbOptions& options) : name_(name), options_(options) {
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
    return std::move(out_);
  }

 private:
  enum class Where { Root, Results, Item, WrongAnswers, Other };
  enum class Value { None, Whole, Text, Other };

  Where top() const { return stack_.empty() ? Where::Other : stack_.back(); }

  void restart() {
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
    if (item.type == "boolean") {
      ++out_.true_false_skipped;
      return;
    }
    if (item.type != "multiple") {
      const std::string type =
          item.type.empty() ? std::string("missing") : "\"" + safe_excerpt(item.type) + "\"";
      add_listed(out_.errors, out_.errors_unlisted,
                 where() + "the type is " + type + ", not \"multiple\" or \"boolean\"");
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
    if (question) store_text(*question, "the question", question_width_, q.question, faults);
    if (right && wrong.size() == 3) store_answers(*right, wrong, position, q, faults);
    if (faults.empty()) {
      out_.questions.push_back(std::move(q));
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
                   q.answers[slot], faults);
      } else {
        store_text(*wrong[w++], std::string("answer ") + letter, answer_width_, q.answers[slot],
                   faults);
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

  const std::string& name_;
  const OpentdbOptions& options_;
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
  OpentdbImport out_;
};

}  // namespace

OpentdbImport import_opentdb(std::string_view text, const std::string& name,
                             const OpentdbOptions& options) {
  if (const auto at = overlong_text(text)) {
    OpentdbImport bad;
    bad.errors.push_back(
        name + ": not Open Trivia Database questions: the text that begins at line " +
        std::to_string(at->first) + ", column " + std::to_string(at->second) + " is longer than " +
        std::to_string(kMaxTextBytes) + " bytes (a question file holds texts of at most " +
        std::to_string(field_width("QUESTION")) + " characters)");
    return bad;
  }
  Reader reader(name, options);
  const bool parsed = json::sax_parse(text.begin(), text.end(), &reader);
  return reader.result(parsed);
}

}  // namespace zt::tools
