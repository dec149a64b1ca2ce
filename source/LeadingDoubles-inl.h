// The precise bands that lead a channel, in vectors of doubles.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_LEADING_DOUBLES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_LEADING_DOUBLES_INL_H_
#undef VELMORAEQ_LEADING_DOUBLES_INL_H_
#else
#define VELMORAEQ_LEADING_DOUBLES_INL_H_
#endif

#include <hwy/highway.h>

#include "WavefrontLanes-inl.h"

#include <array>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// A channel's precise bands that come before all its float bands, as a wavefront of
// their own in vectors of two doubles: at step n the k-th band filters sample n - k,
// taking the band above's output of the step before (lane 1 of a vector comes before
// lane 0; a second vector takes the third and fourth bands). Lanes without a band
// pass their input on by selection. From one precise band to the next the signal
// stays in double. With two channels, vectors of four hold mid in their lower 128-bit
// block and side in their upper, as DualWavefront does; every shuffle stays inside
// a block (a shift across blocks costs about two adds on the chain). Where every
// lane holds a band (`full`), none passes its input on and the selection is left out.
template <size_t parts, size_t channels = 1, bool full = false>
struct LeadingDoubles
{
    using DD = hn::FixedTag<double, 2 * channels>;
    using VD = hn::Vec<DD>;
    using MD = hn::Mask<DD>;
    using Validity = std::array<MD, parts>;

    static constexpr size_t capacity = 2 * parts; // bands per channel
    static constexpr size_t latency = capacity - 1;
    static constexpr size_t width = 2 * channels;

    // Where the k-th band of a channel sits in arrays of vectors laid end to end: the
    // first vector's lane 1 comes before its lane 0, the second's lane 0 before its
    // lane 1, so that each vector's input is one interleave of two others.
    static constexpr size_t laneOf (size_t channel, size_t k) noexcept
    {
        return width * (k / 2) + 2 * channel + (k < 2 ? 1 - k : k - 2);
    }

    LeadingDoubles() = default;

    // Takes the leading precise bands of `firstChannel` (and of side, with two channels).
    LeadingDoubles (BandEngine* const* bands, int numBands, int firstChannel) noexcept
    {
        const DD dd;
        alignas (32) std::array<std::array<double, width * parts>, 5> c {};
        alignas (32) std::array<double, width * parts> w1 {}, w2 {}, active {};

        for (size_t ch = 0; ch < channels; ++ch)
        {
            const auto channel = firstChannel + (int) ch;
            for (int i = 0; i < numBands && counts[ch] < capacity; ++i)
            {
                auto& band = *bands[i];
                if (band.getChannel() != channel)
                    continue;
                if (! band.isPrecise())
                    break;

                const auto lane = laneOf (ch, counts[ch]++);
                homes[lane] = placeInLane (band.getPreciseCoefficients(), band.getPreciseState (channel), c, w1, w2, lane);
                active[lane] = 1.0;
            }
        }

        for (size_t p = 0; p < parts; ++p)
        {
            for (size_t k = 0; k < 5; ++k)
                coefficients[p][k] = hn::Load (dd, c[k].data() + width * p);
            state1[p] = hn::Load (dd, w1.data() + width * p);
            state2[p] = hn::Load (dd, w2.data() + width * p);
            bandLanes[p] = hn::Gt (hn::Load (dd, active.data() + width * p), hn::Zero (dd));
            pipeline[p] = hn::Zero (dd);
        }
    }

    bool hasBands (size_t channel = 0) const noexcept { return counts[channel] > 0; }
    static constexpr size_t latencyOf (size_t) noexcept { return latency; }

    // Lanes valid at step n: those whose sample n - k lies in a block of numSamples.
    static Validity validAt (size_t n, size_t numSamples) noexcept
    {
        const DD dd;
        alignas (32) std::array<double, width * parts> flags {};
        for (size_t ch = 0; ch < channels; ++ch)
            for (size_t k = 0; k < capacity; ++k)
                flags[laneOf (ch, k)] = n >= k && n < numSamples + k ? 1.0 : 0.0;

        Validity valid;
        for (size_t p = 0; p < parts; ++p)
            valid[p] = hn::Gt (hn::Load (dd, flags.data() + width * p), hn::Zero (dd));
        return valid;
    }

    static Validity allValid() noexcept
    {
        Validity valid;
        valid.fill (hn::FirstN (DD(), width));
        return valid;
    }

    // `entering` holds the channels' samples in the upper lane of each block.
    template <bool allValid>
    HWY_INLINE void stepWith (VD entering, const Validity& valid) noexcept
    {
        const DD dd;
        std::array<VD, parts> in;
        in[0] = hn::InterleaveUpper (dd, pipeline[0], entering);
        if constexpr (parts == 2)
            in[1] = hn::InterleaveLower (dd, pipeline[0], pipeline[1]);

        for (size_t p = 0; p < parts; ++p)
            if constexpr (full)
                pipeline[p] = stepBiquads<allValid> (coefficients[p], in[p], valid[p], state1[p], state2[p]);
            else
                stepLanes<allValid> (coefficients[p], in[p], valid[p], bandLanes[p], state1[p], state2[p], pipeline[p]);
    }

    template <bool allValid>
    HWY_INLINE void step (float x, const Validity& valid) noexcept
    {
        stepWith<allValid> (hn::Set (DD(), (double) x), valid);
    }

    template <bool allValid>
    HWY_INLINE void step (float mid, float side, const Validity& valid) noexcept
    {
        // Both samples enter in one conversion, each in its channel's block.
        const hn::Rebind<float, DD> df;
        stepWith<allValid> (hn::PromoteTo (DD(), hn::ConcatUpperLower (df, hn::Set (df, side), hn::Set (df, mid))), valid);
    }

    // A channel's last lane's output, rounded to float as the float band after it takes it.
    float output (size_t channel = 0) const noexcept
    {
        const hn::FixedTag<double, 2> d2;
        const auto last = pipeline[parts - 1];
        hn::Vec<decltype (d2)> block;
        if constexpr (channels == 2)
            block = channel == 1 ? hn::UpperHalf (d2, last) : hn::LowerHalf (d2, last);
        else
            block = last;
        if constexpr (parts == 2)
            block = hn::InterleaveUpper (d2, block, block);
        return (float) hn::GetLane (block);
    }

    void store() const noexcept
    {
        for (size_t p = 0; p < parts; ++p)
            storeHistories (DD(), state1[p], state2[p], homes, width * p);
    }

    std::array<std::array<VD, 5>, parts> coefficients;
    std::array<VD, parts> state1, state2, pipeline;
    std::array<MD, parts> bandLanes;
    std::array<TransposedState<double>*, width * parts> homes {};
    std::array<size_t, channels> counts {};
};
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_LEADING_DOUBLES_INL_H_
