// SPDX-License-Identifier: MIT
// Repeated questions found in bounded memory.
#include "tools/repeat_spill.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "questions/own_temps.h"
#include "tools/lib_io.h"

namespace zt::tools {
namespace {

// 128 partitions, by the first seven bits of the first hash.
constexpr int kPartitionBits = 7;
constexpr std::size_t kPartitions = std::size_t{1} << kPartitionBits;
// The entries a partition buffers before it writes them.
constexpr std::size_t kBuffered = 512;
// A partition up to this size is looked up in memory; a larger one is sorted in runs of this
// size, which are then merged.
constexpr std::uint64_t kSortBytes = std::uint64_t{4} << 20;

using Entry = RepeatSpill::Entry;

std::size_t partition_of(const Entry& e) {
  return static_cast<std::size_t>(e.h1 >> (64 - kPartitionBits));
}

[[noreturn]] void spill_failed(const char* what) {
  throw Failure{kExitIo, std::string("cannot ") + what +
                             " the temporary file that finds repeated questions (" +
                             std::strerror(errno) + ")"};
}

void write_entries(int fd, const std::vector<Entry>& entries) {
  const auto* p = reinterpret_cast<const char*>(entries.data());
  std::size_t left = entries.size() * sizeof(Entry);
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) spill_failed("write");
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Reads up to `max` entries from where the file stands; fewer only at its end.
std::size_t read_entries(int fd, Entry* into, std::size_t max) {
  auto* p = reinterpret_cast<char*>(into);
  std::size_t got = 0;
  const std::size_t want = max * sizeof(Entry);
  while (got < want) {
    const ssize_t n = ::read(fd, p + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) spill_failed("read");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got / sizeof(Entry);
}

// Reports every entry whose fingerprint an entry of an earlier question has, with the earliest
// of them: a table of the entries by fingerprint finds the earliest of each (in any order of the
// entries), then each other entry of that fingerprint is a repeat of it.
// `table` is room used again from call to call.
void report_repeats(const std::vector<Entry>& entries, std::vector<std::uint32_t>& table,
                    const std::function<void(const Entry&, const Entry&)>& found) {
  if (entries.size() < 2) return;
  // Open addressing, at most half full; a slot holds an entry's index plus one, 0 when free.
  std::size_t slots = 4;
  while (slots < 2 * entries.size()) slots *= 2;
  table.assign(slots, 0);
  const std::size_t mask = slots - 1;
  // The slot of the entry's fingerprint: the one that holds it, or the free one where it goes.
  auto slot_of = [&](const Entry& e) -> std::uint32_t& {
    // The second hash picks the slot: the first also picks the partition, so its top bits repeat.
    for (std::size_t at = static_cast<std::size_t>(e.h2) & mask;; at = (at + 1) & mask) {
      std::uint32_t& slot = table[at];
      if (slot == 0) return slot;
      const Entry& held = entries[slot - 1];
      if (held.h1 == e.h1 && held.h2 == e.h2) return slot;
    }
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::uint32_t& slot = slot_of(entries[i]);
    if (slot == 0 || entries[i].ordinal < entries[slot - 1].ordinal)
      slot = static_cast<std::uint32_t>(i + 1);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t first = slot_of(entries[i]);
    if (first != i + 1) found(entries[i], entries[first - 1]);
  }
}

}  // namespace

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a folder and a purpose, never mixed up
int unnamed_temporary(const std::string& dir, const std::string& what) {
  std::vector<std::string> dirs;
  if (!dir.empty()) dirs.push_back(dir);
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp != '\0') dirs.emplace_back(tmp);
  dirs.emplace_back("/tmp");
  int err = 0;
  for (const std::string& d : dirs) {
#ifdef O_TMPFILE
    const int fd = ::open(d.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    // Where unnamed files cannot be made: a named one, unnamed at once, under a name that a
    // later run recognises should a kill come between the two (questions/own_temps.h).
    std::string name = own_temp_template(d, "unnamed", "zunktriv-lib");
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) {
      ::unlink(name.c_str());
      return named;
    }
    err = errno;
  }
  throw Failure{kExitIo, "cannot make " + what + " (" + std::strerror(err) + ")"};
}

namespace {

// MurmurHash64A's mixing (public domain) of `text` under each of `seeds`, in one pass over it.
template <std::size_t N>
std::array<std::uint64_t, N> murmur64(std::string_view text,
                                      const std::array<std::uint64_t, N>& seeds) {
  constexpr std::uint64_t m = 0xc6a4a7935bd1e995ULL;
  constexpr int r = 47;
  std::array<std::uint64_t, N> h{};
  for (std::size_t n = 0; n < N; ++n)
    h[n] = seeds[n] ^ (static_cast<std::uint64_t>(text.size()) * m);
  const auto mix = [&](std::uint64_t k) {
    for (std::uint64_t& v : h) {
      v ^= k;
      v *= m;
    }
  };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t k = 0;
    std::memcpy(&k, text.data() + i, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    mix(k);
  }
  if (i < text.size()) {
    std::uint64_t k = 0;
    std::memcpy(&k, text.data() + i, text.size() - i);
    mix(k);
  }
  for (std::uint64_t& v : h) {
    v ^= v >> r;
    v *= m;
    v ^= v >> r;
  }
  return h;
}

// hash64(text, seed1) and hash64(text, seed2) in one pass over the text.
std::pair<std::uint64_t, std::uint64_t> hash64_pair(std::string_view text, std::uint64_t seed1,
                                                    std::uint64_t seed2) {
  const std::array<std::uint64_t, 2> h = murmur64<2>(text, {seed1, seed2});
  return {h[0], h[1]};
}

}  // namespace

std::uint64_t hash64(std::string_view text, std::uint64_t seed) {
  return murmur64<1>(text, {seed})[0];
}

RepeatSpill::RepeatSpill(std::string dir) : dir_(std::move(dir)) {}

RepeatSpill::~RepeatSpill() {
  for (int fd : files_) ::close(fd);
}

int RepeatSpill::temporary_file() const {
  return unnamed_temporary(dir_, "the temporary file that finds repeated questions");
}

void RepeatSpill::add(std::string_view key, std::uint32_t ordinal, std::uint64_t note,
                      std::uint32_t extra, std::uint64_t note2) {
  const auto [h1, h2] = hash64_pair(key, 0x5A554E4B, 0x54524956);
  memory_.push_back(Entry{h1, h2, note, note2, ordinal, extra});
  if (memory_.size() >= kInMemory) spill();
}

void RepeatSpill::spill() {
  if (files_.empty()) {
    buffers_.resize(kPartitions);
    for (std::size_t p = 0; p < kPartitions; ++p) {
      files_.push_back(temporary_file());
      buffers_[p].reserve(kBuffered);
    }
  }
  for (const Entry& e : memory_) {
    std::vector<Entry>& b = buffers_[partition_of(e)];
    b.push_back(e);
    if (b.size() >= kBuffered) {
      write_entries(files_[partition_of(e)], b);
      b.clear();
    }
  }
  memory_.clear();
}

// Finds the repeats of one partition file: in memory when it is small enough, else in sorted
// runs written to files of their own and merged, so that memory stays bounded even when every
// question is the same one.
struct RepeatSpill::Partitions {
  // `entries` and `table` are room used again from partition to partition, so that memory
  // once touched serves them all.
  static void finish(int fd, const RepeatSpill& spill, std::vector<Entry>& entries,
                     std::vector<std::uint32_t>& table,
                     const std::function<void(const Entry&, const Entry&)>& found) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) spill_failed("read");
    const auto bytes = static_cast<std::uint64_t>(st.st_size);
    if (bytes <= kSortBytes) {
      entries.resize(static_cast<std::size_t>(bytes / sizeof(Entry)));
      entries.resize(read_entries(fd, entries.data(), entries.size()));
      report_repeats(entries, table, found);
      return;
    }
    // The runs have room of their own.
    std::vector<Entry>().swap(entries);
    std::vector<int> runs;
    try {
      sort_runs(fd, spill, runs);
      merge_runs(runs, found);
    } catch (...) {
      for (int run : runs) ::close(run);
      throw;
    }
    for (int run : runs) ::close(run);
  }

  static void sort_runs(int fd, const RepeatSpill& spill, std::vector<int>& runs) {
    std::vector<Entry> chunk(static_cast<std::size_t>(kSortBytes / sizeof(Entry)));
    for (std::size_t n; (n = read_entries(fd, chunk.data(), chunk.size())) > 0;) {
      chunk.resize(n);
      std::sort(chunk.begin(), chunk.end(), earlier);
      runs.push_back(spill.temporary_file());
      write_entries(runs.back(), chunk);
      chunk.resize(static_cast<std::size_t>(kSortBytes / sizeof(Entry)));
      if (::lseek(runs.back(), 0, SEEK_SET) < 0) spill_failed("read");
    }
  }

  // Merges the sorted runs, a buffer of each at a time, reporting the repeats as they pass.
  static void merge_runs(const std::vector<int>& runs,
                         const std::function<void(const Entry&, const Entry&)>& found) {
    struct Run {
      std::vector<Entry> buf;
      std::size_t at = 0;
    };
    std::vector<Run> in(runs.size());
    auto refill = [&](std::size_t r) {
      in[r].buf.resize(kBuffered);
      in[r].buf.resize(read_entries(runs[r], in[r].buf.data(), kBuffered));
      in[r].at = 0;
      return !in[r].buf.empty();
    };
    for (std::size_t r = 0; r < runs.size(); ++r) refill(r);
    bool have_first = false;
    Entry first;
    for (;;) {
      std::size_t best = runs.size();
      for (std::size_t r = 0; r < runs.size(); ++r) {
        if (in[r].at >= in[r].buf.size()) continue;
        if (best == runs.size() || earlier(in[r].buf[in[r].at], in[best].buf[in[best].at]))
          best = r;
      }
      if (best == runs.size()) return;
      const Entry e = in[best].buf[in[best].at++];
      if (in[best].at >= in[best].buf.size()) refill(best);
      if (have_first && e.h1 == first.h1 && e.h2 == first.h2) {
        found(e, first);
      } else {
        first = e;
        have_first = true;
      }
    }
  }

  static bool earlier(const Entry& a, const Entry& b) {
    if (a.h1 != b.h1) return a.h1 < b.h1;
    if (a.h2 != b.h2) return a.h2 < b.h2;
    return a.ordinal < b.ordinal;
  }
};

void RepeatSpill::finish(const std::function<void(const Entry&, const Entry&)>& found) {
  std::vector<std::uint32_t> table;
  if (files_.empty()) {
    report_repeats(memory_, table, found);
    memory_.clear();
    return;
  }
  spill();
  for (std::size_t p = 0; p < kPartitions; ++p) {
    write_entries(files_[p], buffers_[p]);
    std::vector<Entry>().swap(buffers_[p]);
  }
  // The room of the entries in memory (kInMemory of them, more than a partition read back holds)
  // takes each partition in turn; a partition sorted in runs needs none of it.
  std::vector<Entry> entries = std::move(memory_);
  memory_.clear();
  for (int fd : files_) Partitions::finish(fd, *this, entries, table, found);
}

}  // namespace zt::tools
