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

// The same biquad in direct form I, whose history is the last two inputs and
// outputs: used while coefficients glide, because a history made of signal
// values stays meaningful when the coefficients under it change, where the
// transposed form's mixed history rings at the band's own frequency.
struct DirectFormState
{
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    inline float process (const float* c, float in) noexcept
    {
        const auto out = c[0] * in + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        return out;
    }

    // A history of silent inputs that continues exactly as the transposed
    // history would with these coefficients (a2 is far from 0 in every design).
    static DirectFormState continuing (const BiquadState& s, const float* c) noexcept
    {
        DirectFormState d;
        const auto y1 = -(double) s.v2 / c[4];
        d.y1 = (float) y1;
        d.y2 = (float) ((-(double) s.v1 - c[3] * y1) / c[4]);
        return d;
    }

    // The transposed history that continues this one with these coefficients.
    BiquadState toTransposed (const float* c) const noexcept
    {
        BiquadState s;
        s.v2 = (float) ((double) c[2] * x1 - (double) c[4] * y1);
        s.v1 = (float) ((double) c[1] * x1 - (double) c[3] * y1 + (double) c[2] * x2 - (double) c[4] * y2);
        return s;
    }

    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
};
