// What every wavefront does to its lanes: load bands into them and step them.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_WAVEFRONT_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_WAVEFRONT_LANES_INL_H_
#undef VELMORAEQ_WAVEFRONT_LANES_INL_H_
#else
#define VELMORAEQ_WAVEFRONT_LANES_INL_H_
#endif

#include <hwy/highway.h>

#include "BandEngine.h"

#include <array>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// One step of a biquad in every lane, in the framework's order of operations, on
// the lanes' inputs `in`; returns the lanes' outputs. Only `valid` lanes advance
// their history (unless all do).
template <bool allValid, typename V, typename M>
HWY_INLINE V stepBiquads (const std::array<V, 5>& c, V in, M valid, V& state1, V& state2) noexcept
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

    return out;
}

// The same, where lanes outside `bandLanes` pass their input through by selection.
template <bool allValid, typename V, typename M>
HWY_INLINE void stepLanes (const std::array<V, 5>& c, V in, M valid, M bandLanes, V& state1, V& state2, V& pipeline) noexcept
{
    pipeline = hn::IfThenElse (bandLanes, stepBiquads<allValid> (c, in, valid, state1, state2), in);
}

// Puts one band's coefficients and history into `lane` of the arrays a front loads.
template <typename Sample, size_t numLanes>
TransposedState<Sample>* placeInLane (const Sample* from, TransposedState<Sample>& home, std::array<std::array<Sample, numLanes>, 5>& c,
                                      std::array<Sample, numLanes>& v1, std::array<Sample, numLanes>& v2, size_t lane) noexcept
{
    for (size_t k = 0; k < 5; ++k)
        c[k][lane] = from[k];
    v1[lane] = home.v1;
    v2[lane] = home.v2;
    return &home;
}

// Loads the arrays that placeInLane filled as a front's vectors.
template <typename D, typename Sample, size_t numLanes>
HWY_INLINE void loadLanes (D d, const std::array<std::array<Sample, numLanes>, 5>& c, const std::array<Sample, numLanes>& v1,
                           const std::array<Sample, numLanes>& v2, std::array<hn::Vec<D>, 5>& coefficients, hn::Vec<D>& state1,
                           hn::Vec<D>& state2) noexcept
{
    for (size_t k = 0; k < 5; ++k)
        coefficients[k] = hn::Load (d, c[k].data());
    state1 = hn::Load (d, v1.data());
    state2 = hn::Load (d, v2.data());
}

// Writes the histories in a front's lanes back to their bands, from `homes[first]`
// on, one home a lane; a lane without a band has none.
template <typename D, typename Sample, size_t numHomes>
void storeHistories (D d, hn::Vec<D> state1, hn::Vec<D> state2, const std::array<TransposedState<Sample>*, numHomes>& homes,
                     size_t first = 0) noexcept
{
    constexpr auto numLanes = hn::MaxLanes (D());
    alignas (32) std::array<Sample, numLanes> v1 {}, v2 {};
    hn::Store (state1, d, v1.data());
    hn::Store (state2, d, v2.data());

    for (size_t lane = 0; lane < numLanes && first + lane < numHomes; ++lane)
        if (auto* home = homes[first + lane])
            *home = { v1[lane], v2[lane] };
}
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_WAVEFRONT_LANES_INL_H_
