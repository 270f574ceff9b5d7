// SPDX-License-Identifier: MIT
// The asked-marks in memory.
#include "questions/asked_marks.h"

#include <algorithm>
#include <bit>

namespace zt {

void AskedMarks::assign(std::uint32_t count) {
  count_ = count;
  // Rounds up to whole words: 70 records take two, 0 records take none.
  words_.assign((static_cast<std::size_t>(count) + kBits - 1) / kBits, 0);
  clear_all();
}

void AskedMarks::clear_all() {
  std::fill(words_.begin(), words_.end(), std::uint64_t{0});
  if (const std::uint32_t used = count_ % kBits; used != 0) {
    // With 70 records, `used` is 6, so bits 6 to 63 of the last word are set. A count of 0 gives
    // `used` 0, which keeps back() off an empty vector.
    words_.back() = ~std::uint64_t{0} << used;
  }
}

std::optional<std::uint32_t> AskedMarks::scan(std::uint32_t first, std::uint32_t last) const {
  if (first >= last) return std::nullopt;
  std::size_t w = first / kBits;
  // The bits below `first` in its word count as marked.
  std::uint64_t free = ~words_[w] & (~std::uint64_t{0} << (first % kBits));
  const std::size_t last_word = (static_cast<std::size_t>(last) - 1) / kBits;
  while (free == 0) {
    if (++w > last_word) return std::nullopt;
    free = ~words_[w];
  }
  const auto found = static_cast<std::uint32_t>(w * kBits + std::countr_zero(free));
  // Words are tested whole, so the bit found can lie at or past `last` when the range ends
  // mid-word, as in the wrapped search.
  if (found >= last) return std::nullopt;
  return found;
}

std::optional<std::uint32_t> AskedMarks::first_unmarked_from(std::uint32_t from) const {
  if (from < 1 || from > count_) return std::nullopt;
  std::optional<std::uint32_t> i = scan(from - 1, count_);
  // When `from` is 1 this range is empty and scan() returns nothing.
  if (!i) i = scan(0, from - 1);
  if (!i) return std::nullopt;
  return *i + 1;
}

}  // namespace zt
