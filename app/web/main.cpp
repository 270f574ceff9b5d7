// SPDX-License-Identifier: MIT
// The game in the browser page: the question file kept in the browser's store (IndexedDB), made
// from the demo set on the first visit as the player's own copy is on disk, the game played on
// the page's canvas over and over, and question files the player opens put in its place when
// the game can play them.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "app/web/question_import.h"
#include "console/console.h"
#include "console/signals.h"
#include "console/vga/fonts.h"
#include "console/web/web_terminal.h"
#include "display/copyright.h"
#include "game/session.h"
#include "game/zunktriv.h"

namespace {

constexpr const char* kStore = "/store";
constexpr const char* kDemoFile = "/demo/ZUNKTRIV.dat";
constexpr const char* kGlyphFile = "/demo/glyphs.bin";
// The game runs in the store, beside its question file, so that its messages name the file as
// they do next to ZUNKTRIV.dat on disk.
constexpr const char* kQuestionFile = "ZUNKTRIV.dat";

std::optional<std::string> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

zt::vga::Font packed_font() {
  zt::vga::Font font;
  const std::optional<std::string> table = read_all(kGlyphFile);
  if (!table) return font;
  for (std::size_t code = 0; code < 256; ++code) {
    const std::size_t at = code * zt::vga::kCellHeight;
    if (at + zt::vga::kCellHeight > table->size()) break;
    font.load(
        static_cast<uint8_t>(code),
        std::span(reinterpret_cast<const uint8_t*>(table->data()) + at, zt::vga::kCellHeight));
  }
  return font;
}

// The first line of a message that may name the chain of calling routines after it.
std::string first_line(const std::string& message) {
  return message.substr(0, message.find('\n'));
}

// One game on the page; what it ended with when that was not the player's choice.
std::string play_once(zt::web::WebTerminal& terminal, zt::Speaker& speaker, zt::Clock& clock) {
  zt::Console console(terminal, speaker, clock);
  zt::Session session(console);
  session.file_name = kQuestionFile;
  zt::CopyrightState copyright;
  try {
    (void)zt::ZUNKTRIV(session, copyright);
  } catch (const zt::QuitProgram& quit) {
    return "zunktriv: " + first_line(quit.message);
  } catch (const std::exception& e) {
    return std::string("zunktriv: ") + e.what();
  }
  return {};
}

}  // namespace

namespace {

[[noreturn]] void run() {
  zt::web::mount_store(kStore);
  const bool owner = zt::web::take_store_lock(1500);
  ::chdir(kStore);
  // The first visit: the player's own copy of the demo set, kept from then on.
  struct stat st {};
  if (::stat(kQuestionFile, &st) != 0) {
    if (const std::optional<std::string> demo = read_all(kDemoFile)) {
      std::ofstream(kQuestionFile, std::ios::binary) << *demo;
    }
    zt::web::save_store();
  }
  if (!owner) zt::web::show_status("This question file is open in another tab of this browser.");

  zt::web::WebTerminal terminal(packed_font());
  zt::web::WebClock clock;
  zt::web::WebSpeaker speaker(clock);
  // A file the player opens is looked at at once; one the game cannot play leaves the game as it
  // was, with the message under the screen. One it can play ends the game and takes its place.
  zt::web::Checked accepted;
  terminal.on_file_opened([&](const zt::web::OpenedFile& file) {
    zt::web::show_status("Opening " + zt::web::plain_name(file.name) + "...");
    zt::web::Checked checked = zt::web::check_opened(file);
    if (!checked.refusal.empty()) {
      zt::web::show_status(checked.refusal);
      return false;
    }
    accepted = std::move(checked);
    return true;
  });
  const auto put_in_place = [&](const zt::web::OpenedFile&) {
    zt::web::show_status(zt::web::put_in_place(accepted, kQuestionFile));
    accepted = {};
  };
  for (;;) {
    std::string said = play_once(terminal, speaker, clock);
    zt::clear_termination();
    if (std::optional<zt::web::OpenedFile> file = terminal.take_opened_file()) {
      put_in_place(*file);
      continue;
    }
    if (!said.empty()) said += "\n";
    zt::web::show_status(said + "The game is over: press a key or tap the screen to play again.");
    terminal.wait_any_key();
    // A file accepted between games asked for an end that no game is left to take.
    zt::clear_termination();
    if (std::optional<zt::web::OpenedFile> file = terminal.take_opened_file()) {
      put_in_place(*file);
      continue;
    }
    zt::web::show_status("");
  }
}

}  // namespace

int main() {
  try {
    run();
  } catch (const std::exception& e) {
    zt::web::show_status(std::string("zunktriv: ") + e.what());
  }
  return 1;
}
