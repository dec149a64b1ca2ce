#include "StateBlock.h"

#include "StrictXmlCheck.h"

#include <algorithm>
#include <locale.h>
#include <stdlib.h>
#include <vector>

namespace
{
// The number at the start of `text` (0 if there is none), read by the C library in
// the "C" locale, as the framework's own reader ends up doing. That reader first
// gathers the exponent's digits in an int, which overflows on a long exponent
// (1e-0566666666666); the C library's reader takes any length.
double numberIn (const juce::String& text)
{
   #if JUCE_WINDOWS
    static const auto cLocale = _create_locale (LC_ALL, "C");
    return _strtod_l (text.toRawUTF8(), nullptr, cLocale);
   #else
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return strtod_l (text.toRawUTF8(), nullptr, cLocale);
   #endif
}
} // namespace

namespace StateBlock
{
bool hasValidText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true;

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return true;

    const auto available = std::min (sizeInBytes - 8, length);
    const auto* text = bytes + 8;
    const auto textLength = (int) (std::find (text, text + available, '\0') - text);

    if (textLength == 0)
        return true;

    return StrictXmlCheck::isWellFormed (text, (size_t) textLength);
}

ParsedState read (const void* data, int sizeInBytes, const juce::String& expectedRoot)
{
    ParsedState result;
    const auto* bytes = static_cast<const char*> (data);

    if (bytes == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356
        || (int) juce::ByteOrder::littleEndianInt (bytes + 4) <= 0)
    {
        result.problem = Problem::noEnvelope;
        return result;
    }

    auto xml = hasValidText (data, sizeInBytes) ? juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes) : nullptr;

    if (xml == nullptr)
        result.problem = Problem::malformedText;
    else if (! xml->getTagName().equalsIgnoreCase (expectedRoot))
        result = { nullptr, Problem::otherRoot, xml->getTagName() };
    else
        result.xml = std::move (xml);

    return result;
}

void removeTextElements (juce::XmlElement& element)
{
    std::vector<juce::XmlElement*> texts;

    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            texts.push_back (child);
        else
            removeTextElements (*child);
    }

    for (auto* text : texts)
        element.removeChildElement (text, true);
}

void limitValuesToRanges (juce::ValueTree& loadedState, juce::AudioProcessorValueTreeState& state)
{
    static const juce::Identifier idKey ("id"), valueKey ("value");

    for (auto child : loadedState)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (state.getParameter (child.getProperty (idKey).toString()));

        if (parameter == nullptr || ! child.hasProperty (valueKey))
            continue;

        const auto value = (float) numberIn (child.getProperty (valueKey).toString());
        const auto& range = parameter->getNormalisableRange();

        // Stored as a number in every case, so the framework never reads the text itself.
        if (std::isnan (value))
            child.removeProperty (valueKey, nullptr);
        else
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
