#pragma once

#include "BandEngine.h"
#include "BandSettings.h"
#include "RestingChain.h"

#include <array>

// Four bands on a stereo pair, run in mid/side. Settings are published from any
// thread; the audio thread takes them at the start of each block.
class Equaliser
{
public:
    static constexpr int numBands = 4;

    Equaliser();

    // Any thread, any number at once.
    void setGain (int band, float decibels) noexcept     { published[(size_t) band].publishGain (decibels); }
    void setFrequency (int band, int hertz) noexcept     { published[(size_t) band].publishFrequency (hertz); }
    void setChannel (int band, int channel) noexcept     { published[(size_t) band].publishChannel (channel); }

    // Not during a block. Settings published before the next block apply at once.
    void prepare (double sampleRate) noexcept;

    // Filters a left/right pair in place: to mid/side, the bands, back to left/right.
    // Returns the pair's peak magnitudes before and after.
    RestingChain::Peaks process (float* left, float* right, int numSamples) noexcept;

private:
    void takePublishedSettings() noexcept;

    std::array<BandSettings, numBands> published;
    std::array<BandEngine, numBands> bands;
    std::array<std::uint32_t, numBands> seenChanges {};
    bool adoptAtOnce = true;
};
