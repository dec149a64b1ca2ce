/*
 * Converts two channels in place, one sample at a time; the buffer form hands its first two
 * channels to the pointer form.
 */
#include "MidSide.h"

void transformMidSide (float* channel0, float* channel1, int numSamples) noexcept
{
    constexpr double sqrt2 = 1.4142135623730951;

    for (int i = 0; i < numSamples; ++i)
    {
        // Both results need both samples, so they are read before the first write replaces one.
        const float a = channel0[i];
        const float b = channel1[i];
        channel0[i] = (float) ((double) (a + b) / sqrt2);
        channel1[i] = (float) ((double) (a - b) / sqrt2);
    }
}

void transformMidSide (juce::AudioBuffer<float>& buffer) noexcept
{
    // Taking the write pointers also clears the buffer's "is clear" flag.
    transformMidSide (buffer.getWritePointer (0), buffer.getWritePointer (1), buffer.getNumSamples());
}
