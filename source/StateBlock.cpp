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

        if (std::isnan (value))
            child.removeProperty (valueKey, nullptr);
        else if (value < range.start || value > range.end)
            child.setProperty (valueKey, (double) juce::jlimit (range.start, range.end, value), nullptr);
    }
}
void addMissingParameters (juce::ValueTree& loadedState, juce::AudioProcessorValueTreeState& state)
{
    static const juce::Identifier idKey ("id"), valueKey ("value"), parameterType ("PARAM");

    // In ID order, as the framework appends them.
    juce::StringArray ids;
    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.add (ranged->paramID);
    ids.sort (false);

    for (const auto& id : ids)
    {
        // Matched as the framework matches: exactly, on any direct child.
        if (loadedState.getChildWithProperty (idKey, id).isValid())
            continue;

        juce::ValueTree element (parameterType);
        element.setProperty (idKey, id, nullptr);
        element.setProperty (valueKey, state.getRawParameterValue (id)->load(), nullptr);
        loadedState.appendChild (element, nullptr);
    }
}
} // namespace StateBlock
