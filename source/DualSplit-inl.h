// Leading precise bands and the float bands behind them, both channels in one vector.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_DUAL_SPLIT_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_DUAL_SPLIT_INL_H_
#undef VELMORAEQ_DUAL_SPLIT_INL_H_
#else
#define VELMORAEQ_DUAL_SPLIT_INL_H_
#endif

#include <hwy/highway.h>

#include "DualWavefront-inl.h"

#include <algorithm>
#include <array>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET <= HWY_AVX2
// Both channels' leading precise bands in one front of doubles (`Doubles`: a
// LeadingDoubles<1, 2>, a LookupDoubles or a PreciseBandPair), their float bands in
// one DualWavefront `lag` steps behind, as in SplitChannels.
template <typename Doubles, bool withFloats>
struct DualSplit
{
    static constexpr auto doubleLatency = Doubles::latency;
    static constexpr auto floatLatency = DualWavefront::latency;
    static constexpr size_t lag = doubleLatency + 4;

    Doubles doubles;
    DualWavefront floats;
    float* mid;
    float* side;
    // A channel without precise bands keeps its samples: a double's round trip
    // could change a float's bits.
    bool midDoubles, sideDoubles;

    // A channel's precise output at step n is that of sample n less its latency
    // (which may be less than the front's).
    HWY_INLINE void storeDoubles (size_t n, size_t numSamples) noexcept
    {
        const std::array<bool, 2> has { midDoubles, sideDoubles };
        const std::array<float*, 2> samples { mid, side };
        for (size_t c = 0; c < 2; ++c)
        {
            const auto latency = doubles.latencyOf (c);
            if (has[c] && n >= latency && n - latency < numSamples)
                samples[c][n - latency] = doubles.output (c);
        }
    }

    void edgeStep (size_t n, size_t numSamples) noexcept
    {
        if (n < numSamples + doubleLatency)
        {
            const auto inside = n < numSamples;
            doubles.template step<false> (inside ? mid[n] : 0.0f, inside ? side[n] : 0.0f, doubles.validAt (n, numSamples));
            storeDoubles (n, numSamples);
        }

        if (! withFloats || n < lag || n - lag >= numSamples + floatLatency)
            return;

        const auto m = n - lag;
        const auto inside = m < numSamples;
        floats.template step<false> (inside ? mid[m] : 0.0f, inside ? side[m] : 0.0f, DualWavefront::validAt (m, numSamples));
        if (m >= floatLatency)
        {
            alignas (32) float lanes[8];
            hn::Store (floats.pipeline, DualWavefront::D(), lanes);
            mid[m - floatLatency] = lanes[0];
            side[m - floatLatency] = lanes[4];
        }
    }

    void run (size_t numSamples) noexcept
    {
        auto local = *this; // a local copy, so that the vectors stay in registers
        const auto end = numSamples + (withFloats ? lag + floatLatency : doubleLatency);
        const auto allDoubles = Doubles::allValid();
        const auto allFloats = hn::FirstN (DualWavefront::D(), 8);
        const DualWavefront::DHalf dh;
        size_t n = 0;

        // Every lane of every front is inside the block from here on.
        for (; n < std::min (withFloats ? lag + floatLatency : doubleLatency, end); ++n)
            local.edgeStep (n, numSamples);

        // The fronts in locals of their own: `local` is also used by edgeStep, and
        // were its vectors to live in memory, every store of a sample would send the
        // float histories through memory too.
        auto doubleFront = local.doubles;
        auto floatFront = local.floats;
        float* const midSamples = mid;
        float* const sideSamples = side;
        const auto midHasDoubles = midDoubles, sideHasDoubles = sideDoubles;
        const auto midLatency = doubleFront.latencyOf (0), sideLatency = doubleFront.latencyOf (1);

        for (; n < numSamples; ++n)
        {
            doubleFront.template step<true> (midSamples[n], sideSamples[n], allDoubles);
            if (midHasDoubles)
                midSamples[n - midLatency] = doubleFront.output (0);
            if (sideHasDoubles)
                sideSamples[n - sideLatency] = doubleFront.output (1);

            if constexpr (withFloats)
            {
                const auto m = n - lag;
                floatFront.template step<true> (midSamples[m], sideSamples[m], allFloats);
                hn::StoreU (hn::LowerHalf (dh, floatFront.pipeline), dh, midSamples + m - floatLatency);
                hn::StoreU (hn::UpperHalf (dh, floatFront.pipeline), dh, sideSamples + m - floatLatency);
            }
        }

        local.doubles = doubleFront;
        local.floats = floatFront;

        for (; n < end; ++n)
            local.edgeStep (n, numSamples);

        local.doubles.store();
        local.floats.store();
    }
};
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_DUAL_SPLIT_INL_H_
