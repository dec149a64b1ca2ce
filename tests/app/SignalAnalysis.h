#pragma once

#include <cstddef>
#include <vector>

#include "StereoSignal.h"

namespace SignalAnalysis
{
// Sines of one frequency: `midAmplitude` on mid (in both channels) plus
// `sideAmplitude` on side (in opposite phase), so that left = m + s, right = m - s.
StereoSignal midSideSine (double frequency, double sampleRate, size_t frames,
                          float midAmplitude, float sideAmplitude);

// Different content in each channel: a sine of its own frequency and amplitude per channel.
StereoSignal twoToneSignal (double leftFrequency, float leftAmplitude,
                            double rightFrequency, float rightAmplitude,
                            double sampleRate, size_t frames);

// The amplitude of the sine at `frequency` in samples [start, end): a least-squares
// fit of a cos + b sin + c over the window, sqrt (a^2 + b^2).
double sineAmplitude (const std::vector<float>& samples, double frequency, double sampleRate,
                      size_t start, size_t end);

// 20 log10 of the ratio of output to input amplitude of the sine at `frequency`.
double gainDb (const std::vector<float>& input, const std::vector<float>& output,
               double frequency, double sampleRate, size_t start, size_t end);

float peakMagnitude (const std::vector<float>& samples);
float peakMagnitude (const StereoSignal& signal);

// The largest sample-by-sample difference of the two signals over the shorter length.
float maxAbsDifference (const StereoSignal& a, const StereoSignal& b);
} // namespace SignalAnalysis
