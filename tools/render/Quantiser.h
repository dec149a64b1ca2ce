#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <vector>

// Rounds float samples (full scale ±1) to integers of a given width and hands them
// over left-justified in 32 bits, the form libsndfile's int interface takes.
//
// Below 24 bits it adds TPDF dither first, unless switched off: the sum of two
// independent uniform values of ±0.5 LSB each, triangular over ±1 LSB. That removes
// the correlation between the rounding error and the signal, so quiet material
// keeps its shape instead of turning into harmonic distortion. libsndfile 1.2's own
// dither switch is no TPDF: on a tone of one step its error power is about five times
// TPDF's quarter step squared, and it never goes past one step. Hence this class.
//
// The uniform values come from lanes of xorshift32, small generators that are random
// enough for dither and run side by side in vector registers; a Mersenne twister per
// sample took most of a render's time.
class Quantiser
{
public:
    Quantiser (int bitsPerSample, bool ditherWhenBelow24Bits, std::uint32_t seed = 0x5eed);

    // One sample; `value` past full scale (infinity too) is clipped and counted, NaN is 0.
    std::int32_t quantise (float value) noexcept
    {
        std::int32_t result;
        quantise (&value, &result, 1);
        return result;
    }

    // A block: the dither is drawn first (one generator, in order), then every sample
    // is rounded alone, a loop the compiler turns into vector instructions.
    void quantise (const float* values, std::int32_t* integers, std::size_t count) noexcept;

    // The same for a 16-bit quantiser, as the file stores them (not left-justified).
    // Whole calls of a multiple of 8 samples draw the same dither as one call over all.
    void quantise (const float* values, std::int16_t* integers, std::size_t count) noexcept;

    bool isDithering() const noexcept { return dithering; }
    std::int64_t getClippedSamples() const noexcept { return clipped; }

private:
    static constexpr std::size_t laneCount = 16;

    void drawDither (std::size_t length) noexcept;
    std::int64_t roundBlock (const float* in, std::int32_t* out, const double* offsets, std::size_t length) const noexcept;
    std::int64_t roundBlock (const float* in, std::int16_t* out, const double* offsets, std::size_t length) const noexcept;

    template <typename Integer>
    void quantiseInto (const float* values, Integer* integers, std::size_t count) noexcept;

    int bits;
    double scale, lowest, highest;
    bool dithering;
    std::array<std::uint32_t, laneCount> lanes;
    std::int64_t clipped = 0;
    std::vector<double> dither, zeros;
};
