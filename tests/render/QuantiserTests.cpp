// The rounding of float samples to integers before libsndfile gets them.

#include "Quantiser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct RoundingCase
{
    int bits;
    float value;
    std::int64_t expected; // in steps of the output width
    bool clips;
};

TEST (Quantiser, RoundsToTheNearestStepAndClipsAtFullScale)
{
    const RoundingCase cases[] = {
        { 16, 0.0f, 0, false },
        { 16, 1.0f / 32768.0f, 1, false },
        { 16, 1.4f / 32768.0f, 1, false },
        { 16, -1.6f / 32768.0f, -2, false },
        { 16, 0.5f, 16384, false },
        { 16, 1.0f, 32767, false },      // full scale is one step past the largest value
        { 16, -1.0f, -32768, false },
        { 16, 1.5f, 32767, true },
        { 16, -7.0f, -32768, true },
        { 8, 0.25f, 32, false },
        { 8, -1.25f, -128, true },
        { 24, 0.5f, 4194304, false },
        { 24, -1.0f / 8388608.0f, -1, false },
        { 32, 0.5f, 1073741824, false },
        { 32, 2.0f, 2147483647, true },
    };

    for (const auto& c : cases)
    {
        Quantiser quantiser (c.bits, false);
        const auto result = (std::int64_t) quantiser.quantise (c.value);

        // Left-justified in 32 bits, the form libsndfile's int interface takes.
        EXPECT_EQ (result, c.expected * (std::int64_t { 1 } << (32 - c.bits))) << c.bits << " bits, " << c.value;
        EXPECT_EQ (quantiser.getClippedSamples(), c.clips ? 1 : 0) << c.bits << " bits, " << c.value;
    }
}

TEST (Quantiser, DithersOnlyBelowTwentyFourBitsAndOnlyWhenAsked)
{
    EXPECT_TRUE (Quantiser (16, true).isDithering());
    EXPECT_TRUE (Quantiser (8, true).isDithering());
    EXPECT_FALSE (Quantiser (16, false).isDithering());
    EXPECT_FALSE (Quantiser (24, true).isDithering());
    EXPECT_FALSE (Quantiser (32, true).isDithering());
}

TEST (Quantiser, DitherIsTriangularOverOneStepEachWay)
{
    // A quarter step: without dither always 0; with TPDF the output takes -1, 0 and 1
    // and the error has mean 0 and variance 1/6 + 1/12 steps squared, whatever the input.
    Quantiser quantiser (16, true);
    constexpr int count = 200000;
    const auto input = 0.25 / 32768.0;
    double sum = 0, sumOfSquares = 0;
    int lowest = 0, highest = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto steps = quantiser.quantise ((float) input) / 65536;
        const auto error = steps - 0.25;
        sum += error;
        sumOfSquares += error * error;
        lowest = std::min (lowest, steps);
        highest = std::max (highest, steps);
    }

    EXPECT_NEAR (sum / count, 0.0, 0.01);
    EXPECT_NEAR (sumOfSquares / count, 0.25, 0.01);
    EXPECT_EQ (lowest, -1);
    EXPECT_EQ (highest, 1);
    EXPECT_EQ (Quantiser (16, false).quantise ((float) input), 0);
}
TEST (Quantiser, SixteenBitsComeOutAsTheFileStoresThemWithTheSameDither)
{
    // Calls of a multiple of 8 samples draw the dither one call over all would: the
    // renderer rounds a block in passes. Odd lengths end a block.
    std::vector<float> values (20000);

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) (1.2 * std::sin ((double) i * 0.01)) + (i % 997 == 0 ? std::numeric_limits<float>::infinity() : 0.0f);

    for (const auto dither : { true, false })
    {
        Quantiser wide (16, dither), narrow (16, dither);
        std::vector<std::int32_t> left (values.size());
        std::vector<std::int16_t> stored (values.size());
        wide.quantise (values.data(), left.data(), values.size());

        for (size_t start = 0, pass = 0; start < values.size(); ++pass)
        {
            const size_t lengths[] = { 512, 8, 1000, 4096, 16 };
            const auto length = std::min (lengths[pass % std::size (lengths)], values.size() - start);
            narrow.quantise (values.data() + start, stored.data() + start, length);
            start += length;
        }

        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ ((std::int32_t) stored[i] * 65536, left[i]) << "sample " << i << (dither ? ", dithered" : "");

        EXPECT_EQ (narrow.getClippedSamples(), wide.getClippedSamples());
        EXPECT_GT (narrow.getClippedSamples(), 1000);
    }
}
} // namespace
