// SPDX-License-Identifier: MIT
// The headless console's fakes: a settable clock, a recording speaker, a scripted terminal, and
// the screen as text.
#include "console/testing/headless.h"

#include <algorithm>
#include <cmath>

#include "text/cp437.h"

namespace zt {
namespace {

// The reply a terminal sends to a cursor position request while the cursor stands at (1, 1).
constexpr std::string_view kProbeRequest = "\x1b[6n";
constexpr std::string_view kProbeReply = "\x1b[1;1R";

std::string row_glyphs(const Screen& screen, int row, const GlyphTable* glyphs) {
  std::string out;
  for (int c = 0; c < kCols; ++c) {
    const uint8_t ch = screen.at(row, c).ch;
    const char32_t g =
        (glyphs != nullptr && (*glyphs)[ch] != 0) ? (*glyphs)[ch] : cp437_to_unicode(ch);
    append_utf8(out, g);
  }
  return out;
}

}  // namespace

double FakeClock::seconds_since_midnight() const {
  // Counted in whole hundredths so that the time of day never shows a rounding error.
  constexpr long long kDay = 24LL * 3600 * 100;
  const long long base = std::llround(tod_base_ * 100.0);
  const long long elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(now_ - tod_origin_).count() / 10;
  long long total = (base + elapsed) % kDay;
  if (total < 0) total += kDay;
  return static_cast<double>(total) / 100.0;
}

void RecordingSpeaker::play(int hz, std::chrono::nanoseconds duration) {
  tones.push_back(Tone{hz, duration, clock_.now()});
  clock_.advance(duration);
}

std::string screen_text(const Screen& screen, const GlyphTable* glyphs) {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    std::string line = row_glyphs(screen, r, glyphs);
    line.erase(line.find_last_not_of(' ') + 1);
    if (r > 0) out += '\n';
    out += line;
  }
  return out;
}

std::string row_text(const Screen& screen, int row) {
  return row_glyphs(screen, row, nullptr);
}

void HeadlessTerminal::push_keys(std::initializer_list<int> keys) {
  for (int k : keys) script_.push_back(k);
}

void HeadlessTerminal::push_text(std::string_view text) {
  for (char c : text) script_.push_back(static_cast<uint8_t>(c));
}

void HeadlessTerminal::present(const Frame& frame) {
  shown_ = frame.screen;
  glyphs_ = frame.glyphs;
  cursor_row_ = frame.cursor_row;
  cursor_col_ = frame.cursor_col;
  cursor_visible_ = frame.cursor_visible;
  ++presents_;
}

std::optional<int> HeadlessTerminal::read_key(std::optional<Millis> timeout) {
  // A blocking wait records what the player saw while the program waited.
  if (!timeout) {
    waits_.push_back(shown_);
    wait_cursors_.push_back({cursor_row_, cursor_col_, cursor_visible_});
  }
  std::deque<int>& source = !pending_reply_.empty() ? pending_reply_ : script_;
  if (!source.empty()) {
    const int k = source.front();
    source.pop_front();
    empty_polls_ = 0;
    return k;
  }
  if (!timeout || ++empty_polls_ > max_empty_polls_) throw ScriptExhausted{};
  clock_.advance(*timeout);
  return std::nullopt;
}

void HeadlessTerminal::discard_input() {
  // The script holds keys the player presses later, so only a pending probe reply goes.
  pending_reply_.clear();
  ++discards_;
}

void HeadlessTerminal::reset_mode() {
  ++mode_resets_;
  for (auto& bitmap : bitmaps_) bitmap.clear();
}

void HeadlessTerminal::load_glyph_bitmap(uint8_t code, std::span<const uint8_t> rows) {
  bitmaps_[code].assign(rows.begin(), rows.end());
}

void HeadlessTerminal::write_raw(std::string_view bytes) {
  raw_ += bytes;
  last_write_ = std::string(bytes);
}

bool HeadlessTerminal::input_within(Millis timeout) {
  if (answers_probe_ && last_write_.find(kProbeRequest) != std::string::npos) {
    for (char c : kProbeReply) pending_reply_.push_back(static_cast<uint8_t>(c));
    last_write_.clear();
  }
  if (!pending_reply_.empty() || !script_.empty()) return true;
  clock_.advance(timeout);
  return false;
}

}  // namespace zt
