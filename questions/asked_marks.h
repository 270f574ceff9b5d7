// SPDX-License-Identifier: MIT
// The asked-marks of the question file held in memory, one bit per record: the count at the
// opening fills them, and the draw, the reset and the withdrawal keep them the same as the
// file's VIEWED fields, so that a draw finds its record without reading the file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zt {

class AskedMarks {
 public:
  // `count` records, none marked. Memory: one bit a record (1.25 MB for 10,000,000).
  void assign(std::uint32_t count);
  // The number of records.
  std::uint32_t size() const { return count_; }

  // Record `recno` (1 to size()) is marked asked.
  bool test(std::uint32_t recno) const {
    const std::uint32_t i = recno - 1;
    return ((words_[i / kBits] >> (i % kBits)) & 1U) != 0;
  }
  // Marks record `recno`, or takes its mark away.
  void set(std::uint32_t recno, bool asked) {
    const std::uint32_t i = recno - 1;
    const std::uint64_t bit = std::uint64_t{1} << (i % kBits);
    if (asked) {
      words_[i / kBits] |= bit;
    } else {
      words_[i / kBits] &= ~bit;
    }
  }
  // Takes every mark away.
  void clear_all();

  // The first unmarked record at or after `from` (1 to size()) in record order, wrapping from
  // the last record to the first; nothing when every record is marked.
  std::optional<std::uint32_t> first_unmarked_from(std::uint32_t from) const;

 private:
  static constexpr std::uint32_t kBits = 64;

  // The first unmarked record among records [first, last) (0-based), if any.
  std::optional<std::uint32_t> scan(std::uint32_t first, std::uint32_t last) const;

  // Bits past the last record are kept set, so that a search never stops on them.
  std::vector<std::uint64_t> words_;
  std::uint32_t count_ = 0;
};

}  // namespace zt
