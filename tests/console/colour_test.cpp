// SPDX-License-Identifier: MIT
// Colour specs: the pair grammar as attribute bytes, and the rules for specs of several pairs.
#include "console/colour.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zt {
namespace {

struct PairCase {
  const char* text;
  int attribute;
};

TEST(ColourPair, GrammarGivesTheseAttributes) {
  const PairCase cases[] = {
      // Letters add up; N clears; either case.
      {"W", 0x07},
      {"w", 0x07},
      {"B", 0x01},
      {"G", 0x02},
      {"R", 0x04},
      {"GR", 0x06},
      {"BG", 0x03},
      {"RB", 0x05},
      {"rg", 0x06},
      {"N", 0x00},
      {"RN", 0x00},
      {"NR", 0x04},
      {"BGR", 0x07},
      // Bright and blink, wherever they stand.
      {"n+", 0x08},
      {"+n", 0x08},
      {"W+", 0x0F},
      {"+gr", 0x0E},
      {"GR+", 0x0E},
      {"gr+*/r", 0xCE},
      {"*gr/r+", 0xCE},
      {"w*", 0x87},
      // Backgrounds.
      {"/r", 0x40},
      {"/b", 0x10},
      {"//b", 0x10},
      {"r//b", 0x10},
      {"w+/gr", 0x6F},
      {"GR+/R", 0x4E},
      {"W+/r", 0x4F},
      {"n/n", 0x00},
      {"n/gr", 0x60},
      {"b/w", 0x71},
      {"r/g/b", 0x12},
      {"/", 0x00},
      {"w/", 0x07},
      // Numbers, modulo 16, replace the colour being built; a bright background shows dark.
      {"14/1", 0x1E},
      {"20", 0x04},
      {"16", 0x00},
      {"8", 0x08},
      {"15/15", 0x7F},
      {"7/12", 0x47},
      {"R4", 0x04},
      {"4B", 0x05},
      {"B4", 0x04},
      {"1+", 0x09},
      {"123456789012345678901234567890", 0x02},
      // I and X act as if the slash was given.
      {"I", 0x70},
      {"X", 0x00},
      {"RI", 0x70},
      {"Ib", 0x70},
      {"IN", 0x00},
      {"Xr", 0x40},
      {"I+", 0x78},
      // Underline does not change the attribute; anything else is ignored.
      {"U", 0x00},
      {"wU/b", 0x17},
      {" w + / b ", 0x1F},
      {"w?!/b#", 0x17},
      {"", 0x00},
      {"Z", 0x00},
      {"Wq/Rz", 0x47},
  };
  for (const auto& c : cases) {
    char want[8];
    std::snprintf(want, sizeof want, "0x%02X", c.attribute);
    char got[8];
    std::snprintf(got, sizeof got, "0x%02X", parse_pair(c.text).attribute());
    EXPECT_STREQ(got, want) << "pair \"" << c.text << "\"";
  }
}

TEST(ColourPair, UnderlineAndBlinkAreKept) {
  EXPECT_TRUE(parse_pair("wu/b").underline);
  EXPECT_FALSE(parse_pair("w/b").underline);
  EXPECT_TRUE(parse_pair("w*/b").blink);
  EXPECT_EQ(parse_pair("w*/b").fg, 7);
  EXPECT_EQ(parse_pair("w/14").bg, 6);  // yellow background shows as brown
}

TEST(ColourSpec, StartsInTheDefaultState) {
  ColourSpec spec;
  EXPECT_EQ(spec.text(), "W/N,N/W,N,N,N/W");
  EXPECT_EQ(spec.pair(kStandard).attribute(), 0x07);
  EXPECT_EQ(spec.pair(kEnhanced).attribute(), 0x70);
  EXPECT_EQ(spec.pair(kBorder).attribute(), 0x00);
  EXPECT_EQ(spec.pair(kBackground).attribute(), 0x00);
  EXPECT_EQ(spec.pair(kUnselected).attribute(), 0x70);
}

struct SpecCase {
  const char* before;  // applied first (nullptr: the start-up state)
  const char* spec;
  const char* text_after;
  int attrs[5];
};

TEST(ColourSpec, MultiPairRules) {
  const SpecCase cases[] = {
      // One pair: the others keep their colours.
      {nullptr, "w+/b", "w+/b,N/W,N,N,N/W", {0x1F, 0x70, 0x00, 0x00, 0x70}},
      // Pair 2 without pair 5 copies into 5.
      {nullptr, "w+/b,b/w", "w+/b,b/w,N,N,b/w", {0x1F, 0x71, 0x00, 0x00, 0x71}},
      {nullptr, ",r/g", "W/N,r/g,N,N,r/g", {0x07, 0x24, 0x00, 0x00, 0x24}},
      // Pair 2 with pair 5: no copy.
      {nullptr, "w/b,b/w,r,g,gr", "w/b,b/w,r,g,gr", {0x17, 0x71, 0x04, 0x02, 0x06}},
      // Left-out and empty pairs keep their colours.
      {"w/b,b/w,r,g,gr", ",,,,", "w/b,b/w,r,g,gr", {0x17, 0x71, 0x04, 0x02, 0x06}},
      {"w/b,b/w,r,g,gr", ",,b", "w/b,b/w,b,g,gr", {0x17, 0x71, 0x01, 0x02, 0x06}},
      {"w/b,b/w,r,g,gr", "n/w", "n/w,b/w,r,g,gr", {0x70, 0x71, 0x04, 0x02, 0x06}},
      {"w/b,b/w,r,g,gr", " ,  ,b", "w/b,b/w,b,g,gr", {0x17, 0x71, 0x01, 0x02, 0x06}},
      // An empty pair 2 is not "setting" it: pair 5 stays.
      {"w/b,b/w,r,g,gr", "r,,", "r,b/w,r,g,gr", {0x04, 0x71, 0x04, 0x02, 0x06}},
      // Pieces after the fifth are ignored.
      {nullptr, "r,g,b,w,n,w+", "r,g,b,w,n", {0x04, 0x02, 0x01, 0x07, 0x00}},
      // The empty spec is the start-up state.
      {"w/b,b/w,r,g,gr", "", "W/N,N/W,N,N,N/W", {0x07, 0x70, 0x00, 0x00, 0x70}},
  };
  for (const auto& c : cases) {
    ColourSpec spec;
    if (c.before != nullptr) spec.set(c.before);
    spec.set(c.spec);
    EXPECT_EQ(spec.text(), c.text_after)
        << "spec \"" << c.spec << "\" after \"" << (c.before ? c.before : "") << "\"";
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(spec.pair(i).attribute(), c.attrs[i])
          << "pair " << i + 1 << " of spec \"" << c.spec << "\"";
  }
}

TEST(ColourSpec, SetReturnsThePreviousSpecAsText) {
  ColourSpec spec;
  EXPECT_EQ(spec.set("GR+/R"), "W/N,N/W,N,N,N/W");
  EXPECT_EQ(spec.set("w+/b,b/w"), "GR+/R,N/W,N,N,N/W");
  const std::string old = spec.set("n/n");
  EXPECT_EQ(old, "w+/b,b/w,N,N,b/w");
  // Setting the returned text brings back exactly the colours it stood for.
  spec.set(old);
  EXPECT_EQ(spec.text(), old);
  EXPECT_EQ(spec.pair(kStandard).attribute(), 0x1F);
  EXPECT_EQ(spec.pair(kEnhanced).attribute(), 0x71);
  EXPECT_EQ(spec.set(""), old);
}

}  // namespace
}  // namespace zt
