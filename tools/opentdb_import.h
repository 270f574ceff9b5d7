// SPDX-License-Identifier: MIT
// Questions from the JSON that the Open Trivia Database serves: multiple-choice questions become
// questions of one category, the right answer placed at a random position (the same for the same
// seed); true/false questions are skipped. The texts come in one of the database's encodings
// (HTML character references by default, URL encoding, base64), told from the data or given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib_write.h"
#include "tools/record_source.h"

namespace zt::tools {

// How the texts of a response are encoded: the database's `encode` parameter.
enum class OpentdbEncoding {
  Detect,     // told from the data
  Html,       // the default: HTML character references (&quot; &#039;)
  UrlLegacy,  // encode=urlLegacy: percent escapes, "+" for a blank
  Url3986,    // encode=url3986: percent escapes only (RFC 3986)
  Base64,     // encode=base64: every text in base64, the type too
};

// The encoding of a name as the command line takes it ("html" or "default", "urlLegacy",
// "url3986", "base64"; case alike).
std::optional<OpentdbEncoding> opentdb_encoding_named(std::string_view name);
// The name of an encoding as the database's `encode` parameter spells it ("default" for HTML).
std::string_view opentdb_encoding_name(OpentdbEncoding e);
inline constexpr std::string_view kOpentdbEncodingNames = "html, urlLegacy, url3986 or base64";

struct OpentdbOptions {
  OpentdbEncoding encoding = OpentdbEncoding::Detect;
  bool strict = false;     // refuse typographic characters instead of writing their plain forms
  int category = 1;        // the category every question gets, 1 to 6
  std::uint32_t seed = 0;  // the seed of the answer positions
  bool skip_bad = false;   // skip questions that cannot be stored instead of refusing them all
};

// What an import read. Errors and notes are listed up to kListedMessages each (lib_text.h);
// the others are counted.
struct OpentdbImport {
  std::vector<StoredQuestion> questions;
  std::vector<std::size_t> positions;  // where each question stands among the results, from 1
  std::size_t count = 0;               // the questions read (given to the sink, when streamed)
  std::vector<std::string>
      errors;  // one line each, "FILE: question 4: ..."; empty when all is well
  std::size_t errors_unlisted = 0;  // errors beyond those listed
  std::size_t true_false_skipped = 0;
  std::size_t bad_skipped =
      0;  // with skip_bad: questions left out, each with its reasons in `notes`
  std::vector<std::string> notes;                    // why the skipped questions were left out
  std::size_t notes_unlisted = 0;                    // notes beyond those listed
  OpentdbEncoding encoding = OpentdbEncoding::Html;  // how the texts were read
  std::size_t folded = 0;  // typographic characters written in their plain forms
};

// Reads the JSON text `json` of the file called `name`. The text is parsed as a stream: only
// the questions and the messages are kept, and a document nested more than 64 levels deep is
// refused.
OpentdbImport import_opentdb(std::string_view json, const std::string& name,
                             const OpentdbOptions& options);

// Reads the JSON as a stream, as import_opentdb() reads it, giving each question to `sink` as it
// comes with its position among the results (`questions` and `positions` stay empty).
// `from_start` gives the input from its first byte; it is asked twice when the encoding is told
// from the data. Nothing that the sink was given is to be kept when there are errors. Throws
// Failure when reading fails.
OpentdbImport stream_opentdb(const std::function<ByteSource&()>& from_start,
                             const std::string& name, const OpentdbOptions& options,
                             QuestionSink& sink);

}  // namespace zt::tools
