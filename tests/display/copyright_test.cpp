// SPDX-License-Identifier: MIT
// The copyright sign: its state across calls, the adapter it is loaded into, and the console's
// glyph table standing in for the character generator.
#include "display/copyright.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "console/testing/headless.h"

namespace zt {
namespace {

// An adapter that records what it is asked.
class RecordingAdapter final : public CharGenerator {
 public:
  // One load_glyph call. The bitmap is an owned copy because the call passes only a span, whose
  // bytes need not outlive it. The font height is kept apart from the bitmap's size, as the two
  // can differ: a 14-line font is given 16 rows.
  struct Load {
    uint8_t code;
    uint16_t height;
    SignHalf half;
    std::vector<uint8_t> bitmap;
  };

  bool can_load_glyphs() override {
    ++tests;
    return loadable;
  }
  uint16_t font_height() override {
    ++height_reads;
    return height;
  }
  void load_glyph(uint8_t code, uint16_t h, SignHalf half,
                  std::span<const uint8_t> bitmap) override {
    loads.push_back(Load{code, h, half, std::vector<uint8_t>(bitmap.begin(), bitmap.end())});
  }
  void activate_font() override { ++activations; }

  // Sums every kind of request, so an unchanged total proves that the adapter was not touched at
  // all.
  int calls() const { return tests + height_reads + static_cast<int>(loads.size()) + activations; }

