// Compiled once per SIMD target that Highway supports (its foreach_target
// mechanism); the best one for the running CPU is chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RestingChain.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "RestingChain.h"

#include "DualSplit-inl.h"
#include "DualWavefront-inl.h"
#include "LeadingDoubles-inl.h"
#include "LookupDoubles-inl.h"
#include "MidSideConversion-inl.h"
#include "MixedWavefront-inl.h"
#include "PreciseBandPair-inl.h"
#include "SplitChannels-inl.h"
#include "Wavefront-inl.h"

#include <algorithm>
#include <array>
#include <optional>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

float ConvertMeasuringBefore (float* a, float* b, int numSamples)
{
    return convertPair<Measure::before> (a, b, (size_t) std::max (0, numSamples));
}

float ConvertMeasuringAfter (float* a, float* b, int numSamples)
{
    return convertPair<Measure::after> (a, b, (size_t) std::max (0, numSamples));
}

#if HWY_TARGET == HWY_SCALAR
// Highway's one-lane fallback (for CPUs without any SIMD target it knows): each
// channel's bands in series, sample by sample, with the histories in locals.
template <typename State, typename Sample>
void runBand (State& home, const Sample* c, float* samples, size_t numSamples) noexcept
{
    auto state = home;
    for (size_t i = 0; i < numSamples; ++i)
        samples[i] = state.process (c, samples[i]);
    home = state;
}

void runChannel (BandEngine* const* bands, int numBands, int channel, float* samples, size_t numSamples) noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        if (bands[b]->getChannel() != channel)
            continue;

        if (bands[b]->isPrecise())
            runBand (bands[b]->getPreciseState (channel), bands[b]->getPreciseCoefficients(), samples, numSamples);
        else
            runBand (bands[b]->getState (channel), bands[b]->getCoefficients(), samples, numSamples);
    }
}

RestingChain::Peaks ProcessResting (BandEngine* const* bands, int numBands, float* left, float* right, int numSamples)
{
    const auto n = (size_t) std::max (0, numSamples);
    RestingChain::Peaks peaks;
    peaks.input = convertPair<Measure::before> (left, right, n);
    runChannel (bands, numBands, 0, left, n);
    runChannel (bands, numBands, 1, right, n);
    peaks.output = convertPair<Measure::after> (left, right, n);
    return peaks;
}
#else
template <bool withFloats, typename Doubles>
void runSplitChannels (const std::array<Doubles, 2>& doubles, const std::array<Wavefront, 2>& floats, float* left, float* right,
                       size_t n) noexcept
{
    const std::array<bool, 2> used { doubles[0].hasBands() || ! floats[0].isEmpty(), doubles[1].hasBands() || ! floats[1].isEmpty() };

    // Without float bands, every channel with bands has precise ones.
    if (! used[1] || ! used[0])
        runSplit<Doubles, withFloats, true> (doubles, floats, { left, right }, { used[0] ? 0u : 1u }, n);
    else if (withFloats && ! doubles[1].hasBands())
        runSplit<Doubles, true, true, false> (doubles, floats, { left, right }, { 0, 1 }, n);
    else if (withFloats && ! doubles[0].hasBands())
        runSplit<Doubles, true, false, true> (doubles, floats, { left, right }, { 0, 1 }, n);
    else
        runSplit<Doubles, withFloats, true, true> (doubles, floats, { left, right }, { 0, 1 }, n);
}

template <typename Doubles>
void runSplitChannels (const std::array<Doubles, 2>& doubles, const std::array<Wavefront, 2>& floats, int numFloat, float* left,
                       float* right, size_t n) noexcept
{
    if (numFloat == 0)
        runSplitChannels<false> (doubles, floats, left, right, n);
    else
        runSplitChannels<true> (doubles, floats, left, right, n);
}

