// Float bands of one channel in one vector of four floats.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_WAVEFRONT_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_WAVEFRONT_INL_H_
#undef VELMORAEQ_WAVEFRONT_INL_H_
#else
#define VELMORAEQ_WAVEFRONT_INL_H_
#endif

#include <hwy/highway.h>

#include "WavefrontLanes-inl.h"

#include <algorithm>
#include <array>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// One channel's bands as a wavefront: band b runs in lane 3 - b, and at step n it
// filters sample n - b, the output of the lane above at the step before. All
// bands advance in one vector operation per step, so their loop-carried chains
// run side by side. Lanes below the channel's bands pass their input through by
// selection (arithmetic with identity coefficients could change a signed zero);
// the output leaves lane 0 three samples after its input entered lane 3.
struct Wavefront
{
    using D = hn::FixedTag<float, 4>;
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;

    static constexpr size_t latency = 3;

    Wavefront() = default;

    Wavefront (BandEngine* const* bands, int numBands, int channel) noexcept
    {
        const D d;
        alignas (16) std::array<std::array<float, 4>, 5> c {};
        alignas (16) std::array<float, 4> v1 {}, v2 {};

        for (int i = 0; i < numBands; ++i)
        {
            if (bands[i]->getChannel() != channel)
                continue;

            const auto lane = 3 - count;
            for (size_t k = 0; k < 5; ++k)
                c[k][lane] = bands[i]->getCoefficients()[k];

            homes[count] = &bands[i]->getState (channel);
            v1[lane] = homes[count]->v1;
            v2[lane] = homes[count]->v2;
            ++count;
        }

        for (size_t k = 0; k < 5; ++k)
            coefficients[k] = hn::Load (d, c[k].data());

        state1 = hn::Load (d, v1.data());
        state2 = hn::Load (d, v2.data());
        bandLanes = hn::Not (hn::FirstN (d, 4 - count));
        pipeline = hn::Zero (d);
    }

    bool isEmpty() const noexcept { return count == 0; }

    using Validity = M;

    // Lanes from `from` up to (not including) `to`.
    static Validity validity (size_t from, size_t to) noexcept
    {
        const D d;
        return hn::AndNot (hn::FirstN (d, from), hn::FirstN (d, to));
    }

    // One step with `x` entering lane 3; `valid` holds the lanes whose sample
    // lies inside the block. Leaves every lane's output in `pipeline`.
    template <bool allValid>
    HWY_INLINE void step (float x, M valid) noexcept
    {
        const D d;
        const auto in = hn::CombineShiftRightBytes<4> (d, hn::Set (d, x), pipeline);
        stepLanes<allValid> (coefficients, in, valid, bandLanes, state1, state2, pipeline);
    }

    float output() const noexcept { return hn::GetLane (pipeline); }

    void store() const noexcept
    {
        const D d;
        alignas (16) std::array<float, 4> v1 {}, v2 {};
        hn::Store (state1, d, v1.data());
        hn::Store (state2, d, v2.data());

        for (size_t i = 0; i < count; ++i)
        {
            homes[i]->v1 = v1[3 - i];
            homes[i]->v2 = v2[3 - i];
        }
    }

    std::array<V, 5> coefficients;
    V state1, state2, pipeline;
    M bandLanes;
    std::array<BiquadState*, 4> homes {};
    size_t count = 0;
};

// Filters the channels of the given wavefronts in place, stepping them together so
// that their chains overlap too.
template <typename Front, size_t numChannels>
void runTogether (std::array<Front*, numChannels> homes, std::array<float*, numChannels> samples, size_t numSamples) noexcept
{
    // Local copies, so that the vectors stay in registers: the samples may not alias them.
    std::array<Front, numChannels> fronts;
    for (size_t c = 0; c < numChannels; ++c)
        fronts[c] = *homes[c];

    const typename Front::D d;
    const auto all = Front::validity (0, 4);
    constexpr auto latency = Front::latency;

    // Lanes valid at step n: those whose sample n - 3 + lane lies in the block.
    const auto validAt = [&] (size_t n)
    {
        const auto from = n >= latency ? 0 : latency - n;
        const auto to = std::min ((size_t) 4, numSamples + latency - n);
        return Front::validity (from, to);
    };

    const auto edgeStep = [&] (size_t n)
    {
        const auto valid = validAt (n);
        for (size_t c = 0; c < numChannels; ++c)
        {
            fronts[c].template step<false> (n < numSamples ? samples[c][n] : 0.0f, valid);
            if (n >= latency)
                samples[c][n - latency] = fronts[c].output();
        }
    };

    size_t n = 0;

    for (; n < std::min (latency, numSamples); ++n)
        edgeStep (n);

    // The whole pipeline is stored each step: lane 0 lands on its finished sample,
    // the lanes above on samples already read, which later steps overwrite.
    for (; n < numSamples; ++n)
        for (size_t c = 0; c < numChannels; ++c)
        {
            fronts[c].template step<true> (samples[c][n], all);
            hn::StoreU (fronts[c].pipeline, d, samples[c] + n - latency);
        }

    for (; n < numSamples + latency; ++n)
        edgeStep (n);

    for (size_t c = 0; c < numChannels; ++c)
        *homes[c] = fronts[c];
}
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_WAVEFRONT_INL_H_
