/*
 * Runs a stereo buffer through up to four filters in mid/side form. Each setter stores one value
 * of a band and calls design, which marks the band as active and, once a sample rate is known,
 * computes its coefficients from all its stored values. prepare sets the rate, clears the filters
 * and designs the marked bands again, so settings made before it are kept. Bands that no setter
 * has touched are skipped by process.
 */
#include "ReferenceChain.h"

#include "MidSide.h"
#include "ParameterIds.h"

ReferenceChain::ReferenceChain()
{
    // Written straight into the bands, not through setFrequency, so that they stay unmarked and
    // out of the signal path.
    const int defaults[] = { 110, 1600, 6500, 15000 };

    for (size_t i = 0; i < numBands; ++i)
        bands[i].freq = defaults[i];
}

void ReferenceChain::setGain (int band, float decibels)
{
    bands[(size_t) band].gain = decibels;
    design (band);
}

void ReferenceChain::setFrequency (int band, int hertz)
{
    bands[(size_t) band].freq = hertz;
    design (band);
}

void ReferenceChain::setChannel (int band, int channel)
{
    bands[(size_t) band].channel = channel;
    design (band);
}

// An ID that matches no band is ignored. The channel is truncated and then clamped, so 1.7 gives 1
// and -3 gives 0, which keeps it a valid index into a stereo buffer.
void ReferenceChain::setParameter (const juce::String& parameterID, float plainValue)
{
    for (int band = 0; band < numBands; ++band)
    {
        const auto& ids = ParameterIds::bandParameterIds[(size_t) band];

        if (parameterID.equalsIgnoreCase (ids.ms))
            setChannel (band, juce::jlimit (0, 1, (int) plainValue));
        else if (parameterID.equalsIgnoreCase (ids.gain))
            setGain (band, plainValue);
        else if (parameterID.equalsIgnoreCase (ids.freq))
            setFrequency (band, (int) plainValue);
    }
}

void ReferenceChain::design (int index)
{
    auto& band = bands[(size_t) index];
    // Set before the rate check, so that prepare knows to design this band later.
    band.designed = true;

    if (sampleRate <= 0.0)
        return;

    // A safe distance below Nyquist, and no lower than 2 Hz.
    const auto frequency = juce::jlimit (2.0, 0.46 * sampleRate, (double) band.freq);
    const auto gainFactor = juce::Decibels::decibelsToGain (band.gain);

    switch (index)
    {
        // The band's index fixes its shape: shelves at the two ends, peaks between. New
        // coefficients leave the filter's history as it is; only prepare clears that.
        case 0:  band.filter.setCoefficients (juce::IIRCoefficients::makeLowShelf (sampleRate, frequency, 3.0, gainFactor)); break;
        case 3:  band.filter.setCoefficients (juce::IIRCoefficients::makeHighShelf (sampleRate, frequency, 3.0, gainFactor)); break;
        default: band.filter.setCoefficients (juce::IIRCoefficients::makePeakFilter (sampleRate, frequency, 3.0, gainFactor)); break;
    }
}

void ReferenceChain::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (int i = 0; i < numBands; ++i)
    {
        bands[(size_t) i].filter.reset();

        if (bands[(size_t) i].designed)
            design (i);
    }
}

void ReferenceChain::process (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() < 2)
        return;

    transformMidSide (buffer);

    for (auto& band : bands)
        if (band.designed)
            band.filter.processSamples (buffer.getWritePointer (band.channel), buffer.getNumSamples());

    // The same transform undoes itself, so it has to run after the last band.
    transformMidSide (buffer);
}
