// SPDX-License-Identifier: MIT
// Fuzz target for the Open Trivia Database importer: the input is the JSON text.
//
// Rules checked:
// - the importer reports every fault in its result and never throws;
// - every question fits the question file: texts not empty, without blanks around them and
//   within their widths, the right answer A to D, the category asked for, not yet asked;
// - leaving bad questions out (skip_bad) moves their faults from the errors to the notes and
//   changes nothing else; another seed moves the right answers, never the questions or which
//   text is right;
// - at most kListedMessages errors and as many notes are listed, the others counted;
// - the encoding is told from the data, or given as any of the four, and the rules above hold
//   either way; strict rules write no plain forms and never read more questions;
// - every message begins with the file's name, carries nothing that acts on a terminal and is
//   of readable length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_text.h"
#include "questions/question_schema.h"
#include "tools/lib_text.h"
#include "tools/opentdb_import.h"

namespace {

using zt::fuzz::check_message;
using zt::fuzz::show;
using zt::tools::OpentdbImport;
using zt::tools::OpentdbOptions;

const std::string kName = "questions.json";

OpentdbImport run(std::string_view json, const OpentdbOptions& options) {
  try {
    return zt::tools::import_opentdb(json, kName, options);
  } catch (const std::exception& e) {
    zt::fuzz::fail(__FILE__, __LINE__, "no exception",
                   std::string("the importer threw: ") + e.what());
  } catch (...) {
    zt::fuzz::fail(__FILE__, __LINE__, "no exception",
                   "the importer threw something that is not an exception");
  }
}

void check_import(const OpentdbImport& r, const OpentdbOptions& options) {
  const std::size_t question_width = static_cast<std::size_t>(zt::question_schema()[0].width);
  const std::size_t answer_width = static_cast<std::size_t>(zt::question_schema()[1].width);
  for (std::size_t i = 0; i < r.questions.size(); ++i) {
    const auto& q = r.questions[i];
    const std::string where = "question " + std::to_string(i + 1) + ": ";
    auto fits = [&](const std::string& t, std::size_t width) {
      return !t.empty() && t.front() != ' ' && t.back() != ' ' && t.size() <= width;
    };
    ZT_FUZZ_CHECK(fits(q.question, question_width), where + "the question is " + show(q.question));
    for (const std::string& a : q.answers)
      ZT_FUZZ_CHECK(fits(a, answer_width), where + "an answer is " + show(a));
    ZT_FUZZ_CHECK(q.correct >= 'A' && q.correct <= 'D',
                  where + "right answer " + show(std::string(1, q.correct)));
    ZT_FUZZ_CHECK(q.category == options.category && q.viewed == 'N',
                  where + "category " + std::to_string(q.category) + ", asked mark " +
                      show(std::string(1, q.viewed)));
  }
  for (const std::string& e : r.errors) check_message(e, kName, "an error");
  for (const std::string& n : r.notes) check_message(n, kName, "a note");
  const std::size_t listed = zt::tools::kListedMessages;
  ZT_FUZZ_CHECK(r.errors.size() <= listed && (r.errors_unlisted == 0 || r.errors.size() == listed),
                std::to_string(r.errors.size()) + " errors listed, " +
                    std::to_string(r.errors_unlisted) + " more");
  ZT_FUZZ_CHECK(r.notes.size() <= listed && (r.notes_unlisted == 0 || r.notes.size() == listed),
                std::to_string(r.notes.size()) + " notes listed, " +
                    std::to_string(r.notes_unlisted) + " more");
  if (!options.skip_bad) {
    ZT_FUZZ_CHECK(r.notes.empty() && r.bad_skipped == 0, "questions were skipped without skip_bad");
  } else {
    ZT_FUZZ_CHECK(r.bad_skipped <= r.notes.size() + r.notes_unlisted,
                  std::to_string(r.bad_skipped) + " questions skipped with " +
                      std::to_string(r.notes.size() + r.notes_unlisted) + " notes");
  }
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);