#if HWY_TARGET <= HWY_AVX2
template <typename Doubles>
void runDualSplit (const Doubles& doubles, BandEngine* const* floatBands, int numFloat, float* left, float* right, size_t n) noexcept
{
    const DualWavefront floats (floatBands, numFloat);
    if (numFloat == 0)
        DualSplit<Doubles, false> { doubles, floats, left, right, doubles.hasBands (0), doubles.hasBands (1) }.run (n);
    else
        DualSplit<Doubles, true> { doubles, floats, left, right, doubles.hasBands (0), doubles.hasBands (1) }.run (n);
}
#endif

// Runs the bands when every channel's precise bands (`leading` at most on either)
// come before its float bands.
template <size_t parts>
void runLeadingDoubles (BandEngine* const* bands, int numBands, size_t leading, float* left, float* right, size_t n) noexcept
{
    std::array<BandEngine*, 8> floatBands {};
    int numFloat = 0;
    for (int i = 0; i < numBands; ++i)
        if (! bands[i]->isPrecise() && numFloat < 8)
            floatBands[(size_t) numFloat++] = bands[i];

    const std::array<LeadingDoubles<parts>, 2> doubles { LeadingDoubles<parts> (bands, numBands, 0),
                                                         LeadingDoubles<parts> (bands, numBands, 1) };
    const std::array<Wavefront, 2> floats { Wavefront (floatBands.data(), numFloat, 0), Wavefront (floatBands.data(), numFloat, 1) };

    // Where every channel with precise bands fills its vectors, no lane passes its input
    // on (a channel without any leaves its lanes' outputs unused).
    const auto fills = [&] (size_t c) { return doubles[c].counts[0] == 0 || doubles[c].counts[0] == LeadingDoubles<parts>::capacity; };

#if HWY_TARGET <= HWY_AVX2
    const auto bothChannels = (doubles[0].hasBands() || ! floats[0].isEmpty()) && (doubles[1].hasBands() || ! floats[1].isEmpty());

    // Up to four in all fit one vector of four, on either channel or both; float bands
    // of one channel alone keep a front of their own.
    if constexpr (parts == 2)
        if (doubles[0].counts[0] + doubles[1].counts[0] <= LookupDoubles::capacity && (bothChannels || numFloat == 0))
        {
            runDualSplit (LookupDoubles (bands, numBands), floatBands.data(), numFloat, left, right, n);
            return;
        }

    if (bothChannels)
    {
        // One precise band a channel needs no wavefront of doubles.
        if constexpr (parts == 1)
        {
            if (leading == 1)
                runDualSplit (PreciseBandPair (bands, numBands), floatBands.data(), numFloat, left, right, n);
            else if (fills (0) && fills (1))
                runDualSplit (LeadingDoubles<1, 2, true> (bands, numBands, 0), floatBands.data(), numFloat, left, right, n);
            else
                runDualSplit (LeadingDoubles<1, 2> (bands, numBands, 0), floatBands.data(), numFloat, left, right, n);
            return;
        }
        // Two fronts of two vectors each would not fit in the registers.
        else if (numFloat == 0)
        {
            const LeadingDoubles<2, 2> both (bands, numBands, 0);
            DualSplit<LeadingDoubles<2, 2>, false> { both, DualWavefront (floatBands.data(), 0), left, right, both.hasBands (0),
                                                     both.hasBands (1) }
                .run (n);
            return;
        }
    }
#endif

    if (fills (0) && fills (1))
        runSplitChannels (std::array<LeadingDoubles<parts, 1, true>, 2> { LeadingDoubles<parts, 1, true> (bands, numBands, 0),
                                                                          LeadingDoubles<parts, 1, true> (bands, numBands, 1) },
                          floats, numFloat, left, right, n);
    // One precise band a channel needs no wavefront of doubles here either.
    else if (leading == 1)
        runSplitChannels (std::array<LonePreciseBand, 2> { LonePreciseBand (bands, numBands, 0), LonePreciseBand (bands, numBands, 1) },
                          floats, numFloat, left, right, n);
    else
        runSplitChannels (doubles, floats, numFloat, left, right, n);
}

