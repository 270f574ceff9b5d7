// SPDX-License-Identifier: MIT
// Fuzz target for the colour-spec parser. The input is two specs separated by the first line
// feed: the first is applied to a fresh spec, the second on top of it.
//
// Rules checked: every pair has a foreground 0-15 and a background 0-7 that its attribute byte
// carries; letters read the same in either case; "+" and "*" add bright and blink wherever
// they stand; a spec sets exactly the pairs it gives (pair 2 without pair 5 also sets 5),
// returns the previous spec as text, and its text sets the same pairs again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/colour.h"
#include "fuzz/fuzz_check.h"

namespace {

using zt::ColourPair;
using zt::ColourSpec;
using zt::fuzz::show;

constexpr std::string_view kStartUp = "W/N,N/W,N,N,N/W";

std::string describe(const ColourPair& p) {
  return "fg " + std::to_string(p.fg) + " bg " + std::to_string(p.bg) + (p.blink ? " blink" : "") +
         (p.underline ? " underline" : "");
}

void check_pair(const ColourPair& p, std::string_view text) {
  ZT_FUZZ_CHECK(p.fg <= 15 && p.bg <= 7, show(text) + " gave " + describe(p));
  const std::uint8_t a = p.attribute();
  ZT_FUZZ_CHECK((a & 0x0F) == p.fg && ((a >> 4) & 0x07) == p.bg && ((a & 0x80) != 0) == p.blink,
                show(text) + " gave attribute " + std::to_string(a) + " for " + describe(p));
}

std::string with_case(std::string_view text, bool upper) {
  std::string out(text);
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void check_parse_pair(std::string_view text) {
  const ColourPair p = zt::parse_pair(text);
  check_pair(p, text);

  const ColourPair up = zt::parse_pair(with_case(text, true));
  const ColourPair low = zt::parse_pair(with_case(text, false));
  ZT_FUZZ_CHECK(up == p && low == p, show(text) + " reads differently in upper or lower case");

  const std::string bright = "+" + std::string(text);
  const ColourPair b = zt::parse_pair(bright);
  ZT_FUZZ_CHECK(b.fg == (p.fg | 8) && b.bg == p.bg && b.blink == p.blink,
                show(bright) + " gave " + describe(b) + ", without the + " + describe(p));
  const std::string blink = std::string(text) + "*";
  const ColourPair k = zt::parse_pair(blink);
  ZT_FUZZ_CHECK(k.fg == p.fg && k.bg == p.bg && k.blink,
                show(blink) + " gave " + describe(k) + ", without the * " + describe(p));
}

bool blank(std::string_view piece) {
  return piece.find_first_not_of(' ') == std::string_view::npos;
}

// Applies `spec` to `s` and checks the result against the rules, with parse_pair as the
// reference for a single pair.
void check_set(ColourSpec& s, std::string_view spec) {
  const ColourSpec before = s;
  const std::string previous = s.set(spec);
  ZT_FUZZ_CHECK(previous == before.text(),
                show(spec) + " returned " + show(previous) + " for " + show(before.text()));

  if (spec.empty()) {
    ZT_FUZZ_CHECK(s.text() == kStartUp, "the empty spec gave " + show(s.text()));
  } else {
    bool given[5] = {};
    std::size_t start = 0;
    for (int i = 0; i < 5; ++i) {
      const std::size_t comma = spec.find(',', start);
      const std::string_view piece =
          spec.substr(start, comma == std::string_view::npos ? spec.npos : comma - start);
      if (!blank(piece)) {
        given[i] = true;
        ZT_FUZZ_CHECK(s.pair(i) == zt::parse_pair(piece),
                      show(spec) + ": pair " + std::to_string(i + 1) + " is " +
                          describe(s.pair(i)) + ", its text " + show(piece) + " reads " +
                          describe(zt::parse_pair(piece)));
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    for (int i = 0; i < 5; ++i) {
      if (given[i]) continue;
      const ColourPair& expected =
          (i == zt::kUnselected && given[zt::kEnhanced]) ? s.pair(zt::kEnhanced) : before.pair(i);
      ZT_FUZZ_CHECK(s.pair(i) == expected, show(spec) + ": pair " + std::to_string(i + 1) +
                                               " was not given but is now " + describe(s.pair(i)));
    }
  }
  for (int i = 0; i < 5; ++i) check_pair(s.pair(i), spec);

  // The text form sets the same pairs on a fresh spec, and reads back unchanged.
  const std::string text = s.text();
  ColourSpec again;
  (void)again.set(text);
  for (int i = 0; i < 5; ++i) {
    ZT_FUZZ_CHECK(again.pair(i) == s.pair(i),
                  show(spec) + ": its text " + show(text) + " sets pair " + std::to_string(i + 1) +
                      " to " + describe(again.pair(i)) + " instead of " + describe(s.pair(i)));
  }
  ZT_FUZZ_CHECK(again.text() == text, show(text) + " reads back as " + show(again.text()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view first = input.substr(0, nl);
  const std::string_view second =
      nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  check_parse_pair(first);
  ColourSpec s;
  check_set(s, first);
  if (nl != std::string_view::npos) {
    check_parse_pair(second);
    check_set(s, second);
  }
  return 0;
}
