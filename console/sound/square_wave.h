// SPDX-License-Identifier: MIT
// Square waves for the speaker: whole-hertz tones as signed 16-bit mono samples.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace zt {

// The lowest frequency that sounds; a tone below it is a silent pause of the same length.
inline constexpr int kLowestTone = 20;

// Fills `out` with samples `first`, `first + 1`, ... of a square wave of `hz` at `rate` samples
// a second, at +amplitude and -amplitude. Sample 0 begins the high half-cycle and every edge
// falls on the sample at or after its exact time, so a tone written in pieces is one unbroken
// wave and its frequency does not drift. Below kLowestTone, or above half the rate (which the
// samples cannot carry), the samples are silence.
void square_wave(int hz, int rate, int16_t amplitude, int64_t first, std::span<int16_t> out);

// The number of samples `duration` lasts at `rate`, to the nearest sample (none when negative).
int64_t samples_for(std::chrono::nanoseconds duration, int rate);

}  // namespace zt
