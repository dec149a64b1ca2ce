#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Peak level that jumps to a new peak at once and otherwise falls, halving every
// `halfLife` seconds of audio, however the host cuts its blocks.
struct LevelFollower
{
    // What the level falls by before a rate is known: the framework's default rate.
    static constexpr double rateBeforePrepare = 44100.0;

    float halfLife = 0.2f;   // seconds
    float level = 0.0f;      // linear, 1.0 = full scale
    double decayPerSample = fallFor (rateBeforePrepare, 0.2f);

    // Takes a rate the processor has checked (finite and positive).
    void prepare (double sampleRate);

    // Follows the buffer's peak magnitude over all its channels and returns the new level.
    float process (const juce::AudioBuffer<float>& buffer);

    // The same for a block of `numSamples` whose peak magnitude is already known. A
    // peak that is not finite counts as full scale.
    float follow (float peak, int numSamples) noexcept;

    // The largest magnitude of the buffer's channels from `firstChannel` on (0 for a
    // buffer marked clear), or NaN when any sample is NaN: the framework's own
    // magnitude may pass over a NaN.
    static float peakOf (const juce::AudioBuffer<float>& buffer, int firstChannel = 0) noexcept;
    static float peakOf (const float* const* channels, int numChannels, int numSamples) noexcept;

    static double fallFor (double sampleRate, float halfLife) { return std::pow (0.5, 1.0 / (halfLife * sampleRate)); }
};
