// SPDX-License-Identifier: MIT
// The plain forms of typography.
#include "text/plain_forms.h"

#include <gtest/gtest.h>

#include "text/cp437.h"

namespace zt {
namespace {

TEST(PlainForms, ThePlainFormsAreSortedAndOutsideCodePage437) {
  char32_t last = 0;
  for (const PlainForm& f : plain_forms()) {
    EXPECT_GT(f.cp, last) << "plain_form() searches the table by halves";
    EXPECT_FALSE(unicode_to_cp437(f.cp).has_value()) << static_cast<unsigned>(f.cp);
    EXPECT_EQ(plain_form(f.cp), f.plain);
    last = f.cp;
  }
}

TEST(PlainForms, TypographyFoldsAndOtherBytesStay) {
  struct Case {
    std::string in, out;
    std::size_t folded;
  };
  const std::vector<Case> cases = {
      {"\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x93 \xE2\x80\x94 "
       "\xE2\x80\xA6so\xC2\xAD"
       "ft\xE2\x80\x8B",
       "'q' \"q\" - - ...soft", 9},
      // Characters of code page 437 and bytes that are not UTF-8 are left for the conversion.
      {"Caf\xC3\xA9 \xE2\x80\x93 ok\xFF\xE2\x80", "Caf\xC3\xA9 - ok\xFF\xE2\x80", 1},
      {"\xE2\x82\xAC 5 \xC3\x97 3", "EUR 5 x 3", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::size_t folded = 0;
    EXPECT_EQ(plain_typography(c.in, &folded), c.out);
    EXPECT_EQ(folded, c.folded);
  }
}

}  // namespace
}  // namespace zt
