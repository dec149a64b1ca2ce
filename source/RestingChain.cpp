// Compiled once per SIMD target that Highway supports (its foreach_target
// mechanism); the best one for the running CPU is chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RestingChain.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "RestingChain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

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
    // The maximum drops a NaN or keeps it depending on its operands' order, so NaN
    // is looked for on its own: a sample unequal to itself.
    auto noNumber = hn::Zero (df);
    size_t i = 0;

    for (; i + lanes <= numSamples; i += lanes)
    {
        const auto x = hn::LoadU (df, a + i);
        const auto y = hn::LoadU (df, b + i);
        const auto sum = hn::DemoteTo (df, hn::Mul (hn::PromoteTo (dd, hn::Add (x, y)), scale));
        const auto difference = hn::DemoteTo (df, hn::Mul (hn::PromoteTo (dd, hn::Sub (x, y)), scale));
        hn::StoreU (sum, df, a + i);
        hn::StoreU (difference, df, b + i);

        const auto measured1 = measure == Measure::before ? x : sum;
        const auto measured2 = measure == Measure::before ? y : difference;
        peakVector = hn::Max (peakVector, hn::Max (hn::Abs (measured1), hn::Abs (measured2)));
        noNumber = hn::Or (noNumber, hn::VecFromMask (df, hn::Or (hn::Ne (measured1, measured1), hn::Ne (measured2, measured2))));
    }

    auto peak = hn::GetLane (hn::MaxOfLanes (df, peakVector));
    auto sawNoNumber = ! hn::AllTrue (df, hn::Eq (noNumber, hn::Zero (df)));

    for (; i < numSamples; ++i)
    {
        const auto x = a[i], y = b[i];
        a[i] = toMidSide (x + y);
        b[i] = toMidSide (x - y);

        const auto measured1 = measure == Measure::before ? x : a[i];
        const auto measured2 = measure == Measure::before ? y : b[i];
        peak = std::max (peak, std::max (std::abs (measured1), std::abs (measured2)));
        sawNoNumber = sawNoNumber || std::isnan (measured1) || std::isnan (measured2);
    }

    if (sawNoNumber)
        return std::numeric_limits<float>::quiet_NaN();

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

// Puts one band's coefficients and history into `lane` of the arrays a front loads.
template <typename Sample>
TransposedState<Sample>* placeInLane (const Sample* from, TransposedState<Sample>& home, std::array<std::array<Sample, 4>, 5>& c,
                                      std::array<Sample, 4>& v1, std::array<Sample, 4>& v2, size_t lane) noexcept
{
    for (size_t k = 0; k < 5; ++k)
        c[k][lane] = from[k];
    v1[lane] = home.v1;
    v2[lane] = home.v2;
    return &home;
}

// A channel whose bands rest in both precisions in any order: the float bands step
// as in Wavefront, with its bits; each precise band steps in the same lane of a
// vector of doubles. A precise band takes a float band's output widened, and a float
// band a precise one's rounded to float, as each alone would; from one precise band
// to the next the signal stays in double. The two vectors keep their own pipelines,
// so a conversion lies on a step's dependency chain only every other step. (Where
// every precise band comes first, LeadingDoubles below is faster.) Where a vector
// holds fewer than four doubles, two of them take the lanes.
template <size_t wideCount>
struct MixedWavefront
{
    using D = hn::FixedTag<float, 4>;
    using V = hn::Vec<D>;
    using M = hn::Mask<D>;

    static constexpr size_t parts = wideCount * sizeof (double) > HWY_MAX_BYTES ? 2 : 1;
    static constexpr size_t partLanes = wideCount / parts;
    using DD = hn::FixedTag<double, partLanes>;
    using VD = hn::Vec<DD>;
    using MD = hn::Mask<DD>;
    using Wide = std::array<VD, parts>;

    static constexpr size_t latency = Wavefront::latency;

