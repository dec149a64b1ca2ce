#include "BandEngine.h"

#include "BandFilter.h"

#include <cmath>

namespace
{
// Tolerances within which a glide ends on the exact target design.
constexpr double restGainDb = 1.0e-3;
constexpr double restOctaves = 1.0e-5;

double octavesOf (double frequency) noexcept { return std::log2 (frequency); }
} // namespace

BandEngine::BandEngine (int bandPosition, int defaultFrequency) noexcept
    : position (bandPosition),
      targetFrequency (defaultFrequency),
      octaveStage1 (octavesOf (defaultFrequency)),
      octaveStage2 (octaveStage1)
{
}

void BandEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    designInterval = juce::jmax (1, juce::roundToInt (sampleRate / designRate));
    smoothing = 1.0 - std::exp (-(double) designInterval / (glideTimeConstant * sampleRate));
    fadeLength = juce::jmax (1, juce::roundToInt (crossfadeTime * sampleRate));

    resetChannel (0);
    resetChannel (1);
    fading = false;
    gliding = false;
    gainStage1 = gainStage2 = targetGainDb;
    octaveStage1 = octaveStage2 = octavesOf (targetFrequency);
    designTarget();
}

void BandEngine::designTarget() noexcept
{
    coefficients = BandFilter::design (position, sampleRate, (double) targetFrequency,
                                       juce::Decibels::decibelsToGain (targetGainDb));
}

void BandEngine::setTarget (float gainDb, int frequency, int newChannel, bool atOnce) noexcept
{
    const auto wasActive = active;
    active = true;
    targetGainDb = gainDb;
    targetFrequency = frequency;

    if (atOnce || ! wasActive)
    {
        // An inactive band passes audio unchanged, as its design at 0 dB does from a
        // clean history: it may start on the new channel and glide up from 0 dB.
        if (! atOnce)
        {
            gainStage1 = gainStage2 = 0.0;
            if (newChannel != channel)
                resetChannel (newChannel);
        }

        channel = newChannel;
    }
    else if (newChannel != channel)
    {
        if (fading && newChannel == fadeFrom)
        {
            // Turned back during a crossfade: fade back from where it stands.
            fadePosition = fadeLength - fadePosition;
        }
        else
        {
            if (fading)
                resetChannel (fadeFrom); // the half-faded channel drops out at once: rare and short
            resetChannel (newChannel);
            fadePosition = 0;
        }

        fadeFrom = channel;
        channel = newChannel;
        fading = true;
    }

    if (atOnce)
    {
        gliding = false;
        gainStage1 = gainStage2 = targetGainDb;
        octaveStage1 = octaveStage2 = octavesOf (targetFrequency);
        designTarget();
        return;
    }

    startGlide();
}

void BandEngine::resetChannel (int index) noexcept
{
    states[index].reset();
    glideStates[index].reset();
}

void BandEngine::startGlide() noexcept
{
    if (! gliding)
    {
        for (int ch = 0; ch < 2; ++ch)
            glideStates[ch] = DirectFormState::continuing (states[ch], coefficients.coefficients);

        rampEnd = coefficients;
    }

    gliding = true;
    samplesToDesign = 0;
}

