#include "BandEngine.h"

#include "RaisedCosine.h"

#include <cmath>

namespace
{
// Tolerances within which a glide ends on the exact target design.
constexpr double restGainDb = 1.0e-3;
constexpr double restOctaves = 1.0e-5;

double octavesOf (double frequency) noexcept { return std::log2 (frequency); }

BandFilter::Coefficients widened (const juce::IIRCoefficients& c) noexcept
{
    BandFilter::Coefficients wide;
    for (size_t k = 0; k < wide.size(); ++k)
        wide[k] = c.coefficients[k];
    return wide;
}

TransposedState<double> widened (const BiquadState& s) noexcept { return { s.v1, s.v2 }; }
BiquadState narrowed (const TransposedState<double>& s) noexcept { return { (float) s.v1, (float) s.v2 }; }
} // namespace

BandEngine::BandEngine (int bandPosition, int defaultFrequency) noexcept
    : position (bandPosition),
      targetFrequency (defaultFrequency),
      octaveStage1 (octavesOf (defaultFrequency)),
      octaveStage2 (octaveStage1)
{
    floatCheck.prepare (sampleRate);
    designTarget();
}

void BandEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // Rounded up, so that no rate designs more often than `designRate`.
    designInterval = juce::jmax (1, (int) std::ceil (sampleRate / designRate));
    smoothing = 1.0 - std::exp (-(double) designInterval / (glideTimeConstant * sampleRate));
    fadeLength = juce::jmax (1, juce::roundToInt (crossfadeTime * sampleRate));
    floatCheck.prepare (sampleRate);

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
    exact = BandFilter::designExact (position, sampleRate, (double) targetFrequency,
                                     juce::Decibels::decibelsToGain (targetGainDb));
    rounded = BandFilter::rounded (exact);
    precise = ! floatCheck.holds (rounded, exact);
    ++designCount;
}

BandFilter::Coefficients BandEngine::restingCoefficients() const noexcept
{
    return precise ? exact : widened (rounded);
}

void BandEngine::comeToRest() noexcept
{
    // The history as the transposed form in double, whichever form ran it.
    TransposedState<double> history[2];
    const auto wasGliding = gliding;

    if (! wasGliding)
        for (int ch = 0; ch < 2; ++ch)
            history[ch] = precise ? preciseStates[ch] : widened (states[ch]);

    gliding = false;
    gainStage1 = gainStage2 = targetGainDb;
    octaveStage1 = octaveStage2 = octavesOf (targetFrequency);
    designTarget();

    const auto c = restingCoefficients();

    for (int ch = 0; ch < 2; ++ch)
    {
        if (wasGliding)
            history[ch] = glideStates[ch].toTransposed (c.data());

        if (precise)
            preciseStates[ch] = history[ch];
        else
            states[ch] = narrowed (history[ch]);
    }
}

bool BandEngine::designsAlike (float gainDb, int frequency, float otherGainDb, int otherFrequency) const noexcept
{
    return BandFilter::amplitudeOf (juce::Decibels::decibelsToGain (gainDb))
               == BandFilter::amplitudeOf (juce::Decibels::decibelsToGain (otherGainDb))
        && BandFilter::limitedFrequency ((double) frequency, sampleRate)
               == BandFilter::limitedFrequency ((double) otherFrequency, sampleRate);
}

void BandEngine::setTarget (float gainDb, int frequency, int newChannel, bool atOnce) noexcept
{
    // A target that sounds as the present one costs nothing: the band stays where
    // it is, on the fast path if it rests.
    if (active && ! atOnce && newChannel == channel && designsAlike (gainDb, frequency, targetGainDb, targetFrequency))
    {
        // Kept, for a later rate at which the two may differ.
        targetGainDb = gainDb;
        targetFrequency = frequency;

        if (! gliding)
        {
            gainStage1 = gainStage2 = gainDb;
            octaveStage1 = octaveStage2 = octavesOf (frequency);
        }
        return;
    }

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
            // Not fading: with two channels, a fade can only be turned back.
            resetChannel (newChannel);
            fadePosition = 0;
        }

        fadeFrom = channel;
        channel = newChannel;
        fading = true;
    }

    if (atOnce)
    {
        comeToRest();
        return;
    }

    startGlide();
}

void BandEngine::resetChannel (int index) noexcept
{
    states[index].reset();
    preciseStates[index].reset();
    glideStates[index].reset();
}