    struct Validity
    {
        M floats;
        std::array<MD, parts> doubles;
    };

    MixedWavefront() = default;

    MixedWavefront (BandEngine* const* bands, int numBands, int channel) noexcept
    {
        const D d;
        const DD dd;
        alignas (16) std::array<std::array<float, 4>, 5> c {};
        alignas (32) std::array<std::array<double, 4>, 5> cd {};
        alignas (16) std::array<float, 4> v1 {}, v2 {}, isFloat {}, isDouble {};
        alignas (32) std::array<double, 4> w1 {}, w2 {}, isDoubleWide {}, afterDouble {};
        size_t count = 0;

        for (int i = 0; i < numBands; ++i)
        {
            auto& band = *bands[i];
            if (band.getChannel() != channel)
                continue;

            const auto lane = 3 - count++;

            if (band.isPrecise())
            {
                doubleHomes[lane] = placeInLane (band.getPreciseCoefficients(), band.getPreciseState (channel), cd, w1, w2, lane);
                isDouble[lane] = 1.0f;
                isDoubleWide[lane] = 1.0;
                if (lane > 0)
                    afterDouble[lane - 1] = 1.0;
            }
            else
            {
                floatHomes[lane] = placeInLane (band.getCoefficients(), band.getState (channel), c, v1, v2, lane);
                isFloat[lane] = 1.0f;
            }
        }

        for (size_t k = 0; k < 5; ++k)
            coefficients[k] = hn::Load (d, c[k].data());

        state1 = hn::Load (d, v1.data());
        state2 = hn::Load (d, v2.data());
        floatLanes = hn::Gt (hn::Load (d, isFloat.data()), hn::Zero (d));
        doubleLanes = hn::Gt (hn::Load (d, isDouble.data()), hn::Zero (d));
        floatPipeline = pipeline = hn::Zero (d);

        for (size_t p = 0; p < parts; ++p)
        {
            const auto first = p * partLanes;
            for (size_t k = 0; k < 5; ++k)
                wideCoefficients[p][k] = hn::LoadU (dd, cd[k].data() + first);
            wideState1[p] = hn::LoadU (dd, w1.data() + first);
            wideState2[p] = hn::LoadU (dd, w2.data() + first);
            wideLanes[p] = hn::Gt (hn::LoadU (dd, isDoubleWide.data() + first), hn::Zero (dd));
            fromDouble[p] = hn::Gt (hn::LoadU (dd, afterDouble.data() + first), hn::Zero (dd));
            widePipeline[p] = hn::Zero (dd);
        }

        empty = count == 0;
    }

    bool isEmpty() const noexcept { return empty; }

    static Validity validity (size_t from, size_t to) noexcept
    {
        const DD dd;
        Validity v { Wavefront::validity (from, to), {} };
        for (size_t p = 0; p < parts; ++p)
        {
            const auto first = p * partLanes;
            const auto below = [&] (size_t lane) { return hn::FirstN (dd, lane > first ? lane - first : 0); };
            v.doubles[p] = hn::AndNot (below (from), below (to));
        }
        return v;
    }

    template <bool allValid>
    HWY_INLINE void step (float x, const Validity& valid) noexcept
    {
        const D d;
        const auto entering = hn::Set (d, x);

        // Each precise band's input: straight from the precise band above it, or the
        // float pipeline widened.
        const auto fromFloat = widened (hn::CombineShiftRightBytes<4> (d, entering, floatPipeline));

        const auto fromAbove = shiftedDown (widePipeline);
        Wide wideIn;
        for (size_t p = 0; p < parts; ++p)
            wideIn[p] = hn::IfThenElse (fromDouble[p], fromAbove[p], fromFloat[p]);

        const auto in = hn::CombineShiftRightBytes<4> (d, entering, pipeline);
        stepLanes<allValid> (coefficients, in, valid.floats, floatLanes, state1, state2, floatPipeline);

        for (size_t p = 0; p < parts; ++p)
            stepLanes<allValid> (wideCoefficients[p], wideIn[p], valid.doubles[p], wideLanes[p], wideState1[p], wideState2[p],
                                 widePipeline[p]);

        pipeline = hn::IfThenElse (doubleLanes, narrowed (widePipeline), floatPipeline);
    }

