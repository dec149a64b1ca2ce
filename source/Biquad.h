#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// One channel's history of a transposed direct form II biquad, run with the
// framework's IIR filter's order of operations so that a band at rest gives the
// same bits as that filter. Written by hand because the framework's filter takes
// a spin lock around every block and keeps only one history.
struct BiquadState
{
    float v1 = 0.0f, v2 = 0.0f;

    // c[0..2] feed forward, c[3..4] feed back, all normalised by a0.
    inline float process (const float* c, float in) noexcept
    {
        const auto out = c[0] * in + v1;
        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return out;
    }

    // The framework snaps tiny histories to zero at the end of every block it filters.
    void snapToZero() noexcept
    {
        JUCE_SNAP_TO_ZERO (v1);
        JUCE_SNAP_TO_ZERO (v2);
    }

    void reset() noexcept { v1 = v2 = 0.0f; }
};
