#include "StateBlock.h"

namespace StateBlock
{
bool hasValidText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return true;

    const auto available = std::min (sizeInBytes - 8, length);
    const auto* text = bytes + 8;
    const auto textLength = (int) (std::find (text, text + available, '\0') - text);

    return juce::CharPointer_UTF8::isValidString (text, textLength);
}

void limitValuesToRanges (juce::ValueTree& loadedState, juce::AudioProcessorValueTreeState& state)
{
    static const juce::Identifier idKey ("id"), valueKey ("value");

    for (auto child : loadedState)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (state.getParameter (child.getProperty (idKey).toString()));

        if (parameter == nullptr || ! child.hasProperty (valueKey))
            continue;

        const auto value = (float) child.getProperty (valueKey);
        const auto& range = parameter->getNormalisableRange();

        if (! std::isfinite (value))
            child.removeProperty (valueKey, nullptr);
        else if (value < range.start || value > range.end)
            child.setProperty (valueKey, (double) juce::jlimit (range.start, range.end, value), nullptr);
    }
}
} // namespace StateBlock