    float output() const noexcept { return hn::GetLane (pipeline); }

    void store() const noexcept
    {
        const D d;
        const DD dd;
        alignas (16) std::array<float, 4> v1 {}, v2 {};
        alignas (32) std::array<double, 4> w1 {}, w2 {};
        hn::Store (state1, d, v1.data());
        hn::Store (state2, d, v2.data());
        for (size_t p = 0; p < parts; ++p)
        {
            hn::StoreU (wideState1[p], dd, w1.data() + p * partLanes);
            hn::StoreU (wideState2[p], dd, w2.data() + p * partLanes);
        }

        for (size_t lane = 0; lane < 4; ++lane)
        {
            if (floatHomes[lane] != nullptr)
                *floatHomes[lane] = { v1[lane], v2[lane] };
            if (doubleHomes[lane] != nullptr)
                *doubleHomes[lane] = { w1[lane], w2[lane] };
        }
    }

    // The covered lanes of a float vector, in double.
    static HWY_INLINE Wide widened (V in) noexcept
    {
        if constexpr (partLanes == 4)
        {
            return { hn::PromoteTo (DD(), in) };
        }
        else
        {
            const hn::Half<D> dh;
            return { hn::PromoteTo (DD(), hn::LowerHalf (dh, in)), hn::PromoteTo (DD(), hn::UpperHalf (dh, in)) };
        }
    }

    // Rounded to float into the covered lanes; the others hold no meaning.
    static HWY_INLINE V narrowed (const Wide& wide) noexcept
    {
        if constexpr (partLanes == 4)
        {
            return hn::DemoteTo (D(), wide[0]);
        }
        else
        {
            const hn::Half<D> dh;
            return hn::Combine (D(), hn::DemoteTo (dh, wide[1]), hn::DemoteTo (dh, wide[0]));
        }
    }

    // Lane i takes lane i + 1; the top lane's value is never used.
    static HWY_INLINE Wide shiftedDown (const Wide& wide) noexcept
    {
        const DD dd;
        if constexpr (partLanes == 4)
        {
            alignas (32) static constexpr int64_t next[4] = { 1, 2, 3, 3 };
            return { hn::TableLookupLanes (wide[0], hn::SetTableIndices (dd, next)) };
        }
        else
        {
            return { hn::CombineShiftRightBytes<8> (dd, wide[1], wide[0]), hn::CombineShiftRightBytes<8> (dd, wide[1], wide[1]) };
        }
    }

    std::array<V, 5> coefficients;
    V state1, state2, floatPipeline, pipeline;
    M floatLanes, doubleLanes;
    std::array<std::array<VD, 5>, parts> wideCoefficients;
    Wide wideState1, wideState2, widePipeline;
    std::array<MD, parts> wideLanes, fromDouble;
    std::array<BiquadState*, 4> floatHomes {};
    std::array<TransposedState<double>*, 4> doubleHomes {};
    bool empty = true;
};

// A channel's precise bands that come before all its float bands, as a wavefront of
// their own in vectors of two doubles: at step n the k-th band filters sample n - k,
// taking the band above's output of the step before (lane 1 of a vector comes before
// lane 0; a second vector takes the third and fourth bands). Lanes without a band
// pass their input on by selection. From one precise band to the next the signal
// stays in double. With two channels (up to two bands each) a vector of four holds
// mid in its lower 128-bit block and side in its upper, as DualWavefront does.
template <size_t parts, size_t channels = 1>
struct LeadingDoubles
{
    static_assert (channels == 1 || parts == 1);