  // What the adapter answers. A test sets these before a call, and may change the height between
  // calls to see whether it is read again.
  bool loadable = true;
  uint16_t height = 16;
  int tests = 0;
  int height_reads = 0;
  int activations = 0;
  std::vector<Load> loads;
};

// Copies the rows into a vector so that they can be compared by content with a recorded load;
// std::span has no equality operator.
std::vector<uint8_t> bitmap(SignHalf half, uint16_t height) {
  const auto b = copyright_bitmap(half, height);
  return {b.begin(), b.end()};
}

// A bitmap pair drawn side by side, "#" for a set pixel.
std::string picture(uint16_t height) {
  const auto left = copyright_bitmap(SignHalf::Left, height);
  const auto right = copyright_bitmap(SignHalf::Right, static_cast<uint16_t>(height));
  std::string out;
  // Each row takes one byte from each half, left first, giving 16 columns and a line feed. The
  // highest bit is the leftmost pixel: 0x07 and 0xE0 draw ".....######.....".
  for (std::size_t row = 0; row < left.size(); ++row) {
    for (uint8_t byte : {left[row], right[row]}) {
      for (int bit = 7; bit >= 0; --bit) out += (byte >> bit) & 1 ? '#' : '.';
    }
    out += '\n';
  }
  return out;
}

TEST(CopyrightBitmaps, EachPairDrawsACircledC) {
  EXPECT_EQ(picture(16),
            "................\n"
            ".....######.....\n"
            "...###....###...\n"
            "..##........##..\n"
            ".##...####...##.\n"
            ".##..##..##..##.\n"
            ".##..##......##.\n"
            ".##..##..##..##.\n"
            ".##...####...##.\n"
            "..##........##..\n"
            "...###....###...\n"
            ".....######.....\n"
            "................\n"
            "................\n"
            "................\n"
            "................\n");
  EXPECT_EQ(picture(8),
            "....########....\n"
            "...##......##...\n"
            "..##..####..##..\n"
            "..##.##.....##..\n"
            "..##.##.....##..\n"
            "..##..####..##..\n"
            "...##......##...\n"
            "....########....\n");
}

// Compares addresses, not contents, which pins the table's layout: the 16-row left half at 0, the
// right at 16, then the 8-row halves at 32 and 40. Any height but 8 falls back to 16 rows, even 0
// or 32, so the bitmap's size does not follow the font height.
TEST(CopyrightBitmaps, EightLineFontsTakeTheEightRowPairAndAllOthersTheSixteenRowPair) {
  EXPECT_EQ(copyright_bitmap(SignHalf::Left, 8).data(), kCopyrightBitmaps.data() + 32);
  EXPECT_EQ(copyright_bitmap(SignHalf::Right, 8).data(), kCopyrightBitmaps.data() + 40);
  for (int height : {0, 14, 16, 9, 32}) {
    SCOPED_TRACE("height " + std::to_string(height));
    EXPECT_EQ(copyright_bitmap(SignHalf::Left, static_cast<uint16_t>(height)).data(),
              kCopyrightBitmaps.data());
    EXPECT_EQ(copyright_bitmap(SignHalf::Right, static_cast<uint16_t>(height)).data(),
              kCopyrightBitmaps.data() + 16);
    EXPECT_EQ(copyright_bitmap(SignHalf::Right, static_cast<uint16_t>(height)).size(), 16u);
  }
}

TEST(Copyright, FirstCallLoadsTheTwoHalvesForTheFontHeight) {
  struct Case {
    uint16_t height;
    uint16_t bitmap_rows;
  };
  // The 14-line case separates the two numbers: the adapter is told height 14 but handed the
  // 16-row bitmap.
  for (const Case& tc : {Case{16, 16}, Case{14, 16}, Case{8, 8}}) {
    SCOPED_TRACE("font height " + std::to_string(tc.height));
    RecordingAdapter adapter;
    adapter.height = tc.height;
    CopyrightState state;
    // The returned text is the two codes as characters, left then right: 11 is 0x0B and 12 is
    // 0x0C.
    EXPECT_EQ(COPYRIGHT(adapter, state, 11, 12), "\x0B\x0C");
    EXPECT_EQ(state.first_call, 0);
    // Status 1 stands for glyphs loaded; an adapter that cannot load them leaves 2.
    EXPECT_EQ(state.status, 1);
    EXPECT_EQ(state.font_height, tc.height);
    ASSERT_EQ(adapter.loads.size(), 2u);
    EXPECT_EQ(adapter.loads[0].code, 11);
    EXPECT_EQ(adapter.loads[0].half, SignHalf::Left);
    EXPECT_EQ(adapter.loads[0].height, tc.height);
    EXPECT_EQ(adapter.loads[0].bitmap, bitmap(SignHalf::Left, tc.bitmap_rows));
    EXPECT_EQ(adapter.loads[1].code, 12);
    EXPECT_EQ(adapter.loads[1].half, SignHalf::Right);
    EXPECT_EQ(adapter.loads[1].bitmap, bitmap(SignHalf::Right, tc.bitmap_rows));
    EXPECT_EQ(adapter.activations, 1);
    EXPECT_EQ(adapter.tests, 1);
  }
}

TEST(Copyright, CodesFromTheArguments) {
  struct Case {
    const char* what;
    std::optional<double> left, right;
    std::string text;
  };
  // Each argument is cut toward zero and reduced to its low 8 bits: 267 - 256 = 11, and -11.5
  // becomes -11, then 256 - 11 = 245 = 0xF5. The magnitude 576460752303423616 is 2^59 + 128, so
  // its low byte is 0x80. From 2^60 on, doubles are multiples of 256 and the low byte is 0, which
  // ends the text. NaN leaves the default code in place.
  const std::vector<Case> cases = {
      {"no arguments: the default codes", std::nullopt, std::nullopt, "\xD7\xFF"},
      {"left only", 11, std::nullopt, "\x0B\xFF"},
      {"right only", std::nullopt, 12, "\xD7\x0C"},
      {"fractions dropped", 11.9, 12.2, "\x0B\x0C"},
      {"low 8 bits", 267, 512 + 12, "\x0B\x0C"},
      {"negative numbers", -1, -11.5, "\xFF\xF5"},
      {"left code 0 ends the text at once", 0, 12, ""},
      {"right code 0 ends it after one", 11, 256, "\x0B"},
      {"not a number keeps the code; a huge one has low bits 0", std::nan(""), 1e300, "\xD7"},
      {"past 2^53, either sign", 9007199254740994.0, -9007199254740994.0, "\x02\xFE"},
      {"the last magnitudes with low bits", 576460752303423616.0, -576460752303423616.0,
       "\x80\x80"},
      {"past 64 bits the low bits are 0", 11, -1e19, "\x0B"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.what);
    RecordingAdapter adapter;
    CopyrightState state;
    const std::string got = COPYRIGHT(adapter, state, tc.left, tc.right);
    EXPECT_EQ(got, tc.text);
    // The glyphs go to the stored codes even when the text ends early.
    ASSERT_EQ(adapter.loads.size(), 2u);
    // Checked against the state, not the text, because a code of 0 cuts the text short while both
    // halves are still loaded.
    EXPECT_EQ(adapter.loads[0].code, state.left_code);
    EXPECT_EQ(adapter.loads[1].code, state.right_code);
  }
}

TEST(Copyright, LaterCallsKeepTheCodesOfTheFirst) {
  RecordingAdapter adapter;
  CopyrightState state;
  ASSERT_EQ(COPYRIGHT(adapter, state, 11, 12), "\x0B\x0C");
  // Five requests so far: one test, one height read, two loads and one activation.
  const int after_first = adapter.calls();

  // Without arguments: the same text, the adapter not touched at all.
  EXPECT_EQ(COPYRIGHT(adapter, state), "\x0B\x0C");
  EXPECT_EQ(adapter.calls(), after_first);

  // With arguments: their values are ignored, the font height is read again and the glyphs are
  // loaded again into the stored codes.
  adapter.height = 8;
  // The test for loadable glyphs is not repeated, but the height read, both loads and the
  // activation are. The new height of 8 therefore selects the 8-row pair, while 40 and 41 are
  // dropped.
  EXPECT_EQ(COPYRIGHT(adapter, state, 40, 41), "\x0B\x0C");
  EXPECT_EQ(adapter.tests, 1);
  EXPECT_EQ(adapter.height_reads, 2);
  EXPECT_EQ(adapter.activations, 2);
  ASSERT_EQ(adapter.loads.size(), 4u);
  EXPECT_EQ(adapter.loads[2].code, 11);
  EXPECT_EQ(adapter.loads[2].bitmap, bitmap(SignHalf::Left, 8));
  EXPECT_EQ(adapter.loads[3].code, 12);
  EXPECT_EQ(state.font_height, 8);

  // One argument, on either side, is enough to trigger the reload: four loads become six.
  EXPECT_EQ(COPYRIGHT(adapter, state, std::nullopt, 5), "\x0B\x0C");
  EXPECT_EQ(adapter.loads.size(), 6u);
}

TEST(Copyright, AdapterWithoutLoadableGlyphsGetsTheWord) {
  RecordingAdapter adapter;
  adapter.loadable = false;
  CopyrightState state;
  EXPECT_EQ(COPYRIGHT(adapter, state, 11, 12), "Copyright ");
  EXPECT_EQ(state.status, 2);
  // The arguments were not read and the font functions not called.
  EXPECT_EQ(state.left_code, 215);
  EXPECT_EQ(state.right_code, 255);
  EXPECT_EQ(adapter.height_reads, 0);
  EXPECT_TRUE(adapter.loads.empty());
  // Later calls, with or without arguments, neither test nor load again.
  EXPECT_EQ(COPYRIGHT(adapter, state, 11, 12), "Copyright ");
  EXPECT_EQ(COPYRIGHT(adapter, state), "Copyright ");
  EXPECT_EQ(adapter.tests, 1);
  EXPECT_EQ(adapter.calls(), 1);
}

// The codes live in the caller's state and not in anything shared, so a second state on the same
// adapter takes its own first-call arguments.
TEST(Copyright, StatesAreIndependent) {
  RecordingAdapter adapter;
  CopyrightState first, second;
  EXPECT_EQ(COPYRIGHT(adapter, first, 11, 12), "\x0B\x0C");
  EXPECT_EQ(COPYRIGHT(adapter, second, 13, 14), "\x0D\x0E");
}

// --- On the console ---

TEST(CopyrightOnTheConsole, EveryCellHoldingTheCodesShowsTheSignUntilTheModeIsSet) {
  HeadlessRig rig;
  rig.terminal.glyphs_loadable_ = true;
  CopyrightState state;
  const std::string sign = COPYRIGHT(rig.console, state, 11, 12);
  ASSERT_EQ(sign, "\x0B\x0C");
  EXPECT_EQ(ConsoleCharGenerator::kFontHeight, 16);
  EXPECT_EQ(state.font_height, 16);

  rig.console.say({2, 20}, "v1.00 " + sign + "1990");
  // Glyphs are replaced per code, not per position, so any cell holding 11 changes too. In the
  // terminal's text the left code reads as © and the right one as a blank, hence " x" for the row
  // below.
  rig.console.say({5, 0}, "\x0B");  // a cell the caller did not mean for the sign
  rig.console.say({6, 0},
                  "\x0C"
                  "x");
  rig.console.present();
  const std::string text = rig.terminal.text();
  EXPECT_NE(text.find("v1.00 © 1990"), std::string::npos) << text;
  EXPECT_NE(text.find("\n©\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n x\n"), std::string::npos) << text;

  // Setting the screen mode again brings the standard glyphs back.
  rig.console.set_mode();
  // The same string is printed again, now with codes 11 and 12 back to their code page 437 glyphs,
  // ♂ and ♀.
  rig.console.say({2, 20}, "v1.00 " + sign);
  rig.console.present();
  // The whole screen is compared: 2 + 22 line feeds separate 25 rows, and the signs printed
  // earlier on rows 5 and 6 must be gone.
  EXPECT_EQ(rig.terminal.text(),
            "\n\n" + std::string(20, ' ') + "v1.00 ♂♀" + std::string(22, '\n'));
}

// A device that draws glyphs from bitmaps gets the 16-row pair, the VGA's font height, and
// loses it when the mode is set again.
TEST(CopyrightOnTheConsole, TheSixteenRowBitmapsReachTheDevice) {
  HeadlessRig rig;
  CopyrightState state;
  ASSERT_EQ(COPYRIGHT(rig.console, state, 11, 12), "\x0B\x0C");
  const auto left = copyright_bitmap(SignHalf::Left, 16);
  const auto right = copyright_bitmap(SignHalf::Right, 16);
  EXPECT_EQ(rig.terminal.glyph_bitmap(11), std::vector<uint8_t>(left.begin(), left.end()));
  EXPECT_EQ(rig.terminal.glyph_bitmap(12), std::vector<uint8_t>(right.begin(), right.end()));
  // A code that was not loaded has no bitmap, so the sign replaces exactly the codes it was given.
  EXPECT_TRUE(rig.terminal.glyph_bitmap(13).empty());
  rig.console.set_mode();
  EXPECT_TRUE(rig.terminal.glyph_bitmap(11).empty());
  EXPECT_TRUE(rig.terminal.glyph_bitmap(12).empty());
}

TEST(CopyrightOnTheConsole, ConsoleWithoutLoadableGlyphsGetsTheWord) {
  HeadlessRig rig;
  rig.terminal.glyphs_loadable_ = false;
  CopyrightState state;
  EXPECT_EQ(COPYRIGHT(rig.console, state, 11, 12), "Copyright ");
  EXPECT_EQ(COPYRIGHT(rig.console, state, 11, 12), "Copyright ");
  // An entry of 0 means no replacement glyph; the refusal must leave the console's table
  // untouched.
  for (char32_t g : rig.console.glyphs()) EXPECT_EQ(g, 0u);
}

}  // namespace
}  // namespace zt
