#pragma once

// How far the framework's float design of a band (its IIRCoefficients) strays from
// the cookbook design in double, over the band the equaliser is held to: from
// 20 Hz to min(20 kHz, 0.45 x rate). Where it stays within a few hundredths of a
// dB the band keeps float and the framework's bits; where it strays past 0.05 dB
// the band must run in double.

#include "Cookbook.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace FloatDesignDeviation
{
// The design's frequency as the equaliser limits it, below 0.46 x rate.
inline double limitedFrequency (double frequency, double rate) { return std::min (frequency, 0.46 * rate); }

inline double highestCheckedFrequency (double rate) { return std::min (20000.0, 0.45 * rate); }

inline std::complex<double> response (const double* c, double frequency, double rate)
{
    const auto z1 = std::polar (1.0, -2.0 * Cookbook::pi * frequency / rate);
    const auto z2 = z1 * z1;
    return (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
}

inline double deviationDb (int position, double rate, double frequency, float gainDb)
{
    const auto limited = limitedFrequency (frequency, rate);
    const auto gain = juce::Decibels::decibelsToGain (gainDb);
    const auto f = position == 0 ? juce::IIRCoefficients::makeLowShelf (rate, limited, Cookbook::quality, gain)
                 : position == 3 ? juce::IIRCoefficients::makeHighShelf (rate, limited, Cookbook::quality, gain)
                                 : juce::IIRCoefficients::makePeakFilter (rate, limited, Cookbook::quality, gain);
    const double rounded[] = { f.coefficients[0], f.coefficients[1], f.coefficients[2], f.coefficients[3], f.coefficients[4] };
    const auto d = Cookbook::cookbook (position, rate, limited, gainDb);
    const double exact[] = { d.b0, d.b1, d.b2, d.a1, d.a2 };

    const auto toDb = [] (std::complex<double> h) { return 20.0 * std::log10 (std::abs (h)); };
    const auto top = highestCheckedFrequency (rate);
    double worst = 0.0;

    for (int i = 0; i <= 400; ++i)
    {
        const auto hz = 20.0 * std::pow (top / 20.0, i / 400.0);
        worst = std::max (worst, std::abs (toDb (response (rounded, hz, rate)) - toDb (response (exact, hz, rate))));
    }

    return worst;
}

// Deviations below this keep float in the equaliser, with room to spare.
constexpr double keepsFloatBelowDb = 0.02;
} // namespace FloatDesignDeviation
