#pragma once

// Switches a block between the processed and the dry signal with a crossfade, so
// that a host's bypass does not click. A switch fades over `fadeTime` with the same
// raised cosine as a band's move between mid and side; a switch back during a fade
// runs back from where it stands. Once a fade to bypass ends, the output is the dry
// signal to the bit; once a fade back ends, the processed signal is left as it is.
// Audio thread only (prepare is never called during a block).
class BypassFade
{
public:
    static constexpr double fadeTime = 0.025; // seconds

    // Ends a fade in progress at its destination.
    void prepare (double sampleRate) noexcept;

    // At the start of a block: where the fade heads.
    void setBypassed (bool shouldBeBypassed) noexcept;

    bool isBypassed() const noexcept { return bypassed; }
    bool isFading() const noexcept { return fading; }

    // Whether the next block needs its dry signal: without, the processed signal stands.
    bool needsDry() const noexcept { return bypassed || fading; }

    // Turns `processed` into the block's output, sample by sample the blend of it and
    // `dry` that the fade stands at, and advances the fade.
    void mix (const float* const* dry, float* const* processed, int numChannels, int numSamples) noexcept;

private:
    int fadeLength = 1, fadePosition = 0;
    bool bypassed = false, fading = false;
};
