/*
 * Keeps the normalised value in one atomic, which setValue writes and getValue reads, so the two
 * may run on different threads. Relaxed order keeps that value whole but orders no other memory.
 */
#include "FiniteParameter.h"

#include <cmath>

FiniteParameter::FiniteParameter (const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
                                  float defaultValue, const juce::AudioParameterFloatAttributes& attributes)
    : AudioParameterFloat (id, name, range, defaultValue, attributes),
      normalised (range.convertTo0to1 (defaultValue))
{
}

float FiniteParameter::getValue() const
{
    return normalised.load (std::memory_order_relaxed);
}

void FiniteParameter::setValue (float newValue)
{
    if (std::isfinite (newValue))
        normalised.store (juce::jlimit (0.0f, 1.0f, newValue), std::memory_order_relaxed);
}
