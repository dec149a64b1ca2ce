#include "Equaliser.h"

#include "ParameterIds.h"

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
} // namespace

Equaliser::Equaliser()
    : bands { { { 0, defaultFrequency (0) }, { 1, defaultFrequency (1) },
                { 2, defaultFrequency (2) }, { 3, defaultFrequency (3) } } }
{
    for (size_t i = 0; i < numBands; ++i)
        published[i].freq.store (defaultFrequency (i), std::memory_order_relaxed);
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

void Equaliser::takePublishedSettings() noexcept
{
    for (size_t i = 0; i < numBands; ++i)
    {
        const auto changes = published[i].changes.load (std::memory_order_acquire);

        if (changes == seenChanges[i])
            continue;

        seenChanges[i] = changes;
        const auto& settings = published[i];
        bands[i].setTarget (settings.gain.load (std::memory_order_relaxed),
                            settings.freq.load (std::memory_order_relaxed),
                            settings.ms.load (std::memory_order_relaxed),
                            adoptAtOnce);
    }

    adoptAtOnce = false;
}

RestingChain::Peaks Equaliser::process (float* left, float* right, int numSamples) noexcept
{
    takePublishedSettings();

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
