#include "BandFilter.h"

double BandFilter::designFrequency (int frequency, double rate) noexcept
{
    return juce::jlimit (minimumFrequency, maximumFrequencyRatio * rate, (double) frequency);
}

void BandFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    prepared = true;
    filter.reset();

    if (hasDesign)
        install();
}

void BandFilter::design (float gainFactor, int frequency, int position)
{
    if (position < 0 || position > 3)
        return;

    hasDesign = true;
    designedGainFactor = gainFactor;
    designedFrequency = frequency;
    designedPosition = position;

    if (prepared)
        install();
}

void BandFilter::install()
{
    const auto frequency = designFrequency (designedFrequency, sampleRate);

    switch (designedPosition)
    {
        case 0:  coefficients = juce::IIRCoefficients::makeLowShelf (sampleRate, frequency, quality, designedGainFactor); break;
        case 3:  coefficients = juce::IIRCoefficients::makeHighShelf (sampleRate, frequency, quality, designedGainFactor); break;
        default: coefficients = juce::IIRCoefficients::makePeakFilter (sampleRate, frequency, quality, designedGainFactor); break;
    }

    filter.setCoefficients (coefficients);
}
