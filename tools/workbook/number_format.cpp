// SPDX-License-Identifier: MIT
// Numbers of an Office Open XML sheet shown through their number formats. A .xlsx cell keeps a
// number and the index of a format; the text the spreadsheet shows is made from the two. The
// common forms are covered: General, fixed decimals, thousands separators, percentages, literal
// text around them, and dates and times. A form beyond those (fractions, scientific notation,
// conditions) shows the number as General does.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/workbook/workbook.h"

namespace zt::tools {
namespace {

// The codes of the built-in formats that a file names by number only.
std::string_view builtin_code(std::uint32_t id) {
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
    case 37:
    case 38:
      return "#,##0";
    case 4:
    case 39:
    case 40:
      return "#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 14:
      return "m/d/yyyy";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "m/d/yyyy h:mm";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 49:
      return "@";
    default:
      return "General";
  }
}

// The number as General shows it: up to 15 significant digits, no trailing zeros.
std::string general(double v) {
  if (!std::isfinite(v)) return "#NUM!";
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  // "%.15g" may say 0.30000000000000004 as 0.3 but 1/3 as 0.333333333333333: keep 10 decimals
  // at most, as spreadsheets do in a cell of common width.
  if (s.find('e') == std::string::npos) {
    std::snprintf(buf, sizeof buf, "%.10f", v);
    s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
  }
  return s;
}

// The first section of a format code (the one for positive numbers), with colours, conditions
// and locale tags ([Red], [$-409], [>=100]) left out; elapsed-time brackets ([h]) kept as "h".
struct Section {
  std::string code;  // tokens outside quotes, literals marked by '\x01' + char
  bool date = false;
  bool time = false;
  bool number = false;
};

Section first_section(std::string_view code) {
  Section s;
  bool quoted = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else {
        s.code += '\x01';
        s.code += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      break;
    } else if (c == '\\' && i + 1 < code.size()) {
      s.code += '\x01';
      s.code += code[++i];
    } else if (c == '_' && i + 1 < code.size()) {
      ++i;  // a blank as wide as the next character
      s.code += "\x01 ";
    } else if (c == '*' && i + 1 < code.size()) {
      ++i;  // fill: nothing in a cell's text
    } else if (c == '[') {
      const std::size_t close = code.find(']', i);
      if (close == std::string_view::npos) break;
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'H' || inside[0] == 'm' ||
                              inside[0] == 'M' || inside[0] == 's' || inside[0] == 'S')) {
        s.code += static_cast<char>(inside[0] | 0x20);
        s.time = true;
      } else if (inside.size() > 2 && inside[0] == '$') {
        // [$€-407]: a currency sign before the locale.
        const std::size_t dash = inside.find('-');
        for (char k :
             inside.substr(1, dash == std::string_view::npos ? inside.size() - 1 : dash - 1)) {
          s.code += '\x01';
          s.code += k;
        }
      }
      i = close;
    } else {
      const char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (l == 'y' || l == 'd') s.date = true;
      if (l == 'h' || l == 's') s.time = true;
      if (c == '0' || c == '#' || c == '?') s.number = true;
      s.code += c;
    }
  }
  return s;
}

struct Civil {
  int year = 1900;
  int month = 1;
  int day = 1;
};

// The date of a day count from 1970-01-01 (H. Hinnant's civil_from_days).
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};

// A token of a date section: a run of one letter (`letter` set, `count` long) or literal text.
struct DateToken {
  char letter = 0;
  std::size_t count = 0;
  std::string literal;
};

std::vector<DateToken> date_tokens(std::string_view code) {
  std::vector<DateToken> out;
  for (std::size_t i = 0; i < code.size();) {
    const char ch = code[i];
    if (ch == '\x01' && i + 1 < code.size()) {
      out.push_back({0, 0, std::string(1, code[i + 1])});
      i += 2;
      continue;
    }
    if (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm") {
      out.push_back({'a', 5, {}});
      i += 5;
      continue;
    }
    const char l = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') {
      std::size_t n = 1;
      while (i + n < code.size() && (code[i + n] | 0x20) == l) ++n;
      out.push_back({l, n, {}});
      i += n;
      continue;
    }
    out.push_back({0, 0, std::string(1, ch)});
    ++i;
  }
  return out;
}

// Whether the `m` token at `k` stands for minutes: after an hour or before a second.
bool is_minute(const std::vector<DateToken>& t, std::size_t k) {
  for (std::size_t j = k; j-- > 0;) {
    if (t[j].letter != 0) {
      if (t[j].letter == 'h') return true;
      break;
    }
  }
  for (std::size_t j = k + 1; j < t.size(); ++j) {
    if (t[j].letter != 0) return t[j].letter == 's';
  }
  return false;
}

