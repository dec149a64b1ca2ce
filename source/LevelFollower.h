#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Peak level that jumps to a new peak at once and otherwise falls by `decay`
// once per block, halving every `halfLife` seconds at the prepared block size.
struct LevelFollower
{
    float halfLife = 0.2f;   // seconds
    float level = 0.0f;      // linear, 1.0 = full scale
    float decay = 1.0f;      // nothing decays before the first prepare
    double blockRate = 0.0;  // blocks per second

    void prepare (double sampleRate, int samplesPerBlock);

    // Follows the buffer's peak magnitude over all its channels and returns the new level.
    float process (const juce::AudioBuffer<float>& buffer);

    // The same for a block whose peak magnitude is already known. A peak that is not
    // finite counts as full scale.
    float follow (float peak) noexcept;
};
