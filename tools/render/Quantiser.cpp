#include "Quantiser.h"

#include <cmath>

Quantiser::Quantiser (int bitsPerSample, bool ditherWhenBelow24Bits, std::uint32_t seed)
    : bits (bitsPerSample),
      // The scale libsndfile reads with: full scale 1.0 is 2^(bits-1).
      scale (std::ldexp (1.0, bitsPerSample - 1)),
      lowest (-scale),
      highest (scale - 1.0),
      dithering (ditherWhenBelow24Bits && bitsPerSample < 24),
      random (seed)
{
}

double Quantiser::nextUniform() noexcept
{
    return (double) random() * (1.0 / 4294967296.0) - 0.5;
}

std::int32_t Quantiser::quantise (float value) noexcept
{
    // NaN has no integer to become; the renderer never passes one, but the cast would be undefined.
    if (std::isnan (value))
        value = 0.0f;

    if (std::abs (value) > 1.0f)
        ++clipped;

    auto scaled = (double) value * scale;

    if (dithering)
        scaled += nextUniform() + nextUniform();

    const auto rounded = std::floor (scaled + 0.5);
    const auto limited = rounded < lowest ? lowest : (rounded > highest ? highest : rounded);
    return (std::int32_t) ((std::int64_t) limited * (std::int64_t { 1 } << (32 - bits)));
}
