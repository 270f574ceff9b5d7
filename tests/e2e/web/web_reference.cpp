// SPDX-License-Identifier: MIT
// zt-web-reference: the pictures the page must show, computed without a browser. It plays the
// game on the headless console with a script of keys and, at every wait for a key, draws the
// screen with the page's glyph table through the same frame -> pixels code as the page, in each
// of the four blink and cursor phases. The page's tests compare the canvas with them.
// Usage: zt-web-reference GLYPHS QUESTION-FILE OUTPUT-DIR KEY... (the pictures and the screens'
// texts are written as OUTPUT-DIR/wait-N-PHASE.rgb and wait-N.txt)
// Keys: Enter, Esc, Space, Up, Down, Left, Right, or a character.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "console/testing/headless.h"
#include "console/vga/fonts.h"
#include "display/copyright.h"
#include "game/session.h"
#include "game/zunktriv.h"

namespace {

int key_named(const std::string& name) {
  using namespace zt::key;
  if (name == "Enter") return kEnter;
  if (name == "Esc") return kEsc;
  if (name == "Space") return kSpace;
  if (name == "Up") return kUp;
  if (name == "Down") return kDown;
  if (name == "Left") return kLeft;
  if (name == "Right") return kRight;
  return static_cast<unsigned char>(name[0]);
}

// The headless terminal, with the pictures drawn at its blocking waits.
class Drawing final : public zt::Terminal {
 public:
  Drawing(zt::FakeClock& clock, const zt::vga::Font& font, std::string out)
      : inner_(clock), font_(font), out_(std::move(out)) {}
  zt::HeadlessTerminal& inner() { return inner_; }

  void present(const zt::Frame& frame) override { inner_.present(frame); }
  std::optional<int> read_key(std::optional<zt::Millis> timeout) override {
    if (!timeout) draw();
    return inner_.read_key(timeout);
  }
  void discard_input() override { inner_.discard_input(); }
  bool is_terminal() const override { return true; }
  void write_raw(std::string_view bytes) override { inner_.write_raw(bytes); }
  bool input_within(zt::Millis timeout) override { return inner_.input_within(timeout); }
  bool glyphs_loadable() const override { return true; }
  void reset_mode() override { inner_.reset_mode(); }
  void load_glyph_bitmap(uint8_t code, std::span<const uint8_t> rows) override {
    inner_.load_glyph_bitmap(code, rows);
  }

 private:
  void draw() {
    ++waits_;
    zt::vga::Font font = font_;
    for (int code = 0; code < 256; ++code) {
      const std::vector<uint8_t>& rows = inner_.glyph_bitmap(static_cast<uint8_t>(code));
      if (!rows.empty()) font.load(static_cast<uint8_t>(code), rows);
    }
    const zt::vga::Cursor cursor{inner_.cursor_row(), inner_.cursor_col(), inner_.cursor_visible()};
    const std::string base = out_ + "/wait-" + std::to_string(waits_);
    std::ofstream(base + ".txt", std::ios::binary) << zt::screen_text(inner_.shown());
    for (int phase = 0; phase < 4; ++phase) {
      zt::vga::Picture picture;
      zt::vga::draw_cells(inner_.shown(), font, zt::vga::Phase{(phase & 1) == 0, (phase & 2) == 0},
                          cursor, picture);
      std::string rgb;
      rgb.reserve(picture.pixels.size() * 3);
      for (uint32_t p : picture.pixels) {
        rgb += static_cast<char>(p >> 16);
        rgb += static_cast<char>(p >> 8);
        rgb += static_cast<char>(p);
      }
      std::ofstream(base + "-" + std::to_string(phase) + ".rgb", std::ios::binary) << rgb;
    }
  }

  zt::HeadlessTerminal inner_;
  zt::vga::Font font_;
  std::string out_;
  int waits_ = 0;
};

int run(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zt-web-reference GLYPHS QUESTION-FILE OUTPUT-DIR KEY...\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string table((std::istreambuf_iterator<char>(in)), {});
  if (table.size() != zt::vga::kGlyphTableBytes) return 1;
  const zt::vga::Font font =
      zt::vga::font_of_glyph_table(std::span<const uint8_t, zt::vga::kGlyphTableBytes>(
          reinterpret_cast<const uint8_t*>(table.data()), zt::vga::kGlyphTableBytes));
  zt::FakeClock clock;
  zt::RecordingSpeaker speaker(clock);
  Drawing terminal(clock, font, argv[3]);
  for (int i = 4; i < argc; ++i) terminal.inner().push_key(key_named(argv[i]));
  zt::Console console(terminal, speaker, clock);
  zt::Session session(console);
  // The game runs beside its question file, as the page's does, so that messages name it alike.
  const std::string file = argv[2];
  const std::size_t slash = file.rfind('/');
  if (slash != std::string::npos && ::chdir(file.substr(0, slash).c_str()) != 0) return 1;
  session.file_name = slash == std::string::npos ? file : file.substr(slash + 1);
  zt::CopyrightState copyright;
  try {
    (void)zt::ZUNKTRIV(session, copyright);
  } catch (const zt::ScriptExhausted&) {
    // The script ended: every wait it reached is drawn.
  } catch (const zt::QuitProgram&) {
    // Quit in an alert box: the same.
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zt-web-reference: %s\n", e.what());
    return 1;
  }
}
