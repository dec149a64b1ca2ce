// Up to four leading precise bands of mid and side in one vector of four doubles.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_LOOKUP_DOUBLES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_LOOKUP_DOUBLES_INL_H_
#undef VELMORAEQ_LOOKUP_DOUBLES_INL_H_
#else
#define VELMORAEQ_LOOKUP_DOUBLES_INL_H_
#endif

#include <hwy/highway.h>

#include "WavefrontLanes-inl.h"

#include <array>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET <= HWY_AVX2
// Where a channel has more than two leading precise bands, LeadingDoubles' blocks of
// two need a second vector, often mostly empty, whose step costs as much as the
// first. Here every band of both channels has a lane of one vector: each lane takes
// the sample entering its channel or the output of the lane holding the band before
// it, by one lookup that may cross the 128-bit blocks. A channel's last band sits in
// the lowest lane of its block, so the outputs need no lookup of their own. The
// chains differ in length, so each channel's output lags its input by its own
// number of bands less one.
struct LookupDoubles
{
    using DD = hn::FixedTag<double, 4>;
    using VD = hn::Vec<DD>;
    using MD = hn::Mask<DD>;
    using Validity = MD;

    static constexpr size_t capacity = 4; // bands of both channels together
    static constexpr size_t latency = capacity - 1; // of a channel holding them all

    LookupDoubles() = default;

    // Takes the leading precise bands of both channels, four in all at most (the caller
    // checks).
    LookupDoubles (BandEngine* const* bands, int numBands) noexcept
    {
        const DD dd;
        std::array<std::array<BandEngine*, capacity>, 2> chains {};
        for (size_t channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numBands && counts[channel] < chains[channel].size(); ++i)
            {
                auto& band = *bands[i];
                if (band.getChannel() != (int) channel)
                    continue;
                if (! band.isPrecise())
                    break;
                chains[channel][counts[channel]++] = &band;
            }

        // Entering samples come in both lanes of the channel's block: its last band
        // takes the block's lower lane, its first (if another) the upper, and the bands
        // between them the lanes left over.
        std::array<std::array<size_t, capacity>, 2> lanes {};
        std::array<bool, 4> taken {};
        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t k = 0; k < counts[channel]; ++k)
                if (k == 0 || k + 1 == counts[channel])
                {
                    lanes[channel][k] = 2 * channel + (k + 1 == counts[channel] ? 0 : 1);
                    taken[lanes[channel][k]] = true;
                }
        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t k = 1; k + 1 < counts[channel]; ++k)
            {
                size_t free = 0;
                while (taken[free])
                    ++free;
                lanes[channel][k] = free;
                taken[free] = true;
            }

        alignas (32) std::array<std::array<double, 4>, 5> c {};
        alignas (32) std::array<double, 4> w1 {}, w2 {}, takesPrevious {};
        alignas (32) std::array<int64_t, 4> from { 0, 1, 2, 3 };
        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t k = 0; k < counts[channel]; ++k)
            {
                auto& band = *chains[channel][k];
                const auto lane = lanes[channel][k];
                homes[lane] = placeInLane (band.getPreciseCoefficients(), band.getPreciseState ((int) channel), c, w1, w2, lane);
                depths[lane] = k;
                if (k > 0)
                {
                    from[lane] = (int64_t) lanes[channel][k - 1];
                    takesPrevious[lane] = 1.0;
                }
            }

        loadLanes (dd, c, w1, w2, coefficients, state1, state2);
        chained = hn::Gt (hn::Load (dd, takesPrevious.data()), hn::Zero (dd));
        previous = hn::SetTableIndices (dd, from.data());
        pipeline = hn::Zero (dd);
    }

    bool hasBands (size_t channel) const noexcept { return counts[channel] > 0; }

    size_t latencyOf (size_t channel) const noexcept { return counts[channel] > 0 ? counts[channel] - 1 : 0; }

    // Lanes valid at step n: those whose sample, n less the band's place in its chain,
    // lies in a block of numSamples. A lane without a band never counts.
    Validity validAt (size_t n, size_t numSamples) const noexcept
    {
        alignas (32) std::array<double, 4> flags {};
        for (size_t lane = 0; lane < 4; ++lane)
            flags[lane] = homes[lane] != nullptr && n >= depths[lane] && n < numSamples + depths[lane] ? 1.0 : 0.0;
        return hn::Gt (hn::Load (DD(), flags.data()), hn::Zero (DD()));
    }

    static Validity allValid() noexcept { return hn::FirstN (DD(), 4); }

    template <bool allValid>
    HWY_INLINE void step (float mid, float side, const Validity& valid) noexcept
    {
        // Both samples enter in one conversion, each in both lanes of its channel's block.
        const DD dd;
        const hn::Rebind<float, DD> df;
        const auto samples = hn::PromoteTo (dd, hn::ConcatUpperLower (df, hn::Set (df, side), hn::Set (df, mid)));
        // Selected as the lookup's lanes over the samples, not the other way round: the
        // compiler then merges the samples into the lookup (by its mask, on AVX-512),
        // where the converse puts the conversion's latency on the chain.
        const auto in = hn::IfThenElse (chained, hn::TableLookupLanes (pipeline, previous), samples);

        // Every lane's output is taken as it is: no lane reads one without a band.
        pipeline = stepBiquads<allValid> (coefficients, in, valid, state1, state2);
    }

    // A channel's output, rounded to float as the float band after it takes it.
    float output (size_t channel) const noexcept
    {
        const hn::FixedTag<double, 2> d2;
        return (float) hn::GetLane (channel == 1 ? hn::UpperHalf (d2, pipeline) : hn::LowerHalf (d2, pipeline));
    }

    void store() const noexcept { storeHistories (DD(), state1, state2, homes); }

    std::array<VD, 5> coefficients;
    VD state1, state2, pipeline;
    MD chained;
    decltype (hn::SetTableIndices (DD(), (const int64_t*) nullptr)) previous;
    std::array<TransposedState<double>*, 4> homes {};
    std::array<size_t, 4> depths {};
    std::array<size_t, 2> counts {};
};
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_LOOKUP_DOUBLES_INL_H_
