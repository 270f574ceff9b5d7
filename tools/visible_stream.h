// SPDX-License-Identifier: MIT
// Streams for the tool's messages and reports: every line that goes through them is shown with
// visible() (text/visible.h), so that a file name or a text quoted from the input never acts
// on the terminal that shows it.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace zt::tools {

// A stream buffer that passes text on to `target` line by line, each made visible (its line
// break kept). A flush passes on what it holds, up to a character cut at the end.
class VisibleLinesBuf : public std::streambuf {
 public:
  explicit VisibleLinesBuf(std::streambuf* target) : target_(target) {}
  VisibleLinesBuf(const VisibleLinesBuf&) = delete;
  VisibleLinesBuf& operator=(const VisibleLinesBuf&) = delete;
  ~VisibleLinesBuf() override;

  std::streambuf* target() const { return target_; }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  bool pass_on(bool all);

  std::streambuf* target_;
  std::string held_;
};

// Standard output for the reports of the commands (not for the data they write there).
std::ostream& report_out();

// Makes standard error (std::cerr) pass through a VisibleLinesBuf while it lives.
class VisibleStandardError {
 public:
  VisibleStandardError();
  VisibleStandardError(const VisibleStandardError&) = delete;
  VisibleStandardError& operator=(const VisibleStandardError&) = delete;
  ~VisibleStandardError();

 private:
  VisibleLinesBuf buf_;
};

}  // namespace zt::tools
