// SPDX-License-Identifier: MIT
// Where the importers' records come from.
#include "tools/record_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/lib_io.h"
#include "tools/lib_text.h"

namespace zt::tools {

// Keeps a pointer to the field, so the field must outlive the walk and its text must stay
// unchanged.
SourceChars::SourceChars(const SourceField& field)
    : field_(&field), line_(field.line), column_(field.quoted ? field.column + 1 : field.column) {}

bool SourceChars::next(SourceChar& c) {
  const std::string& text = field_->text;
  if (at_ >= text.size()) return false;
  const Utf8Char u = decode_utf8(text, at_);
  c = SourceChar{u.cp, line_, column_, at_, u.size};
  if (u.cp == U'\n') {
    ++line_;
    column_ = 1;
  } else if (doubled_ < field_->doubled.size() && field_->doubled[doubled_] == at_) {
    column_ += 2;
    ++doubled_;
  } else {
    ++column_;
  }
  at_ += u.size;
  return true;
}

std::string RecordSource::where(std::int64_t line, std::int64_t column) const {
  return name() + ", line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::size_t TextSource::read(char* into, std::size_t n) {
  const std::size_t k = std::min(n, text_.size());
  std::memcpy(into, text_.data(), k);
  // Shrinking the view is what moves the position, so a used-up text gives 0, the end of input.
  text_.remove_prefix(k);
  return k;
}

void DescriptorSource::keep(const char* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(copy_, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes fails too, as retrying it might never end.
    if (w <= 0) {
      throw Failure{kExitIo, name_ + ": keeping a copy to read it again failed (" +
                                 std::strerror(errno) + ")"};
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

std::size_t DescriptorSource::read(char* into, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, into, n);
    if (got >= 0) {
      consumed_ += static_cast<std::uint64_t>(got);
      if (copy_ >= 0) keep(into, static_cast<std::size_t>(got));
      return static_cast<std::size_t>(got);
    }
    if (errno != EINTR) {
      throw Failure{kExitIo, name_ + ": reading failed (" + std::strerror(errno) + ")"};
    }
  }
}

std::size_t ByteStream::refill(std::size_t n) {
  if (buf_.size() < kChunk) buf_.resize(kChunk);
  // Moving the unread bytes to the front makes room behind them, and pointers from an earlier
  // data() no longer fit.
  if (at_ > 0) {
    std::memmove(buf_.data(), buf_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  // One read may bring fewer bytes than asked, as from a pipe. With n <= kChunk there is always
  // room left here, so a 0 means the end and not a full buffer.
  while (!ended_ && end_ < n) {
    const std::size_t got = source_->read(buf_.data() + end_, buf_.size() - end_);
    if (got == 0) {
      ended_ = true;
    } else {
      end_ += got;
    }
  }
  return end_ - at_;
}

}  // namespace zt::tools
