#pragma once

#include "BandEngine.h"

// The fast path for a block in which no band glides or crossfades. Three vector
// passes over the stereo pair, which stays in the first-level cache: measure the
// input peak while converting to mid/side; run every active band on its channel;
// convert back while measuring the output peak. (Fusing the three into one loop
// measured slower: the conversions then sit inside the filters' dependency chain.)
//
// Each band's history is a loop-carried chain of four dependent operations per
// sample that no reordering may shorten (the bits must stay those of the
// framework's filter). Running all bands of both channels in the same loop lets
// the processor overlap those chains, so a frame costs about one chain's latency
// whatever the number of bands.
namespace RestingChain
{
struct Peaks
{
    float input = 0.0f, output = 0.0f;
};

// `bands` holds the active bands in order; all must be at rest, in either precision.
Peaks process (BandEngine* const* bands, int numBands, float* left, float* right, int numSamples) noexcept;

// Converts a pair in place between left/right and mid/side (the conversion is its
// own inverse) and returns its peak magnitude before or after: NaN when any sample
// measured is NaN.
float convertMeasuringBefore (float* a, float* b, int numSamples) noexcept;
float convertMeasuringAfter (float* a, float* b, int numSamples) noexcept;
} // namespace RestingChain
