// SPDX-License-Identifier: MIT
// Repeated questions found among any number of them in bounded memory: each question leaves a
// fingerprint of its repeat key (two independent 64-bit hashes) and the caller's note of where it
// was read; once all are in, the fingerprints are looked up in a table in memory when they are
// few, else a partition at a time, spilled to unnamed temporary files (a partition too large for
// memory is sorted in runs instead), and every question whose fingerprint an earlier one has is
// a repeat of the first that had it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::tools {

// A new unnamed temporary file (O_TMPFILE, else one named and unlinked at once), open for reading
// and writing, in `dir` when it can be made there, else in TMPDIR or /tmp: nothing of it is left
// whatever ends the program. Throws Failure (kExitIo) when none can be made; `what` says what
// it was for.
int unnamed_temporary(const std::string& dir, const std::string& what);

// A 64-bit hash of a text, seeded.
std::uint64_t hash64(std::string_view text, std::uint64_t seed);

class RepeatSpill {
 public:
  // One question: its fingerprint, its number among all (from 0) and the caller's notes.
  struct Entry {
    std::uint64_t h1 = 0;
    std::uint64_t h2 = 0;
    std::uint64_t note = 0;   // a line, an origin
    std::uint64_t note2 = 0;  // a record
    std::uint32_t ordinal = 0;
    std::uint32_t extra = 0;  // a column
  };

  // Spill files go into `dir` (unnamed, so that nothing is left whatever ends the program),
  // else into TMPDIR or /tmp.
  explicit RepeatSpill(std::string dir);
  RepeatSpill(const RepeatSpill&) = delete;
  RepeatSpill& operator=(const RepeatSpill&) = delete;
  ~RepeatSpill();

  // Adds a question by its repeat key (lib_check.h's repeat_key()). Throws Failure (kExitIo)
  // when a spill file cannot be written.
  void add(std::string_view key, std::uint32_t ordinal, std::uint64_t note, std::uint32_t extra,
           std::uint64_t note2 = 0);
  // Calls `found(repeat, first)` for every question whose key an earlier question has, with the
  // first question of that key; in no particular order. Throws Failure (kExitIo).
  void finish(const std::function<void(const Entry&, const Entry&)>& found);

  // How many entries are sorted in memory at most, before they go to partitions.
  static constexpr std::size_t kInMemory = std::size_t{1} << 17;

 private:
  struct Partitions;
  void spill();
  int temporary_file() const;

  std::string dir_;
  std::vector<Entry> memory_;
  std::vector<int> files_;  // one per partition, once spilling began
  std::vector<std::vector<Entry>> buffers_;
};

}  // namespace zt::tools
