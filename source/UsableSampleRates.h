#pragma once

// The sample rates the equaliser runs at: the processor passes audio unchanged at
// any other, and the renderer refuses files that claim one.
namespace UsableSampleRates
{
inline constexpr double lowest = 1000.0;
inline constexpr double highest = 768000.0;

// False for NaN too.
constexpr bool contains (double sampleRate) noexcept { return sampleRate >= lowest && sampleRate <= highest; }
} // namespace UsableSampleRates
