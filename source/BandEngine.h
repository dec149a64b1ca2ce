#pragma once

#include "Biquad.h"

#include <array>

// The audio thread's side of one band: the coefficients it runs, the glide of
// gain and frequency towards the target design, the crossfade of a switch between
// mid and side, and a history for each channel. Only the audio thread touches it
// (prepare is never called during a block).
//
// Glide: gain in dB and frequency in octaves each go through two cascaded
// one-pole smoothers with the same time constant (a critically damped second
// order response). Value and slope stay continuous when the target moves every
// block, so a knob turned in block-sized steps sweeps smoothly instead of in a
// staircase; it settles without overshoot, so a shelf never passes its target.
// During a glide the coefficients are designed 3000 times a second and ramp
// linearly in between, and snap to the exact target design once within a hair of it. While gliding the
// band runs in direct form I, whose history survives changing coefficients
// without ringing; at rest it runs the transposed form the framework's filter uses.
class BandEngine
{
public:
    static constexpr double glideTimeConstant = 0.015; // seconds, each of the two stages
    static constexpr double crossfadeTime = 0.025;     // seconds, raised cosine
    static constexpr double designRate = 3000.0;        // designs per second while gliding

    BandEngine (int position, int defaultFrequency) noexcept;

    // Clears both histories, ends any glide or crossfade at its target and
    // designs the target at the new rate.
    void prepare (double newSampleRate) noexcept;

    // Takes new settings; `atOnce` jumps to them instead of gliding. The first
    // call activates the band: until then it leaves audio unchanged.
    void setTarget (float gainDb, int frequency, int channel, bool atOnce) noexcept;

    bool isActive() const noexcept { return active; }
    // Active, not gliding and not crossfading: runs the target design on one channel.
    bool isAtRest() const noexcept { return active && ! gliding && ! fading; }
    int getChannel() const noexcept { return channel; }
    const float* getCoefficients() const noexcept { return coefficients.coefficients; }
    BiquadState& getState (int channelIndex) noexcept { return states[channelIndex]; }

    // Filters the band's channels of a mid/side pair in place, gliding and crossfading.
    void process (float* const* midSide, int numSamples) noexcept;

    // Snaps the histories this band ran this block, as the framework's filter does.
    void endBlock() noexcept;

private:
    void startGlide() noexcept;
    void stepGlide() noexcept;
    void designTarget() noexcept;
    void resetChannel (int index) noexcept;
    template <bool ramp>
    void advanceRamp (float* c) const noexcept;
    template <typename State, bool ramp>
    void runChannel (State& state, float* samples, int numSamples) noexcept;
    template <typename State, bool ramp>
    void runCrossfade (State* channelStates, float* const* midSide, int start, int numSamples) noexcept;

    const int position;
    double sampleRate = 44100.0;
    bool active = false, gliding = false, fading = false;

    // Target, as the parameters give it.
    float targetGainDb = 0.0f;
    int targetFrequency;
    int channel = 0;

    // Glide: two smoother stages per quantity, in dB and in octaves.
    double gainStage1 = 0.0, gainStage2 = 0.0;
    double octaveStage1, octaveStage2;
    double smoothing = 1.0; // per redesign interval
    int designInterval = 16, samplesToDesign = 0;

    // Crossfade from `fadeFrom` to `channel`.
    int fadeFrom = 0, fadeLength = 1, fadePosition = 0;

    juce::IIRCoefficients coefficients;    // running now
    juce::IIRCoefficients rampEnd;         // reached at the next redesign while gliding
    std::array<float, 5> rampStep {};      // per sample
    BiquadState states[2];           // at rest
    DirectFormState glideStates[2];  // while gliding
};
