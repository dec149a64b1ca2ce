// The fast path's mid/side conversion multiplies by 1/sqrt 2 in double where the
// plain conversion divides by sqrt 2; both must round to the same float. Scaling
// by 4 keeps the rounding question the same, so two whole octaves (every mantissa
// at both exponent parities) cover every normal float away from the ends of the range.
#include <gtest/gtest.h>

#include "MidSide.h"
#include "RestingChain.h"

#include <cstring>
#include <vector>

namespace
{
TEST (MidSideConversion, ProductAndQuotientGiveTheSameBitsOverTwoWholeOctaves)
{
    constexpr int perOctave = 1 << 23;
    std::vector<float> a ((size_t) perOctave), zero ((size_t) perOctave, 0.0f);

    for (float octave : { 1.0f, 2.0f })
    {
        for (int i = 0; i < perOctave; ++i)
            a[(size_t) i] = octave * (1.0f + (float) i / perOctave);

        // b = 0 makes a + b = a exactly, so every float of the octave is divided.
        auto quotientA = a, quotientB = zero, productA = a, productB = zero;
        transformMidSide (quotientA.data(), quotientB.data(), perOctave);
        RestingChain::convertMeasuringBefore (productA.data(), productB.data(), perOctave);

        ASSERT_EQ (std::memcmp (quotientA.data(), productA.data(), sizeof (float) * (size_t) perOctave), 0) << octave;
        ASSERT_EQ (std::memcmp (quotientB.data(), productB.data(), sizeof (float) * (size_t) perOctave), 0) << octave;
    }
}

TEST (MidSideConversion, PeaksAreMeasuredBeforeOrAfter)
{
    float left[] = { 0.5f, -0.25f, 0.0f }, right[] = { 0.5f, 0.25f, -0.75f };
    EXPECT_EQ (RestingChain::convertMeasuringBefore (left, right, 3), 0.75f);
    const auto after = RestingChain::convertMeasuringAfter (left, right, 3);
    EXPECT_EQ (after, std::max ({ std::abs (left[0]), std::abs (left[1]), std::abs (left[2]),
                                  std::abs (right[0]), std::abs (right[1]), std::abs (right[2]) }));
}
} // namespace
