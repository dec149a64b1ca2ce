#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// A band's coefficient design: pure maths, safe on any thread (the audio thread too).
struct BandFilter
{
    // The biquad for a band at `position` (0 a low shelf, 1 and 2 peaks, 3 a high
    // shelf) with a frequency in Hz and a linear gain factor. The frequency is kept
    // a safe distance below Nyquist, which leaves every value of every band's range
    // unchanged at 44.1 kHz and above.
    static juce::IIRCoefficients design (int position, double sampleRate, double frequency, float gainFactor) noexcept;
};
