#pragma once

#include "BandEngine.h"
#include "BandSettings.h"
#include "BandValues.h"
#include "RestingChain.h"

#include <array>
#include <atomic>
#include <cstdint>

// Four bands on a stereo pair, run in mid/side. A change is only marked (from any
// thread); at the start of each block the audio thread reads the marked bands'
// values from their source, so it ends on the values stored last whichever
// thread's notification came last.
class Equaliser
{
public:
    static constexpr int numBands = 4;

    explicit Equaliser (const BandValueSource& source);

    // Any thread, any number at once.
    void markChanged (int band) noexcept { changes[(size_t) band].fetch_add (1, std::memory_order_release); }

    // Not during a block. Changes marked before the next block apply at once.
    void prepare (double sampleRate) noexcept;

    // Filters a left/right pair in place: to mid/side, the bands, back to left/right.
    // Returns the pair's peak magnitudes before and after.
    RestingChain::Peaks process (float* left, float* right, int numSamples) noexcept;

    // Designs made by all bands since construction.
    std::uint64_t getDesignCount() const noexcept;

private:
    void takeChangedSettings() noexcept;

    const BandValueSource& source;
    std::array<std::atomic<std::uint32_t>, numBands> changes {};
    std::array<std::uint32_t, numBands> seenChanges {};
    std::array<BandSettings, numBands> settings;
    std::array<BandEngine, numBands> bands;
    bool adoptAtOnce = true;
};
