#include "Equaliser.h"

#include "ParameterIds.h"

#include <cmath>
#include <string_view>

namespace
{
// A band's frequency until its first change: its parameter's default.
constexpr int defaultFrequency (size_t band)
{
    for (const auto& row : ParameterIds::parameterTable)
        if (std::string_view (row.id) == ParameterIds::bandParameterIds[band].freq)
            return (int) row.defaultValue;

    return 0;
}

// Far beyond every band's range, and small enough to convert to int.
constexpr float highestFrequency = 1.0e6f;
} // namespace

Equaliser::Equaliser (const BandValueSource& valueSource)
    : source (valueSource),
      settings { { { 0, 0.0f, defaultFrequency (0) }, { 0, 0.0f, defaultFrequency (1) },
                   { 0, 0.0f, defaultFrequency (2) }, { 0, 0.0f, defaultFrequency (3) } } },
      bands { { { 0, defaultFrequency (0) }, { 1, defaultFrequency (1) },
                { 2, defaultFrequency (2) }, { 3, defaultFrequency (3) } } }
{
}

void Equaliser::prepare (double sampleRate) noexcept
{
    for (auto& band : bands)
        band.prepare (sampleRate);

    adoptAtOnce = true;

    // The first call of each SIMD routine picks the CPU's target: made here, so the
    // audio thread never does.
    float none = 0.0f;
    RestingChain::process (nullptr, 0, &none, &none, 0);
    RestingChain::convertMeasuringBefore (&none, &none, 0);
    RestingChain::convertMeasuringAfter (&none, &none, 0);
}

void Equaliser::takeChangedSettings() noexcept
{
    for (size_t i = 0; i < numBands; ++i)
    {
        const auto count = changes[i].load (std::memory_order_acquire);

        if (count == seenChanges[i])
            continue;

        seenChanges[i] = count;

        // A value that is not a number (or infinite) is ignored: the band keeps the
        // latest finite one. Only a whole 1 selects side.
        const auto values = source.read ((int) i);
        auto& band = settings[i];

        if (std::isfinite (values.gain))
            band.gain = values.gain;

        if (std::isfinite (values.frequency))
            band.freq = (int) juce::jlimit (0.0f, highestFrequency, values.frequency);

        if (std::isfinite (values.channel))
            band.ms = values.channel >= 1.0f ? 1 : 0;

        bands[i].setTarget (band.gain, band.freq, band.ms, adoptAtOnce);
    }

    adoptAtOnce = false;
}

std::uint64_t Equaliser::getDesignCount() const noexcept
{
    std::uint64_t count = 0;
    for (const auto& band : bands)
        count += band.getDesignCount();
    return count;
}

RestingChain::Peaks Equaliser::process (float* left, float* right, int numSamples) noexcept
{
    takeChangedSettings();

    std::array<BandEngine*, numBands> active {};
    int numActive = 0;
    bool allAtRest = true;

    for (auto& band : bands)
    {
        if (! band.isActive())
            continue;

        active[(size_t) numActive++] = &band;
        allAtRest = allAtRest && band.isAtRest();
    }

    RestingChain::Peaks peaks;

    if (allAtRest)
    {
        peaks = RestingChain::process (active.data(), numActive, left, right, numSamples);
    }
    else
    {
        peaks.input = RestingChain::convertMeasuringBefore (left, right, numSamples);

        float* const midSide[] = { left, right };
        for (auto& band : bands)
            band.process (midSide, numSamples);

        peaks.output = RestingChain::convertMeasuringAfter (left, right, numSamples);
    }

    for (auto& band : bands)
        band.endBlock();

    return peaks;
}
