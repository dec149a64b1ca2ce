// Conversion between left/right and mid/side that measures the peak on the way.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_MID_SIDE_CONVERSION_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_MID_SIDE_CONVERSION_INL_H_
#undef VELMORAEQ_MID_SIDE_CONVERSION_INL_H_
#else
#define VELMORAEQ_MID_SIDE_CONVERSION_INL_H_
#endif

#include <hwy/highway.h>

#include <algorithm>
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
    // The maximum drops a NaN or keeps it depending on its operands' order, so NaN
    // is looked for on its own. (Not as a sample unequal to itself: on AVX-512 that
    // comparison is an ordered one, false for NaN.)
    auto noNumber = hn::Zero (df);
    size_t i = 0;

    // Highway's emulated targets (one lane, or 128 bits in plain C++) clamp a demotion
    // to float's range, where the plain loop below keeps an infinity infinite as every
    // hardware target does.
    const auto vectorEnd = HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128 ? 0 : numSamples;

    for (; i + lanes <= vectorEnd; i += lanes)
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
        noNumber = hn::Or (noNumber, hn::VecFromMask (df, hn::Or (hn::IsNaN (measured1), hn::IsNaN (measured2))));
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
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_MID_SIDE_CONVERSION_INL_H_
