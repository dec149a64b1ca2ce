#include "BandFilter.h"

#include <cmath>

namespace
{
enum class BandShape { lowShelf, peak, highShelf };

constexpr double quality = 3.0;
constexpr int numPositions = 4;
constexpr double maximumFrequencyRatio = 0.46;
constexpr double minimumFrequency = 2.0;

BandShape shapeOf (int position) noexcept
{
    if (position <= 0)
        return BandShape::lowShelf;

    return position >= numPositions - 1 ? BandShape::highShelf : BandShape::peak;
}

// Normalised by a0 the way the framework's coefficients are (a product with 1 / a0),
// so that rounding each to float gives the framework's bits.
BandFilter::Coefficients normalised (double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    const auto a = 1.0 / a0;
    return { b0 * a, b1 * a, b2 * a, a1 * a, a2 * a };
}

// The framework's shelf and peak formulas, operation for operation: its A and the
// shelves' square root of A are taken in float, the rest in double.
BandFilter::Coefficients shelf (bool low, double sampleRate, double frequency, float gainFactor) noexcept
{
    const auto A = BandFilter::amplitudeOf (gainFactor);
    const auto aminus1 = A - 1.0;
    const auto aplus1 = A + 1.0;
    const auto omega = (juce::MathConstants<double>::twoPi * frequency) / sampleRate;
    const auto coso = std::cos (omega);
    const auto beta = std::sin (omega) * std::sqrt (A) / quality;
    const auto aminus1TimesCoso = aminus1 * coso;

    if (low)
        return normalised (A * (aplus1 - aminus1TimesCoso + beta),
                           A * 2.0 * (aminus1 - aplus1 * coso),
                           A * (aplus1 - aminus1TimesCoso - beta),
                           aplus1 + aminus1TimesCoso + beta,
                           -2.0 * (aminus1 + aplus1 * coso),
                           aplus1 + aminus1TimesCoso - beta);

    return normalised (A * (aplus1 + aminus1TimesCoso + beta),
                       A * -2.0 * (aminus1 + aplus1 * coso),
                       A * (aplus1 + aminus1TimesCoso - beta),
                       aplus1 - aminus1TimesCoso + beta,
                       2.0 * (aminus1 - aplus1 * coso),
                       aplus1 - aminus1TimesCoso - beta);
}

BandFilter::Coefficients peak (double sampleRate, double frequency, float gainFactor) noexcept
{
    const auto A = BandFilter::amplitudeOf (gainFactor);
    const auto omega = (juce::MathConstants<double>::twoPi * frequency) / sampleRate;
    const auto alpha = 0.5 * std::sin (omega) / quality;
    const auto c2 = -2.0 * std::cos (omega);
    const auto alphaTimesA = alpha * A;
    const auto alphaOverA = alpha / A;

    return normalised (1.0 + alphaTimesA, c2, 1.0 - alphaTimesA, 1.0 + alphaOverA, c2, 1.0 - alphaOverA);
}
} // namespace

BandFilter::Coefficients BandFilter::designExact (int position, double sampleRate, double frequency, float gainFactor) noexcept
{
    const auto limited = limitedFrequency (frequency, sampleRate);

    switch (shapeOf (position))
    {
        case BandShape::lowShelf:  return shelf (true, sampleRate, limited, gainFactor);
        case BandShape::highShelf: return shelf (false, sampleRate, limited, gainFactor);
        case BandShape::peak:      break;
    }

    return peak (sampleRate, limited, gainFactor);
}

juce::IIRCoefficients BandFilter::rounded (const Coefficients& exact) noexcept
{
    juce::IIRCoefficients c;
    for (size_t k = 0; k < exact.size(); ++k)
        c.coefficients[k] = (float) exact[k];
    return c;
}

double BandFilter::limitedFrequency (double frequency, double sampleRate) noexcept
{
    // The upper limit first: at a rate whose limit falls below the lower one (no
    // rate the processor takes), the design still gets a frequency below Nyquist.
    return juce::jmin (maximumFrequencyRatio * sampleRate, juce::jmax (minimumFrequency, frequency));
}

float BandFilter::amplitudeOf (float gainFactor) noexcept
{
    return juce::jmax (0.0f, std::sqrt (gainFactor));
}
