// One leading precise band on mid and one on side, side by side in one vector, or
// one on a channel alone.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_PRECISE_BAND_PAIR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_PRECISE_BAND_PAIR_INL_H_
#undef VELMORAEQ_PRECISE_BAND_PAIR_INL_H_
#else
#define VELMORAEQ_PRECISE_BAND_PAIR_INL_H_
#endif

#include <hwy/highway.h>

#include "WavefrontLanes-inl.h"

#include <array>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// Where no channel has more than one precise band before its float bands, mid's
// band runs in lane 0 and side's in lane 1 of a vector of two doubles. Nothing
// passes between the lanes, so the step has no shuffle or selection and its output
// is ready at once. A lane without a band filters with zero coefficients; its
// output is never stored and its history never leaves the block.
struct PreciseBandPair
{
    using DD = hn::FixedTag<double, 2>;
    using VD = hn::Vec<DD>;
    using Validity = hn::Mask<DD>;

    static constexpr size_t latency = 0;

    PreciseBandPair() = default;

    PreciseBandPair (BandEngine* const* bands, int numBands) noexcept
    {
        const DD dd;
        alignas (16) std::array<std::array<double, 4>, 5> c {};
        alignas (16) std::array<double, 4> w1 {}, w2 {};

        for (size_t channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numBands; ++i)
            {
                auto& band = *bands[i];
                if (band.getChannel() != (int) channel)
                    continue;
                if (band.isPrecise())
                    homes[channel] = placeInLane (band.getPreciseCoefficients(), band.getPreciseState ((int) channel), c, w1, w2, channel);
                break;
            }

        loadLanes (dd, c, w1, w2, coefficients, state1, state2);
        pipeline = hn::Zero (dd);
    }

    bool hasBands (size_t channel) const noexcept { return homes[channel] != nullptr; }
    static constexpr size_t latencyOf (size_t) noexcept { return latency; }

    // With no latency, every step is one of a sample inside the block.
    static Validity validAt (size_t, size_t) noexcept { return allValid(); }
    static Validity allValid() noexcept { return hn::FirstN (DD(), 2); }

    template <bool allValid>
    HWY_INLINE void step (float mid, float side, const Validity& valid) noexcept
    {
        const hn::Rebind<float, DD> df;
        const auto in = hn::PromoteTo (DD(), hn::InterleaveLower (df, hn::Set (df, mid), hn::Set (df, side)));
        stepLanes<allValid> (coefficients, in, valid, hn::FirstN (DD(), 2), state1, state2, pipeline);
    }

    // A channel's output, rounded to float as the float band after it takes it.
    float output (size_t channel) const noexcept { return (float) hn::ExtractLane (pipeline, channel); }

    void store() const noexcept { storeHistories (DD(), state1, state2, homes); }

    std::array<VD, 5> coefficients;
    VD state1, state2, pipeline;
    std::array<TransposedState<double>*, 2> homes {};
};

// A channel's one leading precise band, for fronts that step each channel on its own:
// the band in lane 0 takes the sample as it enters, so nothing passes between
// lanes either. The other lane filters with zero coefficients, as in the pair.
struct LonePreciseBand
{
    using DD = hn::FixedTag<double, 2>;
    using VD = hn::Vec<DD>;
    using Validity = hn::Mask<DD>;

    static constexpr size_t latency = 0;

    LonePreciseBand() = default;

    LonePreciseBand (BandEngine* const* bands, int numBands, int channel) noexcept
    {
        const DD dd;
        alignas (16) std::array<std::array<double, 2>, 5> c {};
        alignas (16) std::array<double, 2> w1 {}, w2 {};

        for (int i = 0; i < numBands; ++i)
        {
            auto& band = *bands[i];
            if (band.getChannel() != channel)
                continue;
            if (band.isPrecise())
                homes[0] = placeInLane (band.getPreciseCoefficients(), band.getPreciseState (channel), c, w1, w2, 0);
            break;
        }

        loadLanes (dd, c, w1, w2, coefficients, state1, state2);
        pipeline = hn::Zero (dd);
    }

    bool hasBands() const noexcept { return homes[0] != nullptr; }

    static Validity validAt (size_t, size_t) noexcept { return allValid(); }
    static Validity allValid() noexcept { return hn::FirstN (DD(), 2); }

    template <bool allValid>
    HWY_INLINE void step (float x, const Validity& valid) noexcept
    {
        pipeline = stepBiquads<allValid> (coefficients, hn::Set (DD(), (double) x), valid, state1, state2);
    }

    // Rounded to float as the float band after it takes it.
    float output() const noexcept { return (float) hn::GetLane (pipeline); }

    void store() const noexcept { storeHistories (DD(), state1, state2, homes); }

    std::array<VD, 5> coefficients;
    VD state1, state2, pipeline;
    std::array<TransposedState<double>*, 1> homes {};
};
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_PRECISE_BAND_PAIR_INL_H_