  OpentdbOptions strict;
  strict.category = 1 + static_cast<int>(size % 6);
  strict.seed = 7;
  OpentdbOptions lenient = strict;
  lenient.skip_bad = true;
  OpentdbOptions reseeded = strict;
  reseeded.seed = 20240601;

  const OpentdbImport a = run(json, strict);
  const OpentdbImport b = run(json, lenient);
  const OpentdbImport c = run(json, reseeded);
  check_import(a, strict);
  check_import(b, lenient);
  check_import(c, reseeded);

  // skip_bad only decides where the faults of bad questions go. When every message is listed
  // they are the same messages; either way there are as many.
  // The questions read are counted: an import with errors keeps none of them, since nothing
  // will be written.
  ZT_FUZZ_CHECK(a.count == b.count && a.true_false_skipped == b.true_false_skipped,
                "skip_bad changed the questions read");
  ZT_FUZZ_CHECK(a.errors.empty() ? a.questions.size() == a.count : a.questions.empty(),
                "questions kept beside errors, or not all kept without them");
  ZT_FUZZ_CHECK(a.errors.size() + a.errors_unlisted ==
                    b.errors.size() + b.errors_unlisted + b.notes.size() + b.notes_unlisted,
                "skip_bad changed the number of messages");
  if (a.errors_unlisted == 0 && b.errors_unlisted == 0 && b.notes_unlisted == 0) {
    std::vector<std::string> moved = b.errors;
    moved.insert(moved.end(), b.notes.begin(), b.notes.end());
    ZT_FUZZ_CHECK(sorted(a.errors) == sorted(moved),
                  "skip_bad changed the messages, not only where they go");
  }
  for (std::size_t i = 0; i < a.questions.size(); ++i) {
    ZT_FUZZ_CHECK(a.questions[i].question == b.questions[i].question &&
                      a.questions[i].answers == b.questions[i].answers &&
                      a.questions[i].correct == b.questions[i].correct,
                  "skip_bad changed question " + std::to_string(i + 1));
  }

  // Each encoding given, whatever the data: faults are told, never thrown.
  for (const auto encoding :
       {zt::tools::OpentdbEncoding::Html, zt::tools::OpentdbEncoding::UrlLegacy,
        zt::tools::OpentdbEncoding::Url3986, zt::tools::OpentdbEncoding::Base64}) {
    OpentdbOptions given = strict;
    given.encoding = encoding;
    check_import(run(json, given), given);
  }
  OpentdbOptions no_plain_forms = strict;
  no_plain_forms.strict = true;
  const OpentdbImport d = run(json, no_plain_forms);
  check_import(d, no_plain_forms);
  ZT_FUZZ_CHECK(d.folded == 0 && d.questions.size() <= a.questions.size(),
                "strict rules wrote plain forms or read more questions");

  // Another seed: the same questions, the same right answers, the same four answers.
  ZT_FUZZ_CHECK(a.questions.size() == c.questions.size() &&
                    a.errors.size() + a.errors_unlisted == c.errors.size() + c.errors_unlisted,
                "the seed changed which questions were read");
  for (std::size_t i = 0; i < a.questions.size(); ++i) {
    const auto& x = a.questions[i];
    const auto& y = c.questions[i];
    auto right = [](const zt::tools::StoredQuestion& q) {
      return q.answers[static_cast<std::size_t>(q.correct - 'A')];
    };
    std::vector<std::string> xs(x.answers.begin(), x.answers.end());
    std::vector<std::string> ys(y.answers.begin(), y.answers.end());
    ZT_FUZZ_CHECK(x.question == y.question && right(x) == right(y) && sorted(xs) == sorted(ys),
                  "the seed changed question " + std::to_string(i + 1) +
                      " beyond the place of its right answer");
  }
  return 0;
}
