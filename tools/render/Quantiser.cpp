#include "Quantiser.h"

#include "VectorClones.h"

#include <algorithm>
#include <cassert>
#include <cmath>

Quantiser::Quantiser (int bitsPerSample, bool ditherWhenBelow24Bits, std::uint32_t seed)
    : bits (bitsPerSample),
      // The scale libsndfile reads with: full scale 1.0 is 2^(bits-1).
      scale (std::ldexp (1.0, bitsPerSample - 1)),
      lowest (-scale),
      highest (scale - 1.0),
      dithering (ditherWhenBelow24Bits && bitsPerSample < 24)
{
    // Each lane from its own point of a plain LCG; xorshift needs a state other than zero.
    auto x = seed;

    for (auto& lane : lanes)
    {
        x = x * 1664525u + 1013904223u;
        lane = x != 0 ? x : 1u;
    }
}

namespace
{
// Plain locals and no branches: the compiler turns this loop into vector instructions.
template <typename Integer>
[[gnu::always_inline]] inline std::int64_t roundInto (const float* in, Integer* out, const double* offsets, std::size_t length,
                                                      double step, double low, double high, unsigned shift) noexcept
{
    int over = 0;

    for (std::size_t i = 0; i < length; ++i)
    {
        // NaN has no integer to become; the renderer never passes one, but the cast would be undefined.
        const auto value = in[i] == in[i] ? in[i] : 0.0f;
        over += (value > 1.0f || value < -1.0f) ? 1 : 0;

        // floor (value * scale + dither + 0.5), limited; floor is one instruction from SSE 4.1 on.
        // (Plain comparisons: std::min and std::max would not be inlined into the AVX2 clone.)
        const auto shifted = (double) value * step + offsets[i] + 0.5;
        const auto raised = shifted < low ? low : shifted;
        const auto limited = raised > high ? high : raised;
        const auto rounded = (std::int32_t) __builtin_floor (limited);
        out[i] = (Integer) ((std::uint32_t) rounded << shift);
    }

    return over;
}
} // namespace

VELMORAEQ_VECTOR_CLONES_NO_TRAPS
std::int64_t Quantiser::roundBlock (const float* in, std::int32_t* out, const double* offsets, std::size_t length) const noexcept
{
    return roundInto (in, out, offsets, length, scale, lowest, highest + 0.5, (unsigned) (32 - bits));
}

VELMORAEQ_VECTOR_CLONES_NO_TRAPS
std::int64_t Quantiser::roundBlock (const float* in, std::int16_t* out, const double* offsets, std::size_t length) const noexcept
{
    // 16 bits need no shift: the file's own width.
    return roundInto (in, out, offsets, length, scale, lowest, highest + 0.5, 0u);
}

VELMORAEQ_VECTOR_CLONES
void Quantiser::drawDither (std::size_t length) noexcept
{
    // Lanes of independent xorshift32 generators, so that the loop runs in vectors; each
    // sample takes the sum of two lanes' uniform values. Whole groups are drawn: the
    // buffer holds a multiple of the group.
    // A local copy stays in registers: the stores to `out` could otherwise alias the members.
    auto states = lanes;
    auto* out = dither.data();

    constexpr auto half = laneCount / 2;

    for (std::size_t start = 0; start < length; start += half)
    {
        for (std::size_t k = 0; k < half; ++k)
        {
            auto x = states[k], y = states[k + half];
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            y ^= y << 13;
            y ^= y >> 17;
            y ^= y << 5;
            states[k] = x;
            states[k + half] = y;
            // (x/2 + y/2) / 2^31 - 1, exact in double: the sum fits 32 bits, so it is
            // moved into the signed range and converted once.
            const auto sum = (x >> 1) + (y >> 1) - 0x80000000u;
            out[start + k] = (double) (std::int32_t) sum * (1.0 / 2147483648.0);
        }
    }

    lanes = states;
}

template <typename Integer>
void Quantiser::quantiseInto (const float* values, Integer* integers, std::size_t count) noexcept
{
    // Small blocks, so that the samples, the dither and the results stay in the
    // first-level cache between the passes; the dither buffer is made once.
    constexpr std::size_t chunk = 512;

    if (dither.size() < chunk)
        dither.resize (chunk);

    if (zeros.size() < chunk)
        zeros.resize (chunk, 0.0);

    for (std::size_t start = 0; start < count; start += chunk)
    {
        const auto length = std::min (chunk, count - start);
        const auto* in = values + start;
        auto* out = integers + start;

        if (dithering)
            drawDither (length);

        clipped += roundBlock (in, out, dithering ? dither.data() : zeros.data(), length);
    }
}

void Quantiser::quantise (const float* values, std::int32_t* integers, std::size_t count) noexcept
{
    quantiseInto (values, integers, count);
}

void Quantiser::quantise (const float* values, std::int16_t* integers, std::size_t count) noexcept
{
    assert (bits == 16);
    quantiseInto (values, integers, count);
}
