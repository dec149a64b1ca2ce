/*
 * Makes repeatable test signals, drives the equaliser through its parameters and compares buffers.
 * firstDifferenceFromReference joins these: it prepares the processor and the reference, feeds
 * both the same noise in equal blocks and hands the results to firstBitDifference. The comparisons
 * take their loop limits from the first buffer, so the second must be at least as large.
 */
#include "SignalHelpers.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ReferenceChain.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

namespace SignalHelpers
{
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, int seed, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    // One generator runs through the channels in turn, so the same seed and size give the same
    // buffer again. A draw of 0.25 at amplitude 0.5 becomes (0.5 - 1) * 0.5 = -0.25.
    juce::Random random (seed);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * amplitude);

    return buffer;
}

void setParameter (VelmoraEqAudioProcessor& processor, const char* id, float plainValue)
{
    auto* parameter = processor.valueTreeState.getParameter (id);

    if (parameter == nullptr)
        throw std::invalid_argument (std::string ("no parameter ") + id);

    // The host-facing setter takes a normalised value, hence the conversion from dB or Hz to the
    // range 0 to 1.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void copyParameterValues (VelmoraEqAudioProcessor& from, VelmoraEqAudioProcessor& to)
{
    for (const auto& row : ParameterIds::parameterTable)
    {
        // Values travel in normalised form, so no conversion to plain units and back can round
        // them.
        const auto* source = from.valueTreeState.getParameter (row.id);
        to.valueTreeState.getParameter (row.id)->setValueNotifyingHost (source->getValue());
    }
}

bool isFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

void process (VelmoraEqAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

juce::MemoryBlock stateBlockFor (const std::vector<std::pair<const char*, float>>& values)
{
    // Parameters not listed keep the new processor's defaults; when an ID is listed twice, the
    // later value wins.
    VelmoraEqAudioProcessor processor;

    for (const auto& [id, value] : values)
        setParameter (processor, id, value);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

int firstDifferenceFromReference (VelmoraEqAudioProcessor& processor, ReferenceChain& reference, double sampleRate)
{
    constexpr int blockSize = 512;
    processor.prepareToPlay (sampleRate, blockSize);
    reference.prepare (sampleRate);

    // Both buffers start as the same 2048 samples per channel and are then processed in place.
    auto product = makeNoise (2, 4 * blockSize, 321), expected = product;

    for (int start = 0; start < product.getNumSamples(); start += blockSize)
    {
        // These two refer to the samples of the long buffers without copying, so each block's
        // output lands in its place there.
        juce::AudioBuffer<float> p (product.getArrayOfWritePointers(), 2, start, blockSize);
        juce::AudioBuffer<float> r (expected.getArrayOfWritePointers(), 2, start, blockSize);
        process (processor, p);
        reference.process (r);
    }

    return firstBitDifference (product, expected);
}

int firstBitDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    jassert (a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples());

    // Samples form the outer loop so that the result is the earliest difference on any channel:
    // with channel 0 differing at 900 and channel 1 at 40 it is 40. Comparing bytes makes 0.0 and
    // -0.0 differ and lets identical NaNs match.
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch) + i, b.getReadPointer (ch) + i, sizeof (float)) != 0)
                return i;

    return -1;
}

double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double worst = 0.0, peak = 0.0;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            worst = std::max (worst, std::abs ((double) a.getSample (ch, i) - (double) b.getSample (ch, i)));
            peak = std::max (peak, std::abs ((double) b.getSample (ch, i)));
        }

    // A largest difference of 0.001 against a peak of 0.5 gives about -54 dB. The peak is the
    // divisor, so b needs at least one non-zero sample.
    return 20.0 * std::log10 (worst / peak);
}

double rmsDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double sum = 0.0, peak = 0.0;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto d = (double) a.getSample (ch, i) - (double) b.getSample (ch, i);
            sum += d * d;
            peak = std::max (peak, std::abs ((double) b.getSample (ch, i)));
        }

    // Ten times the logarithm of the mean square equals twenty times that of the RMS, so no square
    // root is needed. A mean square of 0.000001 and a peak of 0.5 give -60 + 6 = -54 dB.
    return 10.0 * std::log10 (sum / (a.getNumChannels() * a.getNumSamples())) - 20.0 * std::log10 (peak);
}
} // namespace SignalHelpers