    using DD = hn::FixedTag<double, 2 * channels>;
    using VD = hn::Vec<DD>;
    using MD = hn::Mask<DD>;
    using Validity = std::array<MD, parts>;

    static constexpr size_t capacity = 2 * parts; // bands per channel
    static constexpr size_t latency = capacity - 1;
    static constexpr size_t width = 2 * channels;

    // Where the k-th band of a channel sits in arrays of vectors laid end to end.
    static constexpr size_t laneOf (size_t channel, size_t k) noexcept { return 2 * channel + k - k % 2 + 1 - k % 2; }

    LeadingDoubles() = default;

    // Takes the leading precise bands of `firstChannel` (and of side, with two channels).
    LeadingDoubles (BandEngine* const* bands, int numBands, int firstChannel) noexcept
    {
        const DD dd;
        alignas (32) std::array<std::array<double, 4>, 5> c {};
        alignas (32) std::array<double, 4> w1 {}, w2 {}, active {};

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

    // Lanes valid at step n: those whose sample n - k lies in a block of numSamples.
    static Validity validAt (size_t n, size_t numSamples) noexcept
    {
        const DD dd;
        alignas (32) std::array<double, 4> flags {};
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
            in[1] = hn::ConcatLowerUpper (dd, pipeline[0], pipeline[1]);

        for (size_t p = 0; p < parts; ++p)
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
        const hn::Half<DD> dh;
        stepWith<allValid> (hn::Combine (DD(), hn::Set (dh, (double) side), hn::Set (dh, (double) mid)), valid);
    }

    // A channel's last lane's output, rounded to float as the float band after it takes it.
    float output (size_t channel = 0) const noexcept
    {
        if constexpr (channels == 2)
            if (channel == 1)
                return (float) hn::GetLane (hn::UpperHalf (hn::Half<DD>(), pipeline[parts - 1]));
        return (float) hn::GetLane (pipeline[parts - 1]);
    }

    void store() const noexcept
    {
        const DD dd;
        alignas (32) std::array<double, 4> w1 {}, w2 {};
        for (size_t p = 0; p < parts; ++p)
        {
            hn::Store (state1[p], dd, w1.data() + width * p);
            hn::Store (state2[p], dd, w2.data() + width * p);
        }

        for (size_t lane = 0; lane < 4; ++lane)
            if (homes[lane] != nullptr)
                *homes[lane] = { w1[lane], w2[lane] };
    }

    std::array<std::array<VD, 5>, parts> coefficients;
    std::array<VD, parts> state1, state2, pipeline;
    std::array<MD, parts> bandLanes;
    std::array<TransposedState<double>*, 4> homes {};
    std::array<size_t, channels> counts {};
};

// Channels whose precise bands all come before their float bands: the precise ones
// run in LeadingDoubles, the float ones in a Wavefront of their own (same bits as
// without precise bands), `lag` steps behind, taking the precise bands' output
// (rounded to float) from the block itself. Neither front waits on the other, so
// no conversion lies on a chain and their steps overlap; the channels step together
// too. A channel without precise bands has no precise front (a double's round trip
// could change a float's bits); without float bands its float front passes the
// samples on unchanged, unless no channel has float bands.
template <size_t parts, bool withFloats, bool... withDoubles>
struct SplitChannels
{
    static constexpr size_t numChannels = sizeof...(withDoubles);
    static constexpr std::array<bool, numChannels> hasDoubles { withDoubles... };

    using Doubles = LeadingDoubles<parts>;
    static constexpr auto doubleLatency = Doubles::latency;
    static constexpr auto floatLatency = Wavefront::latency;
    // Far enough behind that the precise output it reads has long been stored.
    static constexpr size_t lag = doubleLatency + 4;

    std::array<Doubles, numChannels> doubles;
    std::array<Wavefront, numChannels> floats;
    std::array<float*, numChannels> samples {};

