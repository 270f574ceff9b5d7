// Questions from Open Trivia Database JSON.
#include "tools/opentdb_import.h"

#include <nlohmann/json.hpp>

#include <random>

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

std::string trim(std::string s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

// Why the database gave no questions, by its response code.
std::string response_text(int code) {
  switch (code) {
    case 1: return "there were not enough questions for the query";
    case 2: return "the query had an invalid parameter";
    case 3: return "the session token was not found";
    case 4: return "the session token has returned every question";
    case 5: return "too many requests were made";
    default: return "an unknown response code";
  }
}

}  // namespace

OpentdbImport import_opentdb(std::string_view text, const std::string& name, const OpentdbOptions& options) {
  OpentdbImport out;
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // Not only syntax errors: a number beyond the range of a double (1e400) ends the parse
    // with an out_of_range error, which must not escape either.
    std::string what = e.what();
    const std::size_t bracket = what.find("] ");
    if (bracket != std::string::npos) what.erase(0, bracket + 2);
    out.errors.push_back(name + ": not valid JSON: " + safe_text(what));
    return out;
  }
  if (!doc.is_object() || !doc.contains("results") || !doc["results"].is_array()) {
    out.errors.push_back(name + ": not Open Trivia Database questions (an object with a \"results\" list is expected)");
    return out;
  }
  if (doc.contains("response_code")) {
    const json& code = doc["response_code"];
    if (!code.is_number_integer()) {
      out.errors.push_back(name + ": \"response_code\" is not a whole number");
      return out;
    }
    if (code.get<long long>() != 0) {
      const int c = static_cast<int>(code.get<long long>());
      out.errors.push_back(name + ": the database answered with response code " + std::to_string(c) + " (" +
                           response_text(c) + ") and holds no questions");
      return out;
    }
  }

  const int question_width = field_width("QUESTION");
  const int answer_width = field_width("ANSWER_A");
  std::mt19937 gen(options.seed);
  const json& results = doc["results"];
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string where = name + ": question " + std::to_string(i + 1) + ": ";
    const json& item = results[i];
    std::vector<std::string> faults;
    if (!item.is_object()) {
      out.errors.push_back(where + "not an object");
      continue;
    }
    auto text_of = [&](const json& v, const std::string& what) -> std::optional<std::string> {
      if (!v.is_string()) {
        faults.push_back(what + " is not a text");
        return std::nullopt;
      }
      return v.get<std::string>();
    };
    const std::string type = item.contains("type") && item["type"].is_string() ? item["type"].get<std::string>() : "";
    if (type == "boolean") {
      ++out.true_false_skipped;
      continue;
    }
    if (type != "multiple") {
      out.errors.push_back(where + "the type is " + (type.empty() ? std::string("missing") : "\"" + safe_text(type) + "\"") +
                           ", not \"multiple\" or \"boolean\"");
      continue;
    }
    // Drawn for every multiple-choice question, so a skipped one does not move the others.
    const auto position = static_cast<std::size_t>(gen() % 4);

    auto member_text = [&](const char* key, const std::string& what) -> std::optional<std::string> {
      if (!item.contains(key)) {
        faults.push_back(what + " is missing");
        return std::nullopt;
      }
      return text_of(item[key], what);
    };
    const std::optional<std::string> question = member_text("question", "the question");
    const std::optional<std::string> right = member_text("correct_answer", "the right answer");
    std::vector<std::string> wrong;
    if (!item.contains("incorrect_answers") || !item["incorrect_answers"].is_array()) {
      faults.push_back("the list of wrong answers is missing");
    } else if (item["incorrect_answers"].size() != 3) {
      faults.push_back("it has " + std::to_string(item["incorrect_answers"].size()) +
                       " wrong answers, a multiple-choice question has 3");
    } else {
      for (std::size_t k = 0; k < 3; ++k) {
        if (auto w = text_of(item["incorrect_answers"][k], "wrong answer " + std::to_string(k + 1))) {
          wrong.push_back(*w);
        }
      }
    }

    StoredQuestion q;
    q.category = options.category;
    q.viewed = 'N';
    q.correct = static_cast<char>('A' + position);
    // Stores one text, or notes why it cannot be stored.
    auto store = [&](const std::string& raw, const std::string& what, int width, std::string& into) {
      const std::string plain = trim(plain_typography(decode_html_entities(raw)));
      if (plain.empty()) {
        faults.push_back(what + " is empty");
        return;
      }
      const Cp437Result c = utf8_to_cp437(plain);
      if (c.fault) {
        faults.push_back(what + " \"" + safe_text(plain) + "\": at character " + std::to_string(c.fault->column) + ", " +
                         c.fault->what);
        return;
      }
      if (c.text.size() > static_cast<std::size_t>(width)) {
        faults.push_back(what + " has " + std::to_string(c.text.size()) + " characters, more than the " +
                         std::to_string(width) + " the question file holds");
        return;
      }
      into = c.text;
    };
    if (question) store(*question, "the question", question_width, q.question);
    if (right && wrong.size() == 3) {
      std::size_t w = 0;
      for (std::size_t slot = 0; slot < 4; ++slot) {
        const char letter = static_cast<char>('A' + slot);
        if (slot == position) {
          store(*right, std::string("the right answer (") + letter + ")", answer_width, q.answers[slot]);
        } else {
          store(wrong[w++], std::string("answer ") + letter, answer_width, q.answers[slot]);
        }
      }
    }
    if (faults.empty()) {
      out.questions.push_back(std::move(q));
      continue;
    }
    for (const std::string& f : faults) {
      if (options.skip_bad) {
        out.notes.push_back(where + f);
      } else {
        out.errors.push_back(where + f);
      }
    }
    if (options.skip_bad) ++out.bad_skipped;
  }
  return out;
}

}  // namespace zt::tools
