#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The plain mid/side conversion, sample by sample, that the processor's vector pass
// must match. Converts channels 0 and 1 between left/right and mid/side in place:
// a' = (a + b) / sqrt 2, b' = (a - b) / sqrt 2. The transform is its own inverse.
// Sum and difference are formed in float, the division by sqrt 2 in double.
void transformMidSide (float* channel0, float* channel1, int numSamples) noexcept;

// The same on a buffer's first two channels; the buffer must have at least two.
void transformMidSide (juce::AudioBuffer<float>& buffer) noexcept;
