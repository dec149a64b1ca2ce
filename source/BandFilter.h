#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The shapes a band can take, by its position in the equaliser.
enum class BandShape { lowShelf, peak, highShelf };

// One band's biquad. Coefficients are designed on the thread that changes a
// parameter and copied into `filter` under the filter's own spin lock, which
// `processSamples` holds on the audio thread for a whole block.
struct BandFilter
{
    static constexpr double quality = 3.0;

    juce::IIRFilter filter;            // inactive (pass-through) until the first design
    double sampleRate = 1.0;           // placeholder until the first prepare
    juce::IIRCoefficients coefficients; // result of the latest design, all 0 at first

    // Records the device's sample rate, clears the history and brings the latest
    // design to the new rate.
    void prepare (double newSampleRate);

    // Designs the band for its position (0 low shelf, 1 and 2 peak, 3 high shelf)
    // and installs the result. Before the first prepare the request is kept and
    // installed by prepare, so no coefficient made for the placeholder rate
    // ever reaches audio. Other positions are ignored.
    void design (float gainFactor, int frequency, int position);

    bool isPrepared() const noexcept { return prepared; }

    // The frequency actually designed: a band frequency is limited to a safe
    // distance below Nyquist, which leaves every value of every band's range
    // unchanged at 44.1 kHz and above.
    static double designFrequency (int frequency, double sampleRate) noexcept;

    static constexpr double maximumFrequencyRatio = 0.46;
    static constexpr double minimumFrequency = 2.0;

private:
    void install();

    bool prepared = false;
    bool hasDesign = false;
    float designedGainFactor = 1.0f;
    int designedFrequency = 0;
    int designedPosition = 0;
};
