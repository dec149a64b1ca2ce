#include "StateBlock.h"

#include "StrictXmlCheck.h"

#include <algorithm>
#include <iterator>
#include <locale.h>
#include <functional>
#include <stdlib.h>
#include <string_view>
#include <vector>

namespace
{
// The number at the start of `text` (0 if there is none), read by the C library in
// the "C" locale. For decimal numbers, "inf" and "nan" that is what the framework's
// own reader ends up doing, except that it first gathers the exponent's digits in an
// int, which overflows on a long exponent (1e-0566666666666), where the C library
// takes any length. The C library also reads hexadecimal ("0x10" is 16), which the
// framework reads as 0.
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

// The XML text of a block in the framework's binary envelope, up to its terminator;
// empty when the block is no such envelope or holds no text.
std::string_view textOf (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
        return {};

    const auto available = std::min (sizeInBytes - 8, length);
    const auto* text = bytes + 8;
    return { text, (size_t) (std::find (text, text + available, '\0') - text) };
}

// The framework keeps every identifier in one sorted array and puts a new one in
// place by moving all that follow it, so the names of a state met in document order
// could cost the square of their number. Added here in sorted order, each goes after
// all the others just added; held until the state is adopted, the parse and the
// value tree built after it then find every name already there. A "base64:"
// attribute becomes a property named after the prefix, so that name is added too.
std::vector<juce::Identifier> pooledInOrder (const std::vector<juce::String>& sortedNames)
{
    static const juce::String base64Prefix ("base64:");
    const auto precedes = [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; };

    // Names sharing the prefix are neighbours, and so are still in order without it.
    const auto first = std::lower_bound (sortedNames.begin(), sortedNames.end(), base64Prefix, precedes);
    std::vector<juce::String> propertyNames;
    for (auto name = first; name != sortedNames.end() && name->startsWith (base64Prefix); ++name)
        if (name->length() > base64Prefix.length())
            propertyNames.push_back (name->substring (base64Prefix.length()));

    std::vector<juce::String> allNames;
    allNames.reserve (sortedNames.size() + propertyNames.size());
    std::merge (sortedNames.begin(), sortedNames.end(), propertyNames.begin(), propertyNames.end(),
                std::back_inserter (allNames), precedes);

    std::vector<juce::Identifier> pooled;
    pooled.reserve (allNames.size());
    for (const auto& name : allNames)
        pooled.emplace_back (name);
    return pooled;
}

// The framework's parser ends a name at the first character it does not take as part
// of one, and then fails. Past ASCII it asks the C library, so its answer follows the
// locale and differs from the XML rule the strict check applies. A document with a
// name it would cut short is refused before anything in force is given up for it.
bool parserReadsWhole (const juce::String& name)
{
    for (auto c = name.getCharPointer(); ! c.isEmpty();)
    {
        const auto character = c.getAndAdvance();
        const bool taken = character < 0xa0 ? (juce::CharacterFunctions::isLetterOrDigit ((char) character)
                                               || character == '_' || character == '-' || character == ':' || character == '.')
                                            : juce::CharacterFunctions::isLetterOrDigit (character);

        if (! taken)
            return false;
    }

    return true;
}
} // namespace

namespace StateBlock
{
bool hasValidText (const void* data, int sizeInBytes)
{
    const auto text = textOf (data, sizeInBytes);
    return text.empty() || StrictXmlCheck::isWellFormed (text.data(), text.size());
}

ParsedState read (const void* data, int sizeInBytes, const juce::String& expectedRoot, const std::function<void()>& beforeParse)
{
    ParsedState result;
    const auto* bytes = static_cast<const char*> (data);

    if (bytes == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356
        || (int) juce::ByteOrder::littleEndianInt (bytes + 4) <= 0)
    {
        result.problem = Problem::noEnvelope;
        return result;
    }

    // Everything that decides acceptance is known before the framework parses (and
    // pools a single name).
    const auto text = textOf (data, sizeInBytes);
    StrictXmlCheck::Names names;

    if (text.empty() || ! StrictXmlCheck::isWellFormed (text.data(), text.size(), names))
    {
        result.problem = Problem::malformedText;
        return result;
    }

    if (! names.root.equalsIgnoreCase (expectedRoot))
        return { nullptr, Problem::otherRoot, names.root, {} };

    if (! std::all_of (names.sorted.begin(), names.sorted.end(), parserReadsWhole))
    {
        result.problem = Problem::malformedText;
        return result;
    }

    if (beforeParse != nullptr)
        beforeParse();

    result.names = pooledInOrder (names.sorted);
    result.xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (result.xml == nullptr)
        result = { nullptr, Problem::malformedText, {}, {} };

    return result;
}

void removeTextElements (juce::XmlElement& element)
{
    bool hasText = false;

    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            hasText = true;
        else
            removeTextElements (*child);
    }

    if (! hasText)
        return;

    // Children are taken off the front and put back at the front: removing one from
    // anywhere else walks the list up to it, which thousands of texts make quadratic.
    std::vector<juce::XmlElement*> kept;

    while (auto* child = element.getFirstChildElement())
    {
        element.removeChildElement (child, false);

        if (child->isTextElement())
            delete child;
        else
            kept.push_back (child);
    }

    for (auto child = kept.rbegin(); child != kept.rend(); ++child)
        element.prependChildElement (*child);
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
