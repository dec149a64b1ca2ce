#include "BandFilter.h"

BandShape BandFilter::shapeOf (int position) noexcept
{
    if (position <= 0)
        return BandShape::lowShelf;

    return position >= numPositions - 1 ? BandShape::highShelf : BandShape::peak;
}

double BandFilter::designFrequency (double frequency, double rate) noexcept
{
    return juce::jlimit (minimumFrequency, maximumFrequencyRatio * rate, frequency);
}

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
