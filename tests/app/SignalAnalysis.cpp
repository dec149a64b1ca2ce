/*
 * Makes stereo test sines and measures what became of them after processing. The generators
 * compute each sample from its index, and gainDb() compares two signals by fitting a sine of known
 * frequency to the same window of each. That fit builds a 3 x 3 system which solve3() solves. The
 * peak and difference functions work on raw samples, without regard to frequency.
 */
#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace SignalAnalysis
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

std::vector<float> sine (double frequency, double sampleRate, size_t frames, float amplitude)
{
    std::vector<float> samples (frames);

    for (size_t i = 0; i < frames; ++i)
        samples[i] = (float) (amplitude * std::sin (twoPi * frequency * (double) i / sampleRate));

    return samples;
}

// Solves the 3 x 3 system m x = v by Gaussian elimination with partial pivoting.
bool solve3 (double m[3][3], double v[3], double x[3])
{
    for (int col = 0; col < 3; ++col)
    {
        int pivot = col;

        for (int row = col + 1; row < 3; ++row)
            if (std::abs (m[row][col]) > std::abs (m[pivot][col]))
                pivot = row;

        if (std::abs (m[pivot][col]) < 1e-12)
            return false;

        std::swap (m[col], m[pivot]);
        std::swap (v[col], v[pivot]);

        for (int row = col + 1; row < 3; ++row)
        {
            const double factor = m[row][col] / m[col][col];

            for (int k = col; k < 3; ++k)
                m[row][k] -= factor * m[col][k];

            v[row] -= factor * v[col];
        }
    }

    // Back substitution runs from the last row up, because each row needs the x values of the rows
    // below it.
    for (int row = 2; row >= 0; --row)
    {
        double sum = v[row];

        for (int k = row + 1; k < 3; ++k)
            sum -= m[row][k] * x[k];

        x[row] = sum / m[row][row];
    }

    return true;
}
} // namespace

// With the quarter turn between them, amplitudes 0.3 on mid and 0.4 on side give 0.5 in both
// channels. In phase, equal amplitudes would silence the right channel.
StereoSignal midSideSine (double frequency, double sampleRate, size_t frames,
                          float midAmplitude, float sideAmplitude)
{
    const auto m = sine (frequency, sampleRate, frames, midAmplitude);
    // The side sine starts a quarter turn later, so the two never cancel in one channel.
    StereoSignal signal (frames);

    for (size_t i = 0; i < frames; ++i)
    {
        const auto s = (float) (sideAmplitude * std::cos (twoPi * frequency * (double) i / sampleRate));
        signal.left[i] = m[i] + s;
        signal.right[i] = m[i] - s;
    }

    return signal;
}

StereoSignal twoToneSignal (double leftFrequency, float leftAmplitude,
                            double rightFrequency, float rightAmplitude,
                            double sampleRate, size_t frames)
{
    StereoSignal signal;
    signal.left = sine (leftFrequency, sampleRate, frames, leftAmplitude);
    signal.right = sine (rightFrequency, sampleRate, frames, rightAmplitude);
    return signal;
}

double sineAmplitude (const std::vector<float>& samples, double frequency, double sampleRate,
                      size_t start, size_t end)
{
    // The window needs at least 16 samples: start 100 with end 116 passes, end 115 throws. The
    // same test rejects a start beyond the end.
    if (end > samples.size() || start + 16 > end)
        throw std::invalid_argument ("sineAmplitude: window outside the samples");

    // Normal equations of the fit to the basis (cos, sin, 1).
    double m[3][3] = {};
    double v[3] = {};

    for (size_t i = start; i < end; ++i)
    {
        // Phase counts from the window's start; the cos and sin terms together absorb any shift,
        // so the amplitude does not depend on it.
        const double phase = twoPi * frequency * (double) (i - start) / sampleRate;
        const double basis[3] = { std::cos (phase), std::sin (phase), 1.0 };

        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];

            v[r] += basis[r] * (double) samples[i];
        }
    }

    double x[3] = {};

    // At frequency 0 the sine column is all zeros and the cosine equals the constant, so the fit
    // is singular and throws.
    if (! solve3 (m, v, x))
        throw std::runtime_error ("sineAmplitude: singular fit");

    // x[2] is the constant offset and is left out. Coefficients 0.3 and 0.4 give an amplitude of
    // 0.5.
    return std::sqrt (x[0] * x[0] + x[1] * x[1]);
}

// The window must fit both vectors, and the input must contain the sine, since its amplitude is
// the divisor. Doubling the amplitude gives about +6.02 dB.
double gainDb (const std::vector<float>& input, const std::vector<float>& output,
               double frequency, double sampleRate, size_t start, size_t end)
{
    return 20.0 * std::log10 (sineAmplitude (output, frequency, sampleRate, start, end)
                              / sineAmplitude (input, frequency, sampleRate, start, end));
}

float peakMagnitude (const std::vector<float>& samples)
{
    float peak = 0.0f;

    for (auto s : samples)
        peak = std::max (peak, std::abs (s));

    return peak;
}

float peakMagnitude (const StereoSignal& signal)
{
    return std::max (peakMagnitude (signal.left), peakMagnitude (signal.right));
}

// Samples past the shorter signal are not compared, so 0 does not prove equal lengths.
float maxAbsDifference (const StereoSignal& a, const StereoSignal& b)
{
    float largest = 0.0f;

    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        largest = std::max ({ largest, std::abs (a.left[i] - b.left[i]), std::abs (a.right[i] - b.right[i]) });

    return largest;
}
} // namespace SignalAnalysis
