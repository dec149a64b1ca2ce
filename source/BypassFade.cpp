/*
 * Blends dry and processed audio by a sample position that runs on across blocks: setBypassed
 * turns the direction and mix advances the position until it reaches fadeLength.
 */
#include "BypassFade.h"

#include "RaisedCosine.h"

#include <algorithm>
#include <cmath>

void BypassFade::prepare (double sampleRate) noexcept
{
    fadeLength = std::max (1, (int) std::lround (fadeTime * sampleRate));
    fading = false;
    fadePosition = 0;
}

// In a fade of 1200 samples, a switch back at 300 goes on from 900, leaving 300 to run.
void BypassFade::setBypassed (bool shouldBeBypassed) noexcept
{
    if (shouldBeBypassed == bypassed)
        return;

    // Turned back during a fade: the mirrored position has the weights it stood at.
    fadePosition = fading ? fadeLength - fadePosition : 0;
    bypassed = shouldBeBypassed;
    fading = true;
}

void BypassFade::mix (const float* const* dry, float* const* processed, int numChannels, int numSamples) noexcept
{
    int done = 0;

    if (fading)
    {
        // At 1100 of 1200, a block of 256 blends 100 samples; the other 156 are past the fade.
        done = std::min (numSamples, fadeLength - fadePosition);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* in = dry[ch];
            auto* out = processed[ch];

            // The weight of the signal the fade heads for.
            for (int i = 0; i < done; ++i)
            {
                const auto w = RaisedCosine::weight (fadePosition + i, fadeLength);
                out[i] = bypassed ? out[i] + w * (in[i] - out[i]) : in[i] + w * (out[i] - in[i]);
            }
        }

        fadePosition += done;
        fading = fadePosition < fadeLength;
    }

    // Samples before `done` already hold the blend, so the copy must not touch them.
    if (bypassed && ! fading)
        for (int ch = 0; ch < numChannels; ++ch)
            std::copy (dry[ch] + done, dry[ch] + numSamples, processed[ch] + done);
}
