// Float bands of both channels in one vector of eight floats.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_DUAL_WAVEFRONT_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_DUAL_WAVEFRONT_INL_H_
#undef VELMORAEQ_DUAL_WAVEFRONT_INL_H_
#else
#define VELMORAEQ_DUAL_WAVEFRONT_INL_H_
#endif

#include <hwy/highway.h>

#include "Wavefront-inl.h"
#include "WavefrontLanes-inl.h"

#include <algorithm>
#include <array>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET <= HWY_AVX2
// Where vectors hold eight floats, mid and side share one: mid in the lower 128-bit
// block, side in the upper, each laid out as a four-lane wavefront (shifts stay
// within a block), so one vector operation steps every band of both channels.
struct DualWavefront
{
    using D = hn::FixedTag<float, 8>;
    using DHalf = hn::FixedTag<float, 4>;
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;

    static constexpr size_t latency = Wavefront::latency;

    explicit DualWavefront (BandEngine* const* bands, int numBands) noexcept
    {
        const D d;
        alignas (32) std::array<std::array<float, 8>, 5> c {};
        alignas (32) std::array<float, 8> v1 {}, v2 {}, active {};
        std::array<size_t, 2> counts {};

        for (int i = 0; i < numBands; ++i)
        {
            const auto channel = (size_t) bands[i]->getChannel();
            const auto lane = channel * 4 + 3 - counts[channel];

            for (size_t k = 0; k < 5; ++k)
                c[k][lane] = bands[i]->getCoefficients()[k];

            homes[lane] = &bands[i]->getState ((int) channel);
            v1[lane] = homes[lane]->v1;
            v2[lane] = homes[lane]->v2;
            active[lane] = 1.0f;
            ++counts[channel];
        }

        for (size_t k = 0; k < 5; ++k)
            coefficients[k] = hn::Load (d, c[k].data());

        state1 = hn::Load (d, v1.data());
        state2 = hn::Load (d, v2.data());
        bandLanes = hn::Gt (hn::Load (d, active.data()), hn::Zero (d));
        pipeline = hn::Zero (d);
    }

    // Lanes valid at step n: in each block, those whose sample n - 3 + lane lies in
    // a block of numSamples.
    static M validAt (size_t n, size_t numSamples) noexcept
    {
        const auto from = n >= latency ? 0 : latency - n;
        const auto to = std::min ((size_t) 4, numSamples + latency - n);
        alignas (32) float flags[8] = {};
        for (size_t lane = from; lane < to; ++lane)
            flags[lane] = flags[lane + 4] = 1.0f;
        return hn::Gt (hn::Load (D(), flags), hn::Zero (D()));
    }

    template <bool allValid>
    HWY_INLINE void step (float mid, float side, M valid) noexcept
    {
        const D d;
        const DHalf dh;
        const auto entering = hn::Combine (d, hn::Set (dh, side), hn::Set (dh, mid));
        const auto in = hn::CombineShiftRightBytes<4> (d, entering, pipeline);
        stepLanes<allValid> (coefficients, in, valid, bandLanes, state1, state2, pipeline);
    }

    void store() const noexcept { storeHistories (D(), state1, state2, homes); }

    std::array<V, 5> coefficients;
    V state1, state2, pipeline;
    M bandLanes;
    std::array<BiquadState*, 8> homes {};
};

void runDual (DualWavefront& home, float* mid, float* side, size_t numSamples) noexcept
{
    auto front = home; // a local copy, so that the vectors stay in registers
    const DualWavefront::D d;
    const DualWavefront::DHalf dh;
    const auto all = hn::FirstN (d, 8);
    constexpr auto latency = DualWavefront::latency;
    alignas (32) float lanes[8];

    const auto edgeStep = [&] (size_t n)
    {
        const auto inside = n < numSamples;
        front.step<false> (inside ? mid[n] : 0.0f, inside ? side[n] : 0.0f, DualWavefront::validAt (n, numSamples));

        if (n >= latency)
        {
            hn::Store (front.pipeline, d, lanes);
            mid[n - latency] = lanes[0];
            side[n - latency] = lanes[4];
        }
    };

    size_t n = 0;

    for (; n < std::min (latency, numSamples); ++n)
        edgeStep (n);

    // As in runTogether, each block's whole pipeline is stored; later steps
    // overwrite the lanes above lane 0.
    for (; n < numSamples; ++n)
    {
        front.step<true> (mid[n], side[n], all);
        hn::StoreU (hn::LowerHalf (dh, front.pipeline), dh, mid + n - latency);
        hn::StoreU (hn::UpperHalf (dh, front.pipeline), dh, side + n - latency);
    }

    for (; n < numSamples + latency; ++n)
        edgeStep (n);

    home = front;
}
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_DUAL_WAVEFRONT_INL_H_
