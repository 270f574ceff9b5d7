// SPDX-License-Identifier: MIT
// Careful file handling for the question-library tool: the exit statuses it reports, question
// files held under a lock (locked ones included) and read in place through the table engine,
// small writes into a held file, and new files that appear under their name only once they are
// complete.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "questions/dbf.h"
#include "questions/question_file.h"

namespace zt::tools {

// Exit statuses, after the BSD sysexits convention.
enum Exit : int {
  kExitOk = 0,
  kExitProblems = 1,     // the command ran and found problems (check)
  kExitUsage = 64,       // the command line is wrong
  kExitData = 65,        // the input is not what it must be (bad CSV, not a question file)
  kExitNoInput = 66,     // an input cannot be opened (missing, unreadable, held by another program)
  kExitCantCreate = 73,  // an output cannot be created (exists, directory not writable)
  kExitIo = 74,          // reading or writing failed part way
};

// A failure that ends the command: what to tell the user and the exit status it calls for.
struct Failure {
  int status;
  std::string text;
};

// A file held while this process has a lock on it: shared for reading (other readers may look at
// the same time, the game may not have it), exclusive for writing. The lock lasts until the object
// goes away. The file is read where it is, a little at a time, so memory does not grow with its
// size. Every refusal throws Failure.
class HeldFile {
 public:
  // Snapshot reads as Read does, but a file that another program (a game) holds is not refused:
  // a copy of it as it stands is read instead (see copied()).
  enum class Mode { Read, Write, Snapshot };

  // Opens an existing regular file without following it into a device or pipe and takes the
  // lock without waiting (a file that another program holds is refused). "-" is standard input,
  // for reading only: read where it is when it is a regular file, else copied into memory first.
  static HeldFile open(const std::string& path, Mode mode);

  // Takes over `fd`, a private file of this program (a copy of standard input) open for reading,
  // as a file held for reading under the name `path`.
  static HeldFile adopt(int fd, const std::string& path);

  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

  const std::string& path() const { return path_; }
  // The size of the file when it was opened.
  std::uint64_t size() const { return size_; }
  // Header byte 0: the table version or the game's lock value; nothing for an empty file.
  std::optional<std::uint8_t> first_byte() const { return first_; }
  bool locked() const { return first_ == QuestionFile::kLockValue; }
  // The descriptor, for a reader that reads the file through its own calls (a workbook); it
  // stays this object's.
  int descriptor() const { return fd_; }
  // Whether another program held the file (Snapshot mode), so that a copy of it is read: one
  // taken in a moment when two reads of the whole file agreed, so that the asked marks are
  // those of one moment of the game.
  bool copied() const { return copied_; }

  // Up to `n` bytes from `offset` (fewer at the end of the file); throws Failure (kExitIo).
  std::string read_at(std::uint64_t offset, std::size_t n) const;

  // The file as a table of the engine, for reading only, read through this object's descriptor
  // under its lock. A locked file is read as the table it is between games, without being
  // changed. Error texts name path().
  Result<dbf::Table> table(std::span<const dbf::Requirement> required = {}) const;

  // The file for byte-level access (its lock byte, say), through a duplicate of this object's
  // descriptor and under its lock (Write mode only). Throws Failure (kExitIo).
  ByteFile byte_file() const;

  // Writes `bytes` at `offset` of the file (Write mode only).
  void write_at(std::uint64_t offset, std::string_view bytes);
  // Flushes what was written to the device.
  void sync();

 private:
  HeldFile(int fd, std::string path, Mode mode) : fd_(fd), path_(std::move(path)), mode_(mode) {}
  // Reads the size and the first byte, once the descriptor is the one to read.
  HeldFile finish_open(const std::string& path);

  int fd_ = -1;
  std::string path_;
  Mode mode_ = Mode::Read;
  std::uint64_t size_ = 0;
  std::optional<std::uint8_t> first_;
  bool copied_ = false;
};

// Today's date as a dBASE header stores it in bytes 1 to 3 (years since 1900, month, day).
std::string header_date_today();

// A file made next to `target` under a temporary name in a private directory and moved into
// place by commit() once it is complete and flushed. Without `replace` an existing target is
// never touched; with it an existing regular file is replaced, unless another program holds
// it. A NewFile that is not committed leaves nothing behind: not when it is destroyed, and not
// when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends the program (a handler removes the temporary,
// then the signal ends the program as it would have). The directory's name holds the process
// id, so that a later NewFile for the same target removes what a killed run left.
//
// A folder of the target's path that does not exist is made (as mkdir -p would), unless told
// not to, and removed again when the file is not committed.
struct NewFileOptions {
  bool replace = false;
  // The target is held already by this process (a HeldFile in Write mode): it is replaced
  // without a lock of its own, which would conflict with the one held.
  bool target_held = false;
  bool make_folders = true;
  // Only the temporary is wanted (a file made to be copied elsewhere): the target is a name in
  // the folder to make it in, never looked at, and commit() is refused.
  bool scratch = false;
};

class NewFile {
 public:
  // Throws Failure (kExitCantCreate) when the target exists and may not be replaced, when it is
  // held by another program, when a missing folder cannot be made, or when the temporary place
  // cannot be made.
  NewFile(const std::string& target, bool replace);
  NewFile(const std::string& target, const NewFileOptions& options);
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  const std::string& target() const { return target_; }
  // Where to write the new file (it does not exist yet), unless it is written with append().
  const std::string& temp_path() const { return temp_; }
  // Adds bytes to the end of the new file, which the first call creates. Throws Failure
  // (kExitIo) naming the target.
  void append(std::string_view bytes);

  // Flushes the temporary file, moves it to the target name and flushes the directory. When
  // only the last step fails, the file is in place and Failure (kExitIo) says it may not survive
  // a crash.
  void commit();

 private:
  void hold_target();

  std::string target_;
  std::string dir_;
  std::string temp_;
  bool replace_ = false;
  bool scratch_ = false;
  int target_fd_ = -1;  // the replaced file, held while it is replaced
  int append_fd_ = -1;  // the new file, while append() writes it
  int dir_fd_ = -1;     // the private directory, locked while this object lives
  int slot_ = -1;       // where the signal handler knows the temporary
  bool committed_ = false;
  std::vector<std::string> made_folders_;  // the folders made for the target, outermost first
};

// Refuses (Failure, kExitCantCreate) an output that is the input itself under another or the
// same name, which --force would otherwise replace by what was read from it.
void refuse_same_file(const std::string& input, const std::string& output);

// How messages name a file given on the command line: "-" is "standard input".
std::string input_name(const std::string& path);

// Opens an input file for reading (a regular file only, never blocking on a pipe or a device of
// that name); throws Failure (kExitNoInput): "PATH: `refusal` (why)".
int open_input_file(const std::string& path, const std::string& refusal = "cannot open it");

}  // namespace zt::tools
