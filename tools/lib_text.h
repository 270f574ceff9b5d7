// SPDX-License-Identifier: MIT
// Text conversions of the question-library tool (its UTF-8 decoder is the program's one, in
// text/utf8.h): UTF-8 to code page 437 with the position of the first character that cannot be
// converted, and HTML character references.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace zt::tools {

// Why a text cannot be stored: the 1-based position of the offending character (counted in
// characters, not bytes) and what is wrong with it.
struct TextFault {
  std::size_t column = 0;
  std::string what;
};

// The code page 437 form of a UTF-8 text, or the first fault: a byte sequence that is not
// UTF-8, a control character (the game shows every byte as a glyph, so a tab or a line break
// would change the text), or a character that code page 437 lacks.
struct Cp437Result {
  std::string text;
  std::optional<TextFault> fault;
};
Cp437Result utf8_to_cp437(std::string_view utf8);

// The number of characters of a UTF-8 text (bytes that begin no character are not counted).
std::size_t utf8_length(std::string_view utf8);

// A text from the input made safe to print in a message: visible() (text/visible.h), the one
// form in which every message shows outside text (\e, \x07, \u202e, \xff for a byte that is
// not UTF-8).
std::string safe_text(std::string_view utf8);

// How many characters of a text from the input a message quotes: a longer text is cut there and
// an ellipsis follows, so that a 60 MB field does not make a 60 MB line.
inline constexpr std::size_t kQuotedChars = 60;

// safe_text() of at most the first `limit` characters of a text, with "…" after them when the
// text was longer.
std::string safe_excerpt(std::string_view utf8, std::size_t limit = kQuotedChars);

// `text` between double quotes, as a message shows a text of the input.
std::string in_quotes(std::string_view text);

// A message of the JSON parser made safe to print, with the input it quotes ("last read:
// '...'") cut to kQuotedChars characters.
std::string safe_parser_message(std::string_view message);

// How many messages of one kind (errors, warnings, notes) a command lists in full: the others
// are counted, and the count is told, so that a file with millions of faults gives a short
// report rather than millions of lines.
inline constexpr std::size_t kListedMessages = 20;

// Adds `message` to `listed` while it holds fewer than kListedMessages, else counts it in
// `unlisted`.
void add_listed(std::vector<std::string>& listed, std::size_t& unlisted, std::string message);

// "U+00E9 (é)": a character named by its code point, and shown when that is safe.
std::string describe_char(char32_t cp);

// Replaces HTML character references (&amp; &eacute; &#233; &#xE9;) by the characters they
// stand for. A reference that names no character is left as it is.
std::string decode_html_entities(std::string_view text);

// The character sets an input file may be written in. Every one but UTF-8 has one byte per
// character; their bytes 0x00 to 0x7F are ASCII (line breaks and separators included, also in
// code page 437, whose glyphs for those bytes are not text characters in a file).
enum class Charset { Utf8, Windows1252, Latin1, Latin9, Cp437 };

// The charset of a name as the command line takes it ("utf-8", "windows-1252", "cp1252",
// "iso-8859-1", "latin1", "iso-8859-15", "latin9", "cp437", "ibm437", case and "-"/"_" alike).
std::optional<Charset> charset_named(std::string_view name);
// The name a message uses for a charset ("Windows-1252").
std::string_view charset_name(Charset c);
// The names the command line takes, for help and messages.
inline constexpr std::string_view kCharsetNames =
    "utf-8, windows-1252, iso-8859-1, iso-8859-15 or cp437";

// A text in a single-byte charset as UTF-8, or the offset of the first byte that the charset
// does not define (Windows-1252 leaves five bytes undefined; ISO-8859-1 and -15 give the bytes
// 0x80 to 0x9F to control characters, which no text of a question holds) and why.
struct CharsetResult {
  std::string utf8;
  std::optional<std::size_t> bad_offset;
  std::string what;
};
CharsetResult decode_charset(std::string_view text, Charset c);

}  // namespace zt::tools
