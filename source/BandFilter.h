#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// A band's coefficient design: pure maths, safe on any thread (the audio thread too).
struct BandFilter
{
    // b0, b1, b2, a1, a2, normalised by a0.
    using Coefficients = std::array<double, 5>;

    // The biquad for a band at `position` (0 a low shelf, 1 and 2 peaks, 3 a high
    // shelf) with a frequency in Hz and a linear gain factor, in double. The
    // frequency is kept a safe distance below Nyquist, which leaves every value of
    // every band's range unchanged at 44.1 kHz and above.
    static Coefficients designExact (int position, double sampleRate, double frequency, float gainFactor) noexcept;

    // A design rounded to float, as the framework's IIR filter stores it: the same
    // bits as its makeLowShelf, makePeakFilter and makeHighShelf.
    static juce::IIRCoefficients rounded (const Coefficients& exact) noexcept;

    // The frequency a design is made for: at least 2 Hz, and no higher than 0.46 x
    // the rate.
    static double limitedFrequency (double frequency, double sampleRate) noexcept;

    // The design's A, the square root of the linear gain, in float as the
    // framework's takes it: two gains with the same A give the same design.
    static float amplitudeOf (float gainFactor) noexcept;
};