void BandEngine::stepGlide() noexcept
{
    // The ramp of the interval that ends here lands exactly on its design.
    coefficients = rampEnd;

    const auto targetOctaves = octavesOf (targetFrequency);

    gainStage1 += smoothing * ((double) targetGainDb - gainStage1);
    gainStage2 += smoothing * (gainStage1 - gainStage2);
    octaveStage1 += smoothing * (targetOctaves - octaveStage1);
    octaveStage2 += smoothing * (octaveStage1 - octaveStage2);

    const auto settled = std::abs (gainStage1 - targetGainDb) < restGainDb && std::abs (gainStage2 - targetGainDb) < restGainDb
                         && std::abs (octaveStage1 - targetOctaves) < restOctaves
                         && std::abs (octaveStage2 - targetOctaves) < restOctaves;

    if (settled)
    {
        gliding = false;
        gainStage1 = gainStage2 = targetGainDb;
        octaveStage1 = octaveStage2 = targetOctaves;
        designTarget();

        for (int ch = 0; ch < 2; ++ch)
            states[ch] = glideStates[ch].toTransposed (coefficients.coefficients);
        return;
    }

    // Designed for the end of the interval and reached by a straight ramp, so the
    // coefficients move a little every sample instead of in steps.
    rampEnd = BandFilter::design (position, sampleRate, std::exp2 (octaveStage2),
                                  juce::Decibels::decibelsToGain ((float) gainStage2));

    for (size_t k = 0; k < rampStep.size(); ++k)
        rampStep[k] = (rampEnd.coefficients[k] - coefficients.coefficients[k]) / (float) designInterval;
}

template <bool ramp>
inline void BandEngine::advanceRamp (float* c) const noexcept
{
    if constexpr (ramp)
        for (size_t k = 0; k < rampStep.size(); ++k)
            c[k] += rampStep[k];
}

template <typename State, bool ramp>
void BandEngine::runChannel (State& home, float* samples, int numSamples) noexcept
{
    // Local copies, so that they stay in registers: the samples may not alias them.
    auto state = home;
    auto c = coefficients;

    for (int i = 0; i < numSamples; ++i)
    {
        advanceRamp<ramp> (c.coefficients);
        samples[i] = state.process (c.coefficients, samples[i]);
    }

    home = state;
    coefficients = c;
}

template <typename State, bool ramp>
void BandEngine::runCrossfade (State* channelStates, float* const* midSide, int start, int numSamples) noexcept
{
    auto* leaving = midSide[fadeFrom] + start;
    auto* entering = midSide[channel] + start;
    auto c = coefficients;
    const auto count = juce::jmin (numSamples, fadeLength - fadePosition);

    for (int i = 0; i < count; ++i)
    {
        // Weight of the entering channel, rising from 0 to 1 as a raised cosine.
        const auto w = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (fadePosition + i + 0.5) / fadeLength));
        advanceRamp<ramp> (c.coefficients);

        const auto leavingDry = leaving[i];
        const auto leavingWet = channelStates[fadeFrom].process (c.coefficients, leavingDry);
        leaving[i] = leavingWet + w * (leavingDry - leavingWet);

        const auto enteringDry = entering[i];
        const auto enteringWet = channelStates[channel].process (c.coefficients, enteringDry);
        entering[i] = enteringDry + w * (enteringWet - enteringDry);
    }

    coefficients = c;
    fadePosition += count;

    if (fadePosition >= fadeLength)
    {
        fading = false;
        resetChannel (fadeFrom);
        runChannel<State, ramp> (channelStates[channel], entering + count, numSamples - count);
    }
}

void BandEngine::process (float* const* midSide, int numSamples) noexcept
{
    if (! active)
        return;

    for (int start = 0; start < numSamples;)
    {
        if (gliding && samplesToDesign == 0)
        {
            stepGlide();
            samplesToDesign = designInterval;
        }

        const auto length = gliding ? juce::jmin (numSamples - start, samplesToDesign) : numSamples - start;

        if (fading)
        {
            if (gliding)
                runCrossfade<DirectFormState, true> (glideStates, midSide, start, length);
            else
                runCrossfade<BiquadState, false> (states, midSide, start, length);
        }
        else
        {
            if (gliding)
                runChannel<DirectFormState, true> (glideStates[channel], midSide[channel] + start, length);
            else
                runChannel<BiquadState, false> (states[channel], midSide[channel] + start, length);
        }

        if (gliding)
            samplesToDesign -= length;

        start += length;
    }
}

void BandEngine::endBlock() noexcept
{
    if (! active)
        return;

    states[0].snapToZero();
    states[1].snapToZero();
}
