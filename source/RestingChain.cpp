// Compiled once per SIMD target that Highway supports (its foreach_target
// mechanism); the best one for the running CPU is chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RestingChain.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "RestingChain.h"

#include <array>
#include <cmath>
#include <limits>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// (a ± b) / sqrt 2 with the sum in float and the quotient in double, computed as a
// product with the double nearest 1/sqrt 2: a float's exact quotient by sqrt 2 lies
// at least 2^-50 (relative) away from every rounding boundary of float, farther
// than the product's error of 2^-52, so both round to the same float. The tests
// check every float of two whole octaves.
constexpr double inverseSqrt2 = 0.70710678118654752440;

inline float toMidSide (float sum) noexcept { return (float) ((double) sum * inverseSqrt2); }

enum class Measure { before, after };

// Converts a pair in place between left/right and mid/side and returns the peak
// magnitude of the pair before or after the conversion.
template <Measure measure>
float convertPair (float* HWY_RESTRICT a, float* HWY_RESTRICT b, size_t numSamples) noexcept
{
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype (dd)> df; // as many floats as a vector has doubles
    const auto lanes = hn::Lanes (dd);
    const auto scale = hn::Set (dd, inverseSqrt2);
    auto peakVector = hn::Zero (df);
    size_t i = 0;

    for (; i + lanes <= numSamples; i += lanes)
    {
        const auto x = hn::LoadU (df, a + i);
        const auto y = hn::LoadU (df, b + i);
        const auto sum = hn::DemoteTo (df, hn::Mul (hn::PromoteTo (dd, hn::Add (x, y)), scale));
        const auto difference = hn::DemoteTo (df, hn::Mul (hn::PromoteTo (dd, hn::Sub (x, y)), scale));
        hn::StoreU (sum, df, a + i);
        hn::StoreU (difference, df, b + i);

        if constexpr (measure == Measure::before)
            peakVector = hn::Max (peakVector, hn::Max (hn::Abs (x), hn::Abs (y)));
        else
            peakVector = hn::Max (peakVector, hn::Max (hn::Abs (sum), hn::Abs (difference)));
    }

    auto peak = hn::GetLane (hn::MaxOfLanes (df, peakVector));

    for (; i < numSamples; ++i)
    {
        const auto x = a[i], y = b[i];
        a[i] = toMidSide (x + y);
        b[i] = toMidSide (x - y);

        if constexpr (measure == Measure::before)
            peak = std::max (peak, std::max (std::abs (x), std::abs (y)));
        else
            peak = std::max (peak, std::max (std::abs (a[i]), std::abs (b[i])));
    }

    // A subnormal peak reads as silence, as it does when denormals are flushed.
    return peak < std::numeric_limits<float>::min() ? 0.0f : peak;
}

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
void runChannel (BandEngine* const* bands, int numBands, int channel, float* samples, size_t numSamples) noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        if (bands[b]->getChannel() != channel)
            continue;

        auto state = bands[b]->getState (channel);
        const auto* c = bands[b]->getCoefficients();
        for (size_t i = 0; i < numSamples; ++i)
            samples[i] = state.process (c, samples[i]);
        bands[b]->getState (channel) = state;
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
// One step of a biquad in every lane, in the framework's order of operations, on
// the lanes' inputs `in`. Only `valid` lanes advance their history (unless all
// do); lanes outside `bandLanes` pass their input through by selection.
template <bool allValid, typename V, typename M>
HWY_INLINE void stepLanes (const std::array<V, 5>& c, V in, M valid, M bandLanes, V& state1, V& state2, V& pipeline) noexcept
{
    const auto out = hn::Add (hn::Mul (c[0], in), state1);
    const auto next1 = hn::Add (hn::Sub (hn::Mul (c[1], in), hn::Mul (c[3], out)), state2);
    const auto next2 = hn::Sub (hn::Mul (c[2], in), hn::Mul (c[4], out));

    if constexpr (allValid)
    {
        // Lanes without a band keep a meaningless history that is never stored.
        state1 = next1;
        state2 = next2;
    }
    else
    {
        state1 = hn::IfThenElse (valid, next1, state1);
        state2 = hn::IfThenElse (valid, next2, state2);
    }

    pipeline = hn::IfThenElse (bandLanes, out, in);
}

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
template <size_t numChannels>
void runTogether (std::array<Wavefront*, numChannels> homes, std::array<float*, numChannels> samples, size_t numSamples) noexcept
{
    // Local copies, so that the vectors stay in registers: the samples may not alias them.
    std::array<Wavefront, numChannels> fronts;
    for (size_t c = 0; c < numChannels; ++c)
        fronts[c] = *homes[c];

    const Wavefront::D d;
    const auto all = hn::FirstN (d, 4);
    constexpr auto latency = Wavefront::latency;

    // Lanes valid at step n: those whose sample n - 3 + lane lies in the block.
    const auto validAt = [&] (size_t n)
    {
        const auto from = n >= latency ? 0 : latency - n;
        const auto to = std::min ((size_t) 4, numSamples + latency - n);
        return hn::AndNot (hn::FirstN (d, from), hn::FirstN (d, to));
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

    template <bool allValid>
    HWY_INLINE void step (float mid, float side, M valid) noexcept
    {
        const D d;
        const DHalf dh;
        const auto entering = hn::Combine (d, hn::Set (dh, side), hn::Set (dh, mid));
        const auto in = hn::CombineShiftRightBytes<4> (d, entering, pipeline);
        stepLanes<allValid> (coefficients, in, valid, bandLanes, state1, state2, pipeline);
    }

    void store() const noexcept
    {
        const D d;
        alignas (32) std::array<float, 8> v1 {}, v2 {};
        hn::Store (state1, d, v1.data());
        hn::Store (state2, d, v2.data());

        for (size_t lane = 0; lane < 8; ++lane)
            if (homes[lane] != nullptr)
            {
                homes[lane]->v1 = v1[lane];
                homes[lane]->v2 = v2[lane];
            }
    }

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

    // Lanes valid at step n: in each block, those whose sample n - 3 + lane lies in the block.
    const auto validAt = [&] (size_t n)
    {
        const auto from = n >= latency ? 0 : latency - n;
        const auto to = std::min ((size_t) 4, numSamples + latency - n);
        alignas (32) float flags[8] = {};
        for (size_t lane = from; lane < to; ++lane)
            flags[lane] = flags[lane + 4] = 1.0f;
        return hn::Gt (hn::Load (d, flags), hn::Zero (d));
    };

    const auto edgeStep = [&] (size_t n)
    {
        const auto inside = n < numSamples;
        front.step<false> (inside ? mid[n] : 0.0f, inside ? side[n] : 0.0f, validAt (n));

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

RestingChain::Peaks ProcessResting (BandEngine* const* bands, int numBands, float* left, float* right, int numSamples)
{
    const auto n = (size_t) std::max (0, numSamples);
    RestingChain::Peaks peaks;

    peaks.input = convertPair<Measure::before> (left, right, n);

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

    if (! mid.isEmpty() && ! side.isEmpty())
        runTogether<2> ({ &mid, &side }, { left, right }, n);
    else if (! mid.isEmpty())
        runTogether<1> ({ &mid }, { left }, n);
    else if (! side.isEmpty())
        runTogether<1> ({ &side }, { right }, n);

    mid.store();
    side.store();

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
