// SPDX-License-Identifier: MIT
// The template a question writer starts from: a CSV text or an OpenDocument spreadsheet with the
// header row, one example question per category, and the category's name in its column.
#include "tools/workbook/sheet_template.h"

#include <zip.h>

#include <iostream>

#include "game/layout.h"
#include "text/cp437.h"
#include "tools/lib_commands.h"
#include "tools/lib_io.h"

namespace zt::tools {
namespace {

// One example row; `answers` stand in the order A to D, and `correct` is the letter of the right
// one.
struct TemplateRow {
  std::string question;
  std::array<std::string, 4> answers;
  char correct = 'A';
  std::string category;
};

// One example per category; the right answer moves from letter to letter, as it should in a
// quiz.
std::vector<TemplateRow> template_rows() {
  std::vector<TemplateRow> rows;
  for (int c = 1; c <= 6; ++c) {
    TemplateRow r;
    // Category names are held in code page 437, while the spreadsheet's XML declares UTF-8, so the
    // name is converted before it is put into any text.
    r.category = cp437_to_utf8(std::string(category_name(c).value_or("")));
    // Categories 1 to 6 get A, B, C, D, A, B: for c = 5, (5 - 1) % 4 is 0, which is A again.
    r.correct = static_cast<char>('A' + (c - 1) % 4);
    r.question = "Example " + std::to_string(c) + ": write a question of the category \"" +
                 r.category + "\" here. Which answer is right?";
    // Counts the wrong answers used so far. Exactly one of the four letters is the right one, so
    // the index into `kWrong` stops at 2. With B right, A, C and D take the three texts in order.
    std::size_t wrong = 0;
    static constexpr std::array<std::string_view, 3> kWrong = {
        "A wrong answer", "Another wrong answer", "A third wrong answer"};
    for (std::size_t i = 0; i < 4; ++i) {
      r.answers[i] = static_cast<char>('A' + i) == r.correct ? std::string("The right answer")
                                                             : std::string(kWrong[wrong++]);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// The order of the columns. Both writers below put out a row's fields in this same order, and the
// spreadsheet's column count of 7 is written out by hand, so a change here has to be made there
// too.
constexpr std::array<std::string_view, 7> kHeader = {"question", "answer_a", "answer_b", "answer_c",
                                                     "answer_d", "correct",  "category"};

std::string template_csv() {
  std::string out;
  for (std::size_t k = 0; k < kHeader.size(); ++k) {
    if (k > 0) out += ',';
    out += kHeader[k];
  }
  out += '\n';
  for (const TemplateRow& r : template_rows()) {
    append_csv_field(out, r.question);
    for (const std::string& a : r.answers) {
      out += ',';
      append_csv_field(out, a);
    }
    out += ',';
    // A single letter from A to D needs no quoting, nor do the header names, which hold no comma,
    // quote or line end.
    out += r.correct;
    out += ',';
    append_csv_field(out, r.category);
    out += '\n';
  }
  return out;
}

// Works on one character at a time and never looks at its own output, so the ampersand of an
// entity is not escaped again: `a<b&c` gives `a&lt;b&amp;c`. Apostrophes are left as they are,
// which XML allows in element text.
std::string xml_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ods_cell(std::string_view text) {
  // The text goes into a paragraph because that is where the reader of .ods sheets in workbook.cpp
  // takes a cell's text from.
  return "<table:table-cell office:value-type=\"string\"><text:p>" + xml_escaped(text) +
         "</text:p></table:table-cell>";
}

std::string template_content() {
  std::string rows = "<table:table-row>";
  for (std::string_view h : kHeader) rows += ods_cell(h);
  rows += "</table:table-row>";
  for (const TemplateRow& r : template_rows()) {
    rows += "<table:table-row>" + ods_cell(r.question);
    for (const std::string& a : r.answers) rows += ods_cell(a);
    rows += ods_cell(std::string(1, r.correct)) + ods_cell(r.category) + "</table:table-row>";
  }
  // The prefixes are free to choose but the namespace URIs are not: the reader matches elements by
  // URI, and a changed one would make the table invisible to it.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "office:version=\"1.2\"><office:body><office:spreadsheet>"
         "<table:table table:name=\"Questions\">"
         "<table:table-column table:number-columns-repeated=\"7\"/>" +
         rows + "</table:table></office:spreadsheet></office:body></office:document-content>\n";
}

// Used both for the `mimetype` entry and for the root entry of the manifest, which must agree. The
// reader also recognises an OpenDocument spreadsheet by this text.
constexpr std::string_view kOdsMime = "application/vnd.oasis.opendocument.spreadsheet";

std::string template_manifest() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
         "manifest:version=\"1.2\">"
         "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
         "manifest:media-type=\"" +
         std::string(kOdsMime) +
         "\"/>"
         "<manifest:file-entry manifest:full-path=\"content.xml\" "
         "manifest:media-type=\"text/xml\"/>"
         "</manifest:manifest>\n";
}

// Writes the .ods archive at `path` (a new file); false with `why` when libzip cannot.
bool write_ods(const std::string& path, std::string& why) {
  int err = 0;
  // ZIP_EXCL makes this fail when a file already stands at `path`, so nothing is overwritten here.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
  if (z == nullptr) {
    why = "cannot make the archive";
    return false;
  }
  // The parts must outlive zip_close, which reads them.
  const std::string content = template_content();
  const std::string manifest = template_manifest();
  const std::pair<const char*, const std::string*> parts[] = {{"content.xml", &content},
                                                              {"META-INF/manifest.xml", &manifest}};
  bool ok = true;
  // The media type comes first and unpacked, so that a program can tell the file by its bytes.
  zip_source_t* mime = zip_source_buffer(z, kOdsMime.data(), kOdsMime.size(), 0);
  const zip_int64_t mi = mime == nullptr ? -1 : zip_file_add(z, "mimetype", mime, ZIP_FL_ENC_UTF_8);
  if (mi < 0) {
    // zip_file_add() takes over the source only when it succeeds; after a failure it is still ours
    // to free. A null source is accepted and ignored.
    zip_source_free(mime);
    ok = false;
  } else {
    zip_set_file_compression(z, static_cast<zip_uint64_t>(mi), ZIP_CM_STORE, 0);
  }
  for (const auto& [name, text] : parts) {
    zip_source_t* s = zip_source_buffer(z, text->data(), text->size(), 0);
    if (s == nullptr || zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(s);
      ok = false;
    }
  }
  if (!ok) {
    // The message belongs to the archive handle, so it is copied before zip_discard() frees that
    // handle.
    why = zip_strerror(z);
    zip_discard(z);
    return false;
  }
  // The archive is written out only here, so a full disk, say, shows up now rather than at the
  // calls above. A failed zip_close() leaves the handle open, hence the discard; a successful one
  // frees it.
  if (zip_close(z) != 0) {
    why = zip_strerror(z);
    zip_discard(z);
    return false;
  }
  return true;
}

// Only `s` is folded to lower case, and only for ASCII letters, so `end` must be given in lower
// case: `Quiz.ODS` matches ".ods".
bool ends_with(std::string_view s, std::string_view end) {
  if (s.size() < end.size()) return false;
  std::string tail(s.substr(s.size() - end.size()));
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == end;
}

}  // namespace

int write_template(const std::string& path, bool replace, std::ostream& out) {
  if (path.empty() || path == "-") {
    out << template_csv();
    // Flushed before the check, since a write error may stay hidden while the text is still
    // buffered.
    out.flush();
    if (!out) throw Failure{kExitIo, "writing to standard output failed"};
    return kExitOk;
  }
  const bool ods = ends_with(path, ".ods");
  if (!ods && !ends_with(path, ".csv")) {
    throw Failure{kExitUsage,
                  path + ": a template is a .csv or an .ods file (the name tells which)"};
  }
  // Both formats are written through `target`, and commit() comes last, so a failure on the way
  // throws before anything is committed.
  NewFile target(path, replace);
  if (ods) {
    std::string why;
    // libzip opens its file by name, so it gets the temporary path, while the message names the
    // path the user asked for.
    if (!write_ods(target.temp_path(), why)) throw Failure{kExitCantCreate, path + ": " + why};
  } else {
    target.append(template_csv());
  }
  target.commit();
  // Printed only when a file was made; on the other branch `out` carries the CSV itself, and this
  // line would end up in it. The 6 repeats the loop bound in template_rows().
  out << path
      << ": a template with 6 example questions, one for each category; write your own "
         "over them, then: zunktriv-lib import "
      << path << "\n";
  return kExitOk;
}

}  // namespace zt::tools
