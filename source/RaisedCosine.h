#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// The shape of every crossfade: the weight of the entering signal at sample
// `index` of a fade `length` samples long, rising from 0 to 1 as a raised cosine
// taken at the middle of each sample. It is symmetric: 1 - weight (i) is
// weight (length - 1 - i), so a fade turned back midway stays continuous.
namespace RaisedCosine
{
inline float weight (int index, int length) noexcept
{
    return (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (index + 0.5) / length));
}
} // namespace RaisedCosine
