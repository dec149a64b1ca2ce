#include "BandFilter.h"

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

double designFrequency (double frequency, double rate) noexcept
{
    return juce::jlimit (minimumFrequency, maximumFrequencyRatio * rate, frequency);
}
} // namespace

juce::IIRCoefficients BandFilter::design (int position, double sampleRate, double frequency, float gainFactor) noexcept
{
    const auto limited = designFrequency (frequency, sampleRate);

    switch (shapeOf (position))
    {
        case BandShape::lowShelf:  return juce::IIRCoefficients::makeLowShelf (sampleRate, limited, quality, gainFactor);
        case BandShape::highShelf: return juce::IIRCoefficients::makeHighShelf (sampleRate, limited, quality, gainFactor);
        case BandShape::peak:      break;
    }

    return juce::IIRCoefficients::makePeakFilter (sampleRate, limited, quality, gainFactor);
}
