/*
 * Adds up the power spectra of overlapping windowed frames from all channels, then compares the
 * bins far from every tone with the whole. Since the result is a ratio of two sums over the same
 * frames, neither the level nor the length of the recording needs a correction.
 */
#include "SplatterMeasure.h"

#include <fftw3.h>

#include <cmath>

namespace Splatter
{
namespace
{
constexpr int frameSize = 4096;
constexpr int hop = 1024;
constexpr double pi = juce::MathConstants<double>::pi;

std::vector<double> blackmanHarris()
{
    std::vector<double> window (frameSize);
    for (int i = 0; i < frameSize; ++i)
    {
        // The weight falls to 0.00006 at both ends and is close to 1 in the middle. This keeps a
        // steady tone from leaking into distant bins, where it would pass for splatter.
        const auto x = 2.0 * pi * i / (frameSize - 1);
        window[(size_t) i] = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
    }
    return window;
}

} // namespace

double measure (const juce::AudioBuffer<float>& recording, const std::vector<double>& tones, double sampleRate)
{
    const auto window = blackmanHarris();
    // The spectrum of real input is symmetric, so 2049 bins hold all of it.
    const auto numBins = frameSize / 2 + 1;
    std::vector<double> power ((size_t) numBins, 0.0);

    auto* in = fftw_alloc_real (frameSize);
    auto* out = fftw_alloc_complex ((size_t) numBins);
    // The plan is tied to these two arrays, so each frame is written into the same input.
    const auto plan = fftw_plan_dft_r2c_1d (frameSize, in, out, FFTW_ESTIMATE);

    // Samples after the last whole frame are left out, and a recording needs at least 4096 to give
    // a result. 62976 samples give 58 frames per channel.
    for (int ch = 0; ch < recording.getNumChannels(); ++ch)
        for (int start = 0; start + frameSize <= recording.getNumSamples(); start += hop)
        {
            for (int i = 0; i < frameSize; ++i)
                in[i] = window[(size_t) i] * recording.getSample (ch, start + i);

            fftw_execute (plan);

            for (int k = 0; k < numBins; ++k)
                power[(size_t) k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
        }

    fftw_destroy_plan (plan);
    fftw_free (in);
    fftw_free (out);

    double total = 0.0, away = 0.0;
    for (int k = 0; k < numBins; ++k)
    {
        // Bins are 11.7 Hz apart at 48 kHz, so bin 2 is the first above 20 Hz. A bin has to be far
        // from all tones to count; a tone at 1000 Hz rules out 850 to 1150 Hz.
        const auto frequency = k * sampleRate / frameSize;
        total += power[(size_t) k];

        bool farFromTones = frequency > 20.0;
        for (auto tone : tones)
            farFromTones = farFromTones && std::abs (frequency - tone) > 150.0;

        if (farFromTones)
            away += power[(size_t) k];
    }

    return 10.0 * std::log10 (away / total);
}

} // namespace Splatter