    // Step n of every front near the block's edges, where some lanes lie outside it.
    void edgeStep (size_t n, size_t numSamples) noexcept
    {
        if (n < numSamples + doubleLatency)
        {
            const auto valid = Doubles::validAt (n, numSamples);
            for (size_t c = 0; c < numChannels; ++c)
                if (hasDoubles[c])
                {
                    auto* s = samples[c];
                    doubles[c].template step<false> (n < numSamples ? s[n] : 0.0f, valid);
                    if (n >= doubleLatency)
                        s[n - doubleLatency] = doubles[c].output();
                }
        }

        if constexpr (withFloats)
        {
            if (n < lag || n - lag >= numSamples + floatLatency)
                return;

            const auto m = n - lag;
            const auto valid = Wavefront::validity (m >= floatLatency ? 0 : floatLatency - m,
                                                    std::min ((size_t) 4, numSamples + floatLatency - m));
            for (size_t c = 0; c < numChannels; ++c)
            {
                auto* s = samples[c];
                floats[c].template step<false> (m < numSamples ? s[m] : 0.0f, valid);
                if (m >= floatLatency)
                    s[m - floatLatency] = floats[c].output();
            }
        }
    }

    void run (size_t numSamples) noexcept
    {
        // A local copy, so that the vectors stay in registers.
        auto local = *this;
        const auto end = numSamples + (withFloats ? lag + floatLatency : doubleLatency);
        const auto allDoubles = Doubles::allValid();
        const auto allFloats = Wavefront::validity (0, 4);
        const Wavefront::D d;
        size_t n = 0;

        for (; n < std::min (lag + floatLatency, end); ++n)
            local.edgeStep (n, numSamples);

        // As in runTogether, a float front stores its whole pipeline each step; the
        // lanes above lane 0 land on samples it has read already.
        for (; n < numSamples; ++n)
        {
            for (size_t c = 0; c < numChannels; ++c)
                if (hasDoubles[c])
                {
                    local.doubles[c].template step<true> (local.samples[c][n], allDoubles);
                    local.samples[c][n - doubleLatency] = local.doubles[c].output();
                }

            if constexpr (withFloats)
                for (size_t c = 0; c < numChannels; ++c)
                {
                    local.floats[c].template step<true> (local.samples[c][n - lag], allFloats);
                    hn::StoreU (local.floats[c].pipeline, d, local.samples[c] + n - lag - floatLatency);
                }
        }

        for (; n < end; ++n)
            local.edgeStep (n, numSamples);

        for (size_t c = 0; c < numChannels; ++c)
        {
            local.doubles[c].store();
            local.floats[c].store();
        }
    }
};

template <size_t parts, bool withFloats, bool... withDoubles>
void runSplit (const std::array<LeadingDoubles<parts>, 2>& doubles, const std::array<Wavefront, 2>& floats,
               std::array<float*, 2> samples, std::array<size_t, sizeof...(withDoubles)> channels, size_t n) noexcept
{
    SplitChannels<parts, withFloats, withDoubles...> split;
    for (size_t i = 0; i < channels.size(); ++i)
    {
        split.doubles[i] = doubles[channels[i]];
        split.floats[i] = floats[channels[i]];
        split.samples[i] = samples[channels[i]];
    }
    split.run (n);
}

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

// Both channels' leading precise bands (two at most in each) in one LeadingDoubles,
// their float bands in one DualWavefront `lag` steps behind, as in SplitChannels.
template <bool withFloats>
struct DualSplit
{
    using Doubles = LeadingDoubles<1, 2>;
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

    HWY_INLINE void storeDoubles (size_t at) noexcept
    {
        if (midDoubles)
            mid[at] = doubles.output (0);
        if (sideDoubles)
            side[at] = doubles.output (1);
    }