void BandEngine::startGlide() noexcept
{
    if (gliding)
        return; // the smoothers take the new target at the next point of the grid

    rampNow = restingCoefficients();
    rampEnd = rampNow;

    for (int ch = 0; ch < 2; ++ch)
        glideStates[ch] = DirectFormState::continuing (precise ? preciseStates[ch] : widened (states[ch]), rampNow.data());

    // The first design comes one interval on, as if on the grid of the design the
    // band rests on: a glide that settles and starts again at once still makes no
    // more than `designRate` designs a second.
    rampStep.fill (0.0);
    gliding = true;
    samplesToDesign = designInterval;
}

void BandEngine::stepGlide() noexcept
{
    // The ramp of the interval that ends here lands exactly on its design.
    rampNow = rampEnd;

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
        comeToRest();
        return;
    }

    // Designed for the end of the interval and reached by a straight ramp, so the
    // coefficients move a little every sample instead of in steps.
    rampEnd = BandFilter::designExact (position, sampleRate, std::exp2 (octaveStage2),
                                       juce::Decibels::decibelsToGain ((float) gainStage2));
    ++designCount;

    for (size_t k = 0; k < rampStep.size(); ++k)
        rampStep[k] = (rampEnd[k] - rampNow[k]) / (double) designInterval;
}

template <bool ramp, typename Sample>
inline void BandEngine::advanceRamp (std::array<Sample, 5>& c) const noexcept
{
    if constexpr (ramp)
        for (size_t k = 0; k < c.size(); ++k)
            c[k] += (Sample) rampStep[k];
}

template <typename State, typename Sample, bool ramp>
void BandEngine::runChannel (State& home, Sample* coefficients, float* samples, int numSamples) const noexcept
{
    // Local copies, so that they stay in registers: the samples may not alias them.
    auto state = home;
    std::array<Sample, 5> c;
    std::copy (coefficients, coefficients + 5, c.begin());

    for (int i = 0; i < numSamples; ++i)
    {
        advanceRamp<ramp> (c);
        samples[i] = state.process (c.data(), samples[i]);
    }

    home = state;
    std::copy (c.begin(), c.end(), coefficients);
}

template <typename State, typename Sample, bool ramp>
void BandEngine::runCrossfade (State* channelStates, Sample* coefficients, float* const* midSide, int start, int numSamples) noexcept
{
    auto* leaving = midSide[fadeFrom] + start;
    auto* entering = midSide[channel] + start;
    std::array<Sample, 5> c;
    std::copy (coefficients, coefficients + 5, c.begin());
    const auto count = juce::jmin (numSamples, fadeLength - fadePosition);

    for (int i = 0; i < count; ++i)
    {
        // Weight of the entering channel, rising from 0 to 1 as a raised cosine.
        const auto w = RaisedCosine::weight (fadePosition + i, fadeLength);
        advanceRamp<ramp> (c);

        const auto leavingDry = leaving[i];
        const auto leavingWet = channelStates[fadeFrom].process (c.data(), leavingDry);
        leaving[i] = leavingWet + w * (leavingDry - leavingWet);

        const auto enteringDry = entering[i];
        const auto enteringWet = channelStates[channel].process (c.data(), enteringDry);
        entering[i] = enteringDry + w * (enteringWet - enteringDry);
    }

    std::copy (c.begin(), c.end(), coefficients);
    fadePosition += count;

    if (fadePosition >= fadeLength)
    {
        fading = false;
        resetChannel (fadeFrom);
        runChannel<State, Sample, ramp> (channelStates[channel], coefficients, entering + count, numSamples - count);
    }
}

template <typename State, typename Sample, bool ramp>
void BandEngine::run (State* channelStates, Sample* c, float* const* midSide, int start, int numSamples) noexcept
{
    if (fading)
        runCrossfade<State, Sample, ramp> (channelStates, c, midSide, start, numSamples);
    else
        runChannel<State, Sample, ramp> (channelStates[channel], c, midSide[channel] + start, numSamples);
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

        if (gliding)
        {
            run<DirectFormState, double, true> (glideStates, rampNow.data(), midSide, start, length);
            samplesToDesign -= length;
        }
        else if (precise)
        {
            run<TransposedState<double>, double, false> (preciseStates, exact.data(), midSide, start, length);
        }
        else
        {
            run<BiquadState, float, false> (states, rounded.coefficients, midSide, start, length);
        }

        start += length;
    }
}

void BandEngine::endBlock() noexcept
{
    if (! active)
        return;

    for (int ch = 0; ch < 2; ++ch)
    {
        states[ch].endBlock();
        preciseStates[ch].endBlock();
        glideStates[ch].endBlock();
    }
}