// A serial date and time through the tokens of a date section.
std::string show_date(double serial, const Section& s, bool date1904) {
  // Day 0 is 1899-12-30 in the 1900 system (whose day 60, 1900-02-29, never was: before it the
  // days count from 1899-12-31), 1904-01-01 in the 1904 system.
  double days = std::floor(serial);
  double seconds = std::round((serial - days) * 86400.0);
  if (seconds >= 86400) {
    days += 1;
    seconds -= 86400;
  }
  std::int64_t from_1970 = 0;
  if (date1904) {
    from_1970 = static_cast<std::int64_t>(days) - 24107;
  } else {
    from_1970 = static_cast<std::int64_t>(days) - 25569 + (days < 61 && days > 0 ? 1 : 0);
  }
  const Civil c = civil_from_days(from_1970);
  const auto secs = static_cast<int>(seconds);
  const int hour = secs / 3600;
  const int minute = secs / 60 % 60;
  const int second = secs % 60;
  const std::vector<DateToken> tokens = date_tokens(s.code);
  bool ampm = false;
  for (const DateToken& t : tokens) ampm = ampm || t.letter == 'a';
  std::string out;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const DateToken& t = tokens[k];
    const std::size_t n = t.count;
    const auto month = static_cast<std::size_t>(c.month - 1);
    switch (t.letter) {
      case 0:
        out += t.literal;
        break;
      case 'a':
        out += hour < 12 ? "AM" : "PM";
        break;
      case 'y':
        out += n <= 2 ? two(c.year % 100) : std::to_string(c.year);
        break;
      case 'm':
        if (is_minute(tokens, k)) {
          out += n == 1 ? std::to_string(minute) : two(minute);
        } else if (n <= 2) {
          out += n == 1 ? std::to_string(c.month) : two(c.month);
        } else {
          out += n == 3 ? kMonths[month].substr(0, 3) : kMonths[month];
        }
        break;
      case 'd':
        if (n <= 2) {
          out += n == 1 ? std::to_string(c.day) : two(c.day);
        } else {
          const auto wd = static_cast<std::size_t>(((from_1970 % 7) + 11) % 7);  // 1970-01-01: Thu
          out += n == 3 ? kDays[wd].substr(0, 3) : kDays[wd];
        }
        break;
      case 'h': {
        const int h = ampm ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
        out += n == 1 ? std::to_string(h) : two(h);
        break;
      }
      default:  // 's'
        out += n == 1 ? std::to_string(second) : two(second);
        break;
    }
  }
  return out;
}

// A number through the tokens of a numeric section: digits before and after the point, the
// thousands separator, a percent sign, literal text around.
std::string show_fixed(double v, const Section& s) {
  const std::string_view code = s.code;
  std::size_t decimals = 0;
  std::size_t min_int = 0;
  bool grouped = false;
  bool percent = false;
  bool after_point = false;
  bool scientific = false;
  std::string before;
  std::string after;
  bool in_number = false;
  bool number_done = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char ch = code[i];
    if (ch == '\x01' && i + 1 < code.size()) {
      (in_number || number_done ? after : before) += code[++i];
      if (in_number) number_done = true;
      in_number = false;
      continue;
    }
    if (ch == '0' || ch == '#' || ch == '?') {
      if (number_done) return general(v);  // two numbers (a fraction): not covered
      in_number = true;
      if (after_point) {
        ++decimals;
      } else if (ch == '0') {
        ++min_int;
      }
    } else if (ch == '.' && in_number) {
      after_point = true;
    } else if (ch == '.' && !number_done) {
      in_number = true;
      after_point = true;
    } else if (ch == ',' && in_number && !after_point) {
      grouped = true;
    } else if (ch == '%') {
      percent = true;
      (in_number || number_done ? after : before) += '%';
      if (in_number) number_done = true;
      in_number = false;
    } else if (ch == 'E' || ch == 'e' || ch == '/') {
      scientific = true;
    } else {
      if (in_number) number_done = true;
      in_number = false;
      (number_done ? after : before) += ch;
    }
  }
  if (scientific) return general(v);
  if (percent) v *= 100;
  const bool negative = v < 0;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(decimals), std::fabs(v));
  std::string digits = buf;
  const std::size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string frac = point == std::string::npos ? "" : digits.substr(point);
  if (whole == "0" && min_int == 0) whole.clear();
  if (grouped) {
    std::string g;
    for (std::size_t k = 0; k < whole.size(); ++k) {
      if (k > 0 && (whole.size() - k) % 3 == 0) g += ',';
      g += whole[k];
    }
    whole = g;
  }
  const bool zero = whole.find_first_not_of("0,") == std::string::npos &&
                    frac.find_first_not_of(".0") == std::string::npos;
  return (negative && !zero ? "-" : "") + before + whole + frac + after;
}

}  // namespace

ShownNumber show_number(double value, std::string_view code, std::uint32_t id, bool date1904) {
  const std::string_view c = code.empty() ? builtin_code(id) : code;
  if (c == "General" || c == "GENERAL" || c == "general" || c == "@" || c.empty()) {
    return {general(value), CellKind::Number};
  }
  const Section s = first_section(c);
  if (s.date || s.time) {
    if (!std::isfinite(value) || value < 0 || value > 2958465)
      return {general(value), CellKind::Number};
    return {show_date(value, s, date1904), s.date ? CellKind::Date : CellKind::Time};
  }
  if (!s.number) return {general(value), CellKind::Number};
  if (!std::isfinite(value) || std::fabs(value) > 1e300) return {general(value), CellKind::Number};
  return {show_fixed(value, s), CellKind::Number};
}

}  // namespace zt::tools
