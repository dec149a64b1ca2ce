// Bands of one channel in both precisions, in any order.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_MIXED_WAVEFRONT_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_MIXED_WAVEFRONT_INL_H_
#undef VELMORAEQ_MIXED_WAVEFRONT_INL_H_
#else
#define VELMORAEQ_MIXED_WAVEFRONT_INL_H_
#endif

#include <hwy/highway.h>

#include "Wavefront-inl.h"
#include "WavefrontLanes-inl.h"

#include <array>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// A channel whose bands rest in both precisions in any order: the float bands step
// as in Wavefront, with its bits; each precise band steps in the same lane of a
// vector of doubles. A precise band takes a float band's output widened, and a float
// band a precise one's rounded to float, as each alone would; from one precise band
// to the next the signal stays in double. The two vectors keep their own pipelines,
// so a conversion lies on a step's dependency chain only every other step. (Where
// every precise band comes first, LeadingDoubles is faster.) Where a vector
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
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_MIXED_WAVEFRONT_INL_H_