// The most precise bands that come before every float band of a channel, or none
// when a precise band follows a float band somewhere.
std::optional<size_t> leadingPreciseBands (BandEngine* const* bands, int numBands) noexcept
{
    std::array<size_t, 2> leading {};
    std::array<bool, 2> floatSeen {};
    for (int i = 0; i < numBands; ++i)
    {
        const auto channel = (size_t) bands[i]->getChannel();
        if (! bands[i]->isPrecise())
            floatSeen[channel] = true;
        else if (floatSeen[channel])
            return std::nullopt;
        else
            ++leading[channel];
    }
    return std::max (leading[0], leading[1]);
}
// Runs the channels' fronts of one kind, stepping both together where both have bands.
template <typename Front>
void runChannels (Front& mid, Front& side, float* left, float* right, size_t n) noexcept
{
    if (! mid.isEmpty() && ! side.isEmpty())
        runTogether<Front, 2> ({ &mid, &side }, { left, right }, n);
    else if (! mid.isEmpty())
        runTogether<Front, 1> ({ &mid }, { left }, n);
    else if (! side.isEmpty())
        runTogether<Front, 1> ({ &side }, { right }, n);

    mid.store();
    side.store();
}

template <typename Front>
void runMixed (BandEngine* const* bands, int numBands, float* left, float* right, size_t n) noexcept
{
    Front mid (bands, numBands, 0), side (bands, numBands, 1);
    runChannels (mid, side, left, right, n);
}

RestingChain::Peaks ProcessResting (BandEngine* const* bands, int numBands, float* left, float* right, int numSamples)
{
    const auto n = (size_t) std::max (0, numSamples);
    RestingChain::Peaks peaks;

    peaks.input = convertPair<Measure::before> (left, right, n);

    const auto isPrecise = [] (const BandEngine* b) { return b->isPrecise(); };

    if (std::any_of (bands, bands + numBands, isPrecise))
    {
        const auto leading = leadingPreciseBands (bands, numBands);

        if (leading && *leading <= 2)
            runLeadingDoubles<1> (bands, numBands, *leading, left, right, n);
        else if (leading)
            runLeadingDoubles<2> (bands, numBands, *leading, left, right, n);
        else
            runMixed<MixedWavefront<4>> (bands, numBands, left, right, n);

        peaks.output = convertPair<Measure::after> (left, right, n);
        return peaks;
    }

    Wavefront mid (bands, numBands, 0), side (bands, numBands, 1);

#if HWY_TARGET <= HWY_AVX2
    if (! mid.isEmpty() && ! side.isEmpty())
    {
        DualWavefront dual (bands, numBands);
        runDual (dual, left, right, n);
        dual.store();
        peaks.output = convertPair<Measure::after> (left, right, n);
        return peaks;
    }
#endif

    runChannels (mid, side, left, right, n);

    peaks.output = convertPair<Measure::after> (left, right, n);
    return peaks;
}
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velmoraeq
{
HWY_EXPORT (ProcessResting);
HWY_EXPORT (ConvertMeasuringBefore);
HWY_EXPORT (ConvertMeasuringAfter);
} // namespace velmoraeq

RestingChain::Peaks RestingChain::process (BandEngine* const* bands, int numBands, float* left, float* right, int numSamples) noexcept
{
    return HWY_DYNAMIC_DISPATCH (velmoraeq::ProcessResting) (bands, numBands, left, right, numSamples);
}
#endif

#if HWY_ONCE
float RestingChain::convertMeasuringBefore (float* a, float* b, int numSamples) noexcept
{
    return HWY_DYNAMIC_DISPATCH (velmoraeq::ConvertMeasuringBefore) (a, b, numSamples);
}

float RestingChain::convertMeasuringAfter (float* a, float* b, int numSamples) noexcept
{
    return HWY_DYNAMIC_DISPATCH (velmoraeq::ConvertMeasuringAfter) (a, b, numSamples);
}
#endif
