#include "Quantiser.h"

#include <cmath>
#include <algorithm>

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

// Plain locals and no branches: the compiler turns this loop into vector instructions,
// given AVX2 (chosen at run time where GCC builds for Linux on x86-64) and leave to
// reorder comparisons, whose floating-point exceptions nothing here reads.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
__attribute__ ((target_clones ("avx2", "default"), optimize ("no-trapping-math")))
#endif
std::int64_t Quantiser::roundBlock (const float* in, std::int32_t* out, const double* offsets, std::size_t length) const noexcept
{
    const auto step = scale, low = lowest, high = highest + 0.5;
    const auto shift = (unsigned) (32 - bits);
    int over = 0;

    for (std::size_t i = 0; i < length; ++i)
    {
        // NaN has no integer to become; the renderer never passes one, but the cast would be undefined.
        const auto value = in[i] == in[i] ? in[i] : 0.0f;
        over += (value > 1.0f || value < -1.0f) ? 1 : 0;

        // floor (value * scale + dither + 0.5), limited, without a call into libm.
        // (Plain comparisons: library calls would not be inlined into the AVX2 clone.)
        const auto shifted = (double) value * step + offsets[i] + 0.5;
        const auto raised = shifted < low ? low : shifted;
        const auto limited = raised > high ? high : raised;
        const auto truncated = (std::int32_t) limited;
        const auto rounded = truncated - ((double) truncated > limited ? 1 : 0);
        out[i] = (std::int32_t) ((std::uint32_t) rounded << shift);
    }

    return over;
}

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && defined(__linux__)
__attribute__ ((target_clones ("avx2", "default")))
#endif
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
            out[start + k] = ((double) (std::int32_t) (x >> 1) + (double) (std::int32_t) (y >> 1)) * (1.0 / 2147483648.0) - 1.0;
        }
    }

    lanes = states;
}

void Quantiser::quantise (const float* values, std::int32_t* integers, std::size_t count) noexcept
{
    // Blocks of a bounded size, so that the dither buffer is made once.
    constexpr std::size_t chunk = 4096;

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
