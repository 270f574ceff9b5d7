// SPDX-License-Identifier: MIT
// The headless console's fakes: the scripted terminal, the fake clock, the recording speaker
// and the screen as text.
#include "console/testing/headless.h"

#include <gtest/gtest.h>

#include <string>

#include "text/cp437.h"

namespace zt {
namespace {

using namespace std::chrono_literals;

// The fake day starts at 12:34:56.78, which is 45296.78 seconds. Adding 2.345 s gives 45299.125,
// reported as 45299.12.
TEST(FakeClock, TimeOfDayMovesWithTheClock) {
  FakeClock clock;
  EXPECT_DOUBLE_EQ(clock.seconds_since_midnight(), 45296.78);
  clock.advance(2345ms);
  EXPECT_DOUBLE_EQ(clock.seconds_since_midnight(), 45299.12);  // hundredths, truncated
  clock.set_time_of_day(86399.99);
  // 86399.99 + 0.02 passes 86400, so the time of day starts again from zero.
  clock.advance(20ms);
  EXPECT_DOUBLE_EQ(clock.seconds_since_midnight(), 0.01);  // past midnight
  const TimePoint t = clock.now();
  clock.sleep_until(t - 1s);  // never goes back
  EXPECT_EQ(clock.now(), t);
  clock.sleep_until(t + 3s);
  EXPECT_EQ(clock.now(), t + 3s);
}

// Playing a tone moves the fake clock by its length, so the second tone starts at tick 3, where
// the first one ends, and the clock stops at tick 4.
TEST(RecordingSpeaker, RecordsAndLetsTheClockRun) {
  FakeClock clock;
  RecordingSpeaker speaker(clock);
  speaker.play(440, 3 * kTick);
  speaker.play(10, kTick);
  // ASSERT, because the lines below index the tones.
  ASSERT_EQ(speaker.tones.size(), 2u);
  EXPECT_EQ(speaker.tones[0].hz, 440);
  EXPECT_EQ(speaker.tones[0].start, TimePoint{});
  EXPECT_EQ(speaker.tones[1].start, TimePoint{} + 3 * kTick);
  EXPECT_EQ(clock.now(), TimePoint{} + 4 * kTick);
}

// `term` keeps time by `clock`, which is therefore declared first. Waits move that clock instead
// of taking real time, so the tests can check the time passed exactly.
class TerminalTest : public ::testing::Test {
 protected:
  FakeClock clock;
  HeadlessTerminal term{clock};
};

TEST_F(TerminalTest, ScriptedKeysComeInOrder) {
  term.push_keys({'a', key::kF1});
  // The second byte must come back as 0xC9 and not as a negative number, whatever the sign of char
  // on the platform.
  term.push_text("Q\xC9");
  EXPECT_EQ(term.keys_left(), 4u);
  EXPECT_EQ(term.read_key(0ms), 'a');
  EXPECT_EQ(term.read_key(std::nullopt), key::kF1);
  EXPECT_EQ(term.read_key(50ms), 'Q');
  EXPECT_EQ(term.read_key(0ms), 0xC9);
  // A key that is already queued is returned at once: even the 50 ms read leaves the clock at
  // zero.
  EXPECT_EQ(clock.now(), TimePoint{});
}

TEST_F(TerminalTest, TimedReadWithoutKeysLetsTheTimePass) {
  EXPECT_EQ(term.read_key(0ms), std::nullopt);
  EXPECT_EQ(term.read_key(40ms), std::nullopt);
  EXPECT_EQ(clock.now(), TimePoint{} + 40ms);
  // Timed reads are not recorded as waits, unlike the blocking ones with std::nullopt.
  EXPECT_TRUE(term.waits().empty());
}

TEST_F(TerminalTest, BlockingReadRecordsTheShownScreen) {
  Screen s;
  s.at(0, 0).ch = 'A';
  // Zero entries mean no override, so the standard glyphs are shown.
  GlyphTable g{};
  term.present(Frame{s, 2, 3, false, g});
  term.push_key('x');
  EXPECT_EQ(term.read_key(std::nullopt), 'x');
  // Changing `s` afterwards must not alter the wait already recorded, which still has to show A.
  s.at(0, 0).ch = 'B';
  term.present(Frame{s, 2, 3, false, g});
  // With the script empty, a blocking read throws instead of hanging the test. The wait is
  // recorded before that, hence two waits below.
  EXPECT_THROW(term.read_key(std::nullopt), ScriptExhausted);
  ASSERT_EQ(term.waits().size(), 2u);
  EXPECT_EQ(term.waits_text(0).substr(0, 1), "A");
  EXPECT_EQ(term.waits_text(1).substr(0, 1), "B");
  EXPECT_EQ(term.presents(), 2);
  EXPECT_EQ(term.cursor_row(), 2);
  EXPECT_EQ(term.cursor_col(), 3);
  EXPECT_FALSE(term.cursor_visible());
}

// Code that clears type-ahead before asking would otherwise swallow keys pushed in advance; the
// call is only counted.
TEST_F(TerminalTest, DiscardKeepsTheScriptedKeys) {
  term.push_key('k');
  term.discard_input();
  EXPECT_EQ(term.discards(), 1);
  EXPECT_EQ(term.read_key(0ms), 'k');
}

TEST_F(TerminalTest, ProbeIsAnsweredWhenTheDeviceAnswers) {
  // ESC [6n asks a terminal for its cursor position.
  term.write_raw("\x1b[6n");
  EXPECT_EQ(term.raw(), "\x1b[6n");
  EXPECT_TRUE(term.input_within(10ms));
  EXPECT_TRUE(term.input_within(10ms));  // the reply waits until it is read or discarded
  // Unlike scripted keys, the probe's reply is dropped by a discard. The next check then runs its
  // full 10 ms, the only time that passes in this test.
  term.discard_input();
  EXPECT_FALSE(term.input_within(10ms));
  EXPECT_EQ(clock.now(), TimePoint{} + 10ms);
}

TEST_F(TerminalTest, ProbeReplyCanBeReadAsInput) {
  term.write_raw("\x1b[6n");
  ASSERT_TRUE(term.input_within(0ms));
  // The reply arrives byte by byte through read_key() until a zero wait finds nothing. The
  // standard form is ESC [ row ; column R, of which only the start and the final R are checked.
  std::string reply;
  while (auto k = term.read_key(0ms)) reply += static_cast<char>(*k);
  EXPECT_EQ(reply.substr(0, 2), "\x1b[");
  EXPECT_EQ(reply.back(), 'R');
  EXPECT_FALSE(term.input_within(0ms));
}

TEST_F(TerminalTest, ProbeWithoutAnAnswer) {
  term.answers_probe_ = false;
  term.write_raw("\x1b[6n");
  EXPECT_FALSE(term.input_within(25ms));
  EXPECT_EQ(clock.now(), TimePoint{} + 25ms);
  // A waiting key counts as a reply.
  term.push_key(' ');
  EXPECT_TRUE(term.input_within(25ms));
  // Still 25 ms: the waiting key ends the second check at once.
  EXPECT_EQ(clock.now(), TimePoint{} + 25ms);
}

TEST_F(TerminalTest, OnlyTheLastWriteCountsAsARequest) {
  term.write_raw("\x1b[6n");
  // A later write replaces the pending request, so no reply comes, though raw() keeps both writes
  // joined together.
  term.write_raw("\r    ");
  EXPECT_FALSE(term.input_within(5ms));
  EXPECT_EQ(term.raw(), "\x1b[6n\r    ");
}

TEST_F(TerminalTest, ModeResetsAreCounted) {
  term.reset_mode();
  EXPECT_EQ(term.mode_resets(), 1);
}

TEST(ScreenText, LinesWithoutTrailingBlanks) {
  Screen s;
  s.fill(Cell{' ', 0x07});
  s.at(0, 2).ch = 'x';
  s.at(0, 3).ch = 0;  // NUL shows as a blank
  s.at(0, 4).ch = 'y';
  s.at(0, 5).ch = 0;
  s.at(24, 79).ch = 0xDB;
  s.at(3, 0).ch = 0xFF;  // a no-break space is a glyph, not a trailing blank
  const std::string text = screen_text(s);
  // Row 0 and the empty rows 1 and 2 end in three line breaks; 21 more lead from row 3 to row 24,
  // and none follows the last row. row_text() differs in keeping all 80 columns.
  EXPECT_EQ(text, "  x y\n\n\n\u00A0" + std::string(21, '\n') + std::string(79, ' ') + "█");
  EXPECT_EQ(row_text(s, 0), "  x y" + std::string(75, ' '));
}

TEST(ScreenText, GlyphOverridesShow) {
  Screen s;
  s.fill(Cell{' ', 0x07});
  s.at(0, 0).ch = 11;
  s.at(0, 1).ch = 12;
  GlyphTable g{};
  // ♂ and ♀ take three bytes each in UTF-8, hence 6 here, but 2 for the one-byte replacements.
  EXPECT_EQ(screen_text(s, &g).substr(0, 6), "♂♀");
  g[11] = U'(';
  g[12] = U'c';
  EXPECT_EQ(screen_text(s, &g).substr(0, 2), "(c");
  EXPECT_EQ(row_text(s, 0).substr(0, 6), "♂♀");  // row_text shows the standard glyphs
}

TEST(ScreenText, TerminalTextUsesThePresentedGlyphs) {
  HeadlessRig rig;
  rig.console.say({0, 0}, "\x0B");
  // Set after the byte 11 was written: the override applies when the screen is shown, not when the
  // text is stored. inkey() then gets the frame presented, which text() reads.
  rig.console.set_glyph(11, U'©');
  rig.console.inkey();
  EXPECT_EQ(rig.terminal.text().substr(0, 2), "©");
}

TEST(Headless, ScreenTextShowsEveryByteAsItsGlyph) {
  Screen screen;
  screen.fill(Cell{' ', 0x07});
  // 64 bytes to a row, so byte 200 lands at row 3, column 8. The rows end in bytes 63, 127, 191
  // and 255, none of them a plain blank, so trimming removes just the unused columns 64-79.
  for (int b = 0; b < 256; ++b) screen.at(b / 64, b % 64).ch = static_cast<uint8_t>(b);
  std::string want;
  for (int b = 0; b < 256; ++b) {
    if (b > 0 && b % 64 == 0) want += '\n';
    append_utf8(want, cp437_to_unicode(static_cast<uint8_t>(b)));
  }
  // Only the beginning is compared, since line breaks for the remaining rows follow.
  EXPECT_EQ(screen_text(screen).substr(0, want.size()), want);
}

}  // namespace
}  // namespace zt
