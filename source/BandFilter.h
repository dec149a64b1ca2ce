#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The shapes a band can take, by its position in the equaliser.
enum class BandShape { lowShelf, peak, highShelf };

// A band's coefficient design: pure maths, safe on any thread (the audio thread too).
struct BandFilter
{
    static constexpr double quality = 3.0;
    static constexpr int numPositions = 4;

    // Position 0 is a low shelf, 1 and 2 peaks, 3 a high shelf.
    static BandShape shapeOf (int position) noexcept;

    // The biquad for a band at `position` with a frequency in Hz (limited by
    // designFrequency) and a linear gain factor.
    static juce::IIRCoefficients design (int position, double sampleRate, double frequency, float gainFactor) noexcept;

    // A band's frequency is limited to a safe distance below Nyquist, which leaves
    // every value of every band's range unchanged at 44.1 kHz and above.
    static double designFrequency (double frequency, double sampleRate) noexcept;

    static constexpr double maximumFrequencyRatio = 0.46;
    static constexpr double minimumFrequency = 2.0;
};