    void edgeStep (size_t n, size_t numSamples) noexcept
    {
        if (n < numSamples + doubleLatency)
        {
            const auto inside = n < numSamples;
            doubles.template step<false> (inside ? mid[n] : 0.0f, inside ? side[n] : 0.0f, Doubles::validAt (n, numSamples));
            if (n >= doubleLatency)
                storeDoubles (n - doubleLatency);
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

        for (; n < std::min (lag + floatLatency, end); ++n)
            local.edgeStep (n, numSamples);

        for (; n < numSamples; ++n)
        {
            local.doubles.template step<true> (mid[n], side[n], allDoubles);
            local.storeDoubles (n - doubleLatency);

            if constexpr (withFloats)
            {
                const auto m = n - lag;
                local.floats.template step<true> (mid[m], side[m], allFloats);
                hn::StoreU (hn::LowerHalf (dh, local.floats.pipeline), dh, mid + m - floatLatency);
                hn::StoreU (hn::UpperHalf (dh, local.floats.pipeline), dh, side + m - floatLatency);
            }
        }

        for (; n < end; ++n)
            local.edgeStep (n, numSamples);

        local.doubles.store();
        local.floats.store();
    }
};
#endif

template <size_t parts, bool withFloats>
void runSplitChannels (const std::array<LeadingDoubles<parts>, 2>& doubles, const std::array<Wavefront, 2>& floats,
                       float* left, float* right, size_t n) noexcept
{
    const std::array<bool, 2> used { doubles[0].hasBands() || ! floats[0].isEmpty(), doubles[1].hasBands() || ! floats[1].isEmpty() };

    // Without float bands, every channel with bands has precise ones.
    if (! used[1] || ! used[0])
        runSplit<parts, withFloats, true> (doubles, floats, { left, right }, { used[0] ? 0u : 1u }, n);
    else if (withFloats && ! doubles[1].hasBands())
        runSplit<parts, true, true, false> (doubles, floats, { left, right }, { 0, 1 }, n);
    else if (withFloats && ! doubles[0].hasBands())
        runSplit<parts, true, false, true> (doubles, floats, { left, right }, { 0, 1 }, n);
    else
        runSplit<parts, withFloats, true, true> (doubles, floats, { left, right }, { 0, 1 }, n);
}

// Runs the bands when every channel's precise bands come before its float bands.
template <size_t parts>
void runLeadingDoubles (BandEngine* const* bands, int numBands, float* left, float* right, size_t n) noexcept
{
    std::array<BandEngine*, 8> floatBands {};
    int numFloat = 0;
    for (int i = 0; i < numBands; ++i)
        if (! bands[i]->isPrecise() && numFloat < 8)
            floatBands[(size_t) numFloat++] = bands[i];

    const std::array<LeadingDoubles<parts>, 2> doubles { LeadingDoubles<parts> (bands, numBands, 0),
                                                         LeadingDoubles<parts> (bands, numBands, 1) };
    const std::array<Wavefront, 2> floats { Wavefront (floatBands.data(), numFloat, 0), Wavefront (floatBands.data(), numFloat, 1) };

#if HWY_TARGET <= HWY_AVX2
    if constexpr (parts == 1)
    {
        if ((doubles[0].hasBands() || ! floats[0].isEmpty()) && (doubles[1].hasBands() || ! floats[1].isEmpty()))
        {
            const LeadingDoubles<1, 2> both (bands, numBands, 0);
            const DualWavefront dual (floatBands.data(), numFloat);
            if (numFloat == 0)
                DualSplit<false> { both, dual, left, right, both.hasBands (0), both.hasBands (1) }.run (n);
            else
                DualSplit<true> { both, dual, left, right, both.hasBands (0), both.hasBands (1) }.run (n);
            return;
        }
    }
#endif

    if (numFloat == 0)
        runSplitChannels<parts, false> (doubles, floats, left, right, n);
    else
        runSplitChannels<parts, true> (doubles, floats, left, right, n);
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
            runLeadingDoubles<1> (bands, numBands, left, right, n);
        else if (leading)
            runLeadingDoubles<2> (bands, numBands, left, right, n);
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
