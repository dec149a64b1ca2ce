#pragma once

#include "BandFilter.h"
#include "Biquad.h"
#include "FloatDesignCheck.h"

#include <array>
#include <cstdint>

// The audio thread's side of one band: the coefficients it runs, the glide of
// gain and frequency towards the target design, the crossfade of a switch between
// mid and side, and a history for each channel. Only the audio thread touches it
// (prepare is never called during a block).
//
// States:
//   inactive     Before the first setTarget: audio passes unchanged.
//   at rest      Runs the target design on its channel in the transposed form, in
//                one of two precisions chosen when it comes to rest:
//                  float    the design rounded to float, with the framework
//                           filter's bits (the fast path runs these bands);
//                  precise  coefficients and history in double, for a design that
//                           float rounding moves off its response (FloatDesignCheck).
//   gliding      Gain in dB and frequency in octaves each go through two cascaded
//                one-pole smoothers (critically damped: value and slope stay
//                continuous, no overshoot). Coefficients, in double, are designed
//                `designRate` times a second on a grid of samples that runs on
//                across blocks and ramp linearly in between; the history is direct
//                form I in double, which survives changing coefficients.
//   crossfading  With either of the two above: after a change of channel the band
//                runs on both channels for `crossfadeTime`, the old one fading out
//                (raised cosine) while the new one fades in.
//
// Transitions:
//   inactive -> gliding        setTarget: from 0 dB, the sound of an inactive band.
//   at rest -> gliding         setTarget with a new gain or frequency; the history
//                              carries over. The first design comes one
//                              design interval later.
//   any -> the same            setTarget whose design and channel are the target's.
//   gliding -> gliding         setTarget: the smoothers head for the new target at
//                              the next grid point; the grid is not restarted, so
//                              the host's block sizes do not change the glide.
//   gliding -> at rest         Once within a hair of the target: the exact target
//                              design, its precision chosen, the history carried over.
//   any -> at rest             setTarget with `atOnce`, and prepare (which also
//                              clears the histories and ends a crossfade).
//   any -> crossfading         setTarget with a new channel; it ends after
//                              `crossfadeTime`, or runs back from where it stands
//                              when the old channel is chosen again.
//   end of every block         A history that is no longer finite is cleared, so a
//                              NaN or infinite sample is gone by the next block.
class BandEngine
{
public:
    static constexpr double glideTimeConstant = 0.015; // seconds, each of the two stages
    static constexpr double crossfadeTime = 0.025;     // seconds, raised cosine
    static constexpr double designRate = 3000.0;        // designs per second while gliding

    BandEngine (int position, int defaultFrequency) noexcept;

    void prepare (double newSampleRate) noexcept;

    // Takes new settings; `atOnce` jumps to them instead of gliding. The first
    // call activates the band. Settings whose design is the present target's (the
    // same frequency after limiting, a gain step that the design rounds away) on
    // the same channel change nothing.
    void setTarget (float gainDb, int frequency, int channel, bool atOnce) noexcept;

    bool isActive() const noexcept { return active; }
    // At rest: what the fast path runs, from the coefficients and histories of the
    // band's precision.
    bool isAtRest() const noexcept { return active && ! gliding && ! fading; }
    bool isPrecise() const noexcept { return precise; }
    int getChannel() const noexcept { return channel; }
    const float* getCoefficients() const noexcept { return rounded.coefficients; }
    BiquadState& getState (int channelIndex) noexcept { return states[channelIndex]; }
    const double* getPreciseCoefficients() const noexcept { return exact.data(); }
    TransposedState<double>& getPreciseState (int channelIndex) noexcept { return preciseStates[channelIndex]; }

    // Designs made since construction: at most `designRate` a second while gliding.
    std::uint64_t getDesignCount() const noexcept { return designCount; }

    // Filters the band's channels of a mid/side pair in place, gliding and crossfading.
    void process (float* const* midSide, int numSamples) noexcept;

    void endBlock() noexcept;

private:
    using Coefficients = BandFilter::Coefficients;

    bool designsAlike (float gainDb, int frequency, float otherGainDb, int otherFrequency) const noexcept;
    void startGlide() noexcept;
    void stepGlide() noexcept;
    void comeToRest() noexcept;
    void designTarget() noexcept;
    Coefficients restingCoefficients() const noexcept;
    void resetChannel (int index) noexcept;
    template <bool ramp, typename Sample>
    void advanceRamp (std::array<Sample, 5>& c) const noexcept;
    template <typename State, typename Sample, bool ramp>
    void run (State* channelStates, Sample* c, float* const* midSide, int start, int numSamples) noexcept;
    template <typename State, typename Sample, bool ramp>
    void runChannel (State& state, Sample* c, float* samples, int numSamples) const noexcept;
    template <typename State, typename Sample, bool ramp>
    void runCrossfade (State* channelStates, Sample* c, float* const* midSide, int start, int numSamples) noexcept;

    const int position;
    double sampleRate = 44100.0;
    bool active = false, gliding = false, fading = false, precise = false;

    // Target, as the parameters give it.
    float targetGainDb = 0.0f;
    int targetFrequency;
    int channel = 0;

    // Glide: two smoother stages per quantity, in dB and in octaves.
    double gainStage1 = 0.0, gainStage2 = 0.0;
    double octaveStage1, octaveStage2;
    double smoothing = 1.0; // per design interval
    int designInterval = 16, samplesToDesign = 0;
    std::uint64_t designCount = 0;

    // Crossfade from `fadeFrom` to `channel`.
    int fadeFrom = 0, fadeLength = 1, fadePosition = 0;

    juce::IIRCoefficients rounded;  // the target design in float
    Coefficients exact {};          // the target design in double
    Coefficients rampNow {};        // while gliding: running now,
    Coefficients rampEnd {};        // reached at the next design,
    Coefficients rampStep {};       // per sample

    BiquadState states[2];                      // at rest in float
    TransposedState<double> preciseStates[2];   // at rest, precise
    DirectFormState glideStates[2];             // while gliding

    FloatDesignCheck floatCheck;
};
