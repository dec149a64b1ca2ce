#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// One channel's history of a transposed direct form II biquad. In float it runs
// with the framework's IIR filter's order of operations, so that a band at rest
// gives the same bits as that filter; in double it is the precise form of a band
// whose design float cannot hold. Written by hand because the framework's filter
// takes a spin lock around every block and keeps only one history.
template <typename Sample>
struct TransposedState
{
    Sample v1 = 0, v2 = 0;

    // c[0..2] feed forward, c[3..4] feed back, all normalised by a0.
    inline float process (const Sample* c, float input) noexcept
    {
        const auto in = (Sample) input;
        const auto out = c[0] * in + v1;
        v1 = c[1] * in - c[3] * out + v2;
        v2 = c[2] * in - c[4] * out;
        return (float) out;
    }

    // The framework snaps tiny histories to zero at the end of every block it
    // filters (a NaN too). What is still not finite is cleared as well, so that one
    // bad sample is forgotten by the next block.
    void endBlock() noexcept
    {
        if constexpr (std::is_same_v<Sample, float>)
        {
            JUCE_SNAP_TO_ZERO (v1);
            JUCE_SNAP_TO_ZERO (v2);
        }

        if (! std::isfinite (v1) || ! std::isfinite (v2))
            reset();
    }

    void reset() noexcept { v1 = v2 = 0; }
};

using BiquadState = TransposedState<float>;

// The biquad in direct form I, in double, whose history is the last two inputs and
// outputs: used while coefficients glide, because a history made of signal
// values stays meaningful when the coefficients under it change, where the
// transposed form's mixed history rings at the band's own frequency.
struct DirectFormState
{
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    inline float process (const double* c, float input) noexcept
    {
        const auto in = (double) input;
        const auto out = c[0] * in + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        return (float) out;
    }

    // A history of silent inputs that continues exactly as the transposed
    // history would with these coefficients (a2 is far from 0 in every design).
    static DirectFormState continuing (const TransposedState<double>& s, const double* c) noexcept
    {
        DirectFormState d;
        d.y1 = -s.v2 / c[4];
        d.y2 = (-s.v1 - c[3] * d.y1) / c[4];
        return d;
    }

    // The transposed history that continues this one with these coefficients.
    TransposedState<double> toTransposed (const double* c) const noexcept
    {
        TransposedState<double> s;
        s.v2 = c[2] * x1 - c[4] * y1;
        s.v1 = c[1] * x1 - c[3] * y1 + c[2] * x2 - c[4] * y2;
        return s;
    }

    void endBlock() noexcept
    {
        if (! std::isfinite (x1) || ! std::isfinite (x2) || ! std::isfinite (y1) || ! std::isfinite (y2))
            reset();
    }

    void reset() noexcept { x1 = x2 = y1 = y2 = 0; }
};
