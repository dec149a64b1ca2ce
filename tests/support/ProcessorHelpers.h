#pragma once

// Header only: the plug-in host tests compile their own copy of the framework and
// cannot link the support library, yet render the same way.

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

namespace ProcessorHelpers
{
// Prepares `processor` as a host would, runs `buffer` through it in place in blocks
// of `blockSize` (the last one shorter) and releases it again.
inline void renderInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer, double sampleRate, int blockSize)
{
    processor.setPlayConfigDetails (buffer.getNumChannels(), buffer.getNumChannels(), sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }

    processor.releaseResources();
}
} // namespace ProcessorHelpers
