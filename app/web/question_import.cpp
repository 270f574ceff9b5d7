// SPDX-License-Identifier: MIT
// Question files opened in the page.
#include "app/web/question_import.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "console/console.h"
#include "game/library.h"
#include "game/session.h"
#include "tools/csv_import.h"
#include "tools/lib_io.h"
#include "tools/lib_write.h"
#include "tools/opentdb_import.h"

namespace zt::web {
namespace {

// Where opened files are worked on: the page's memory, never the store.
constexpr const char* kWorkFolder = "/opened";

// A terminal for the game's opening of a file without a player: nothing shown, and Esc at the
// alert box, which chooses Quit and so hands over the alert's message.
class NoPlayer final : public Terminal {
 public:
  void present(const Frame&) override {}
  std::optional<int> read_key(std::optional<Millis>) override { return key::kEsc; }
  void discard_input() override {}
  bool is_terminal() const override { return true; }
  void write_raw(std::string_view) override {}
  bool input_within(Millis) override { return false; }
  bool glyphs_loadable() const override { return false; }
  void reset_mode() override {}
};

class NoWaitClock final : public Clock {
 public:
  TimePoint now() const override { return MonoClock::now(); }
  void sleep_until(TimePoint) override {}
  double seconds_since_midnight() const override { return 0; }
};

std::string lower_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a path and its bytes, never mixed up
bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return static_cast<bool>(out);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string plain_name(const std::string& name) {
  std::string base = name.substr(name.find_last_of("/\\") + 1);
  if (base.empty() || base == "." || base == "..") base = "question-file";
  return base;
}

namespace {

// Why the game cannot play the question file `name` (a scratch copy, which it may change): the
// game's own opening (the unlock, then the open and count), with the message of its alert box;
// nothing when it can.
std::optional<std::string> refusal(const std::string& name) {
  NoPlayer terminal;
  NoWaitClock clock;
  SilentSpeaker speaker(clock);
  Console console(terminal, speaker, clock);
  Session s(console);
  s.file_name = name;
  try {
    SECURITY(s, name, false);
    OPEN_LIBRARY(s);
    close_tables_quietly(s);
  } catch (const QuitProgram& quit) {
    return quit.message.substr(0, quit.message.find('\n'));
  } catch (const Interrupted&) {
    return name + ": the opening was interrupted";
  }
  return std::nullopt;
}

// The question file made from a CSV or JSON file by the tool's import; the tool's message when
// it cannot be.
std::optional<std::string> import_into(const std::string& text, const std::string& name, bool json,
                                       const std::string& target) {
  try {
    if (json) {
      tools::OpentdbOptions options;
      options.seed = static_cast<std::uint32_t>(MonoClock::now().time_since_epoch().count());
      const tools::OpentdbImport read = tools::import_opentdb(text, name, options);
      if (!read.errors.empty()) return read.errors.front();
      if (read.questions.empty()) return name + ": no multiple-choice question to import";
      tools::write_question_file(target, read.questions, tools::WriteOptions{true, false});
    } else {
      const tools::CsvQuestions read = tools::read_question_csv(text, name);
      if (!read.errors.empty()) return read.errors.front();
      tools::write_question_file(target, read.questions, tools::WriteOptions{true, false});
    }
  } catch (const tools::Failure& failure) {
    return failure.text;
  }
  return std::nullopt;
}

}  // namespace

Checked check_opened(const OpenedFile& file) {
  ::mkdir(kWorkFolder, 0700);
  const std::string home = [] {
    char buf[256];
    return std::string(::getcwd(buf, sizeof buf) != nullptr ? buf : "/");
  }();
  // Worked on under its own name, so that the messages name it as they would on disk.
  ::chdir(kWorkFolder);
  const std::string name = plain_name(file.name);
  const std::string ext = lower_extension(name);
  std::optional<std::string> why;
  std::string playable = name;
  std::optional<std::string> bytes = file.bytes;
  if (ext == "csv" || ext == "json") {
    playable = name + ".dat";
    why = import_into(file.bytes, name, ext == "json", playable);
    bytes = why ? std::nullopt : read_file(playable);
  } else if (!write_file(name, file.bytes)) {
    why = name + ": cannot be stored in the page";
  }
  if (!why && !bytes) why = playable + ": cannot be read";
  if (!why) why = refusal(playable);
  std::remove(name.c_str());
  std::remove(playable.c_str());
  ::chdir(home.c_str());
  if (why) {
    return Checked{name, {}, *why + "\nThe file was not opened; your question file is as it was."};
  }
  return Checked{name, std::move(*bytes), {}};
}

std::string put_in_place(const Checked& checked, const std::string& store_name) {
  const std::string& name = checked.name;
  const std::string& bytes = checked.bytes;
  if (!take_store_lock(0)) {
    return name + ": the question file is in use in another tab; the file was not opened.";
  }
  const std::string fresh = store_name + ".new";
  if (!write_file(fresh, bytes) || std::rename(fresh.c_str(), store_name.c_str()) != 0) {
    std::remove(fresh.c_str());
    return name + ": could not be stored in the browser; your question file is as it was.";
  }
  save_store();
  return "Now playing " + plain_name(name) + ".";
}

}  // namespace zt::web
