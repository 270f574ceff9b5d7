// SPDX-License-Identifier: MIT
// Streams for the tool's messages and reports.
#include "tools/visible_stream.h"

#include <iostream>

#include "text/utf8.h"
#include "text/visible.h"

namespace zt::tools {
namespace {

// Where the last character of `text` that is cut short begins: text.size() when none is.
std::size_t cut_character(const std::string& text) {
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(text[n - back]);
    if (is_utf8_continuation(b)) continue;  // look further back for the lead byte
    const std::size_t len = utf8_sequence_length(b);
    return len > back ? n - back : n;
  }
  return n;
}

}  // namespace

VisibleLinesBuf::~VisibleLinesBuf() {
  (void)pass_on(true);
}

bool VisibleLinesBuf::pass_on(bool all) {
  const std::size_t end = all ? held_.size() : cut_character(held_);
  if (end == 0) return true;
  const std::string shown = visible(std::string_view(held_).substr(0, end), LineBreaks::Kept);
  held_.erase(0, end);
  const auto size = static_cast<std::streamsize>(shown.size());
  return target_->sputn(shown.data(), size) == size;
}

VisibleLinesBuf::int_type VisibleLinesBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  held_ += traits_type::to_char_type(ch);
  if (held_.back() == '\n' && !pass_on(true)) return traits_type::eof();
  return ch;
}

std::streamsize VisibleLinesBuf::xsputn(const char* s, std::streamsize n) {
  held_.append(s, static_cast<std::size_t>(n));
  if (held_.find('\n') != std::string::npos) {
    // Whole lines go on at once; the rest waits for its line break or a flush.
    const std::size_t last = held_.rfind('\n') + 1;
    std::string rest = held_.substr(last);
    held_.resize(last);
    const bool ok = pass_on(true);
    held_ = std::move(rest);
    if (!ok) return 0;
  }
  return n;
}

int VisibleLinesBuf::sync() {
  const bool ok = pass_on(false);
  return ok && target_->pubsync() == 0 ? 0 : -1;
}

std::ostream& report_out() {
  static VisibleLinesBuf buf(std::cout.rdbuf());
  static std::ostream out(&buf);
  out.tie(nullptr);
  return out;
}

VisibleStandardError::VisibleStandardError() : buf_(std::cerr.rdbuf()) {
  std::cerr.rdbuf(&buf_);
}

VisibleStandardError::~VisibleStandardError() {
  std::cerr.flush();
  std::cerr.rdbuf(buf_.target());
}

}  // namespace zt::tools
