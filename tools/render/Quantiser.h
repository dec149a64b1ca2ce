#pragma once

#include <cstdint>
#include <random>

// Rounds float samples (full scale ±1) to integers of a given width and hands them
// over left-justified in 32 bits, the form libsndfile's int interface takes.
//
// Below 24 bits it adds TPDF dither first, unless switched off: the sum of two
// independent uniform values of ±0.5 LSB each, triangular over ±1 LSB. That removes
// the correlation between the rounding error and the signal, so quiet material
// keeps its shape instead of turning into harmonic distortion. libsndfile 1.2's own
// dither switch is no TPDF: on a tone of one step its error power is about five times
// TPDF's quarter step squared, and it never goes past one step. Hence this class.
class Quantiser
{
public:
    Quantiser (int bitsPerSample, bool ditherWhenBelow24Bits, std::uint32_t seed = 0x5eed);

    // One sample; `value` past full scale (infinity too) is clipped and counted, NaN is 0.
    std::int32_t quantise (float value) noexcept;

    bool isDithering() const noexcept { return dithering; }
    std::int64_t getClippedSamples() const noexcept { return clipped; }

private:
    double nextUniform() noexcept; // in [-0.5, 0.5)

    int bits;
    double scale, lowest, highest;
    bool dithering;
    std::mt19937 random;
    std::int64_t clipped = 0;
};
