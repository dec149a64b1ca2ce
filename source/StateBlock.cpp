#include "StateBlock.h"

#include <algorithm>
#include <iconv.h>
#include <locale.h>
#include <stdlib.h>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
bool isXmlCharacter (char32_t c)
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
        || (c >= 0x10000 && c <= 0x10ffff);
}

bool isXmlWhitespace (char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A strict reader for the documents that a saved state can be: one element tree
// with attributes, text, character references and comments, nested at most
// `maximumDepth` deep. The framework's own parser is lenient: it lets through
// names that are no XML names and entities from a DTD, and asserts on them
// further on; its recursion also has no limit. What fails here is never parsed.
class DocumentCheck
{
public:
    explicit DocumentCheck (std::u32string text) : chars (std::move (text)) {}

    bool isWellFormed()
    {
        if (! std::all_of (chars.begin(), chars.end(), isXmlCharacter))
            return false;

        skipWhitespace();

        if (startsWith ("<?xml"))
        {
            const auto end = find ("?>");
            if (end == std::u32string::npos)
                return false;
            position = end + 2;
        }

        if (! skipMisc() || ! readElement (1) || ! skipMisc())
            return false;

        return position == chars.size();
    }

    static constexpr int maximumDepth = 32;

private:
    char32_t peek (size_t ahead = 0) const { return position + ahead < chars.size() ? chars[position + ahead] : 0; }

    bool startsWith (const char* ascii) const
    {
        for (size_t i = 0; ascii[i] != 0; ++i)
            if (peek (i) != (char32_t) (unsigned char) ascii[i])
                return false;
        return true;
    }

    size_t find (const char* ascii) const
    {
        for (auto i = position; i < chars.size(); ++i)
        {
            size_t n = 0;
            while (ascii[n] != 0 && i + n < chars.size() && chars[i + n] == (char32_t) (unsigned char) ascii[n])
                ++n;
            if (ascii[n] == 0)
                return i;
        }
        return std::u32string::npos;
    }

    bool skipWhitespace()
    {
        const auto start = position;
        while (isXmlWhitespace (peek()))
            ++position;
        return position > start;
    }

    // Whitespace and comments; false on a comment without its end.
    bool skipMisc()
    {
        for (;;)
        {
            skipWhitespace();

            if (! startsWith ("<!--"))
                return true;

            position += 4;
            const auto end = find ("-->");
            if (end == std::u32string::npos)
                return false;
            position = end + 3;
        }
    }

    // Everything up to a delimiter, which must be an XML name.
    bool readName (std::u32string& name)
    {
        const auto start = position;
        while (position < chars.size() && ! isXmlWhitespace (peek())
               && std::u32string_view (U"<>/=\"'&;!?").find (peek()) == std::u32string_view::npos)
            ++position;

        name.assign (chars, start, position - start);

        // One allocation for the name, not one per character appended.
        juce::String asString;
        asString.preallocateBytes (name.size() * sizeof (char32_t));
        for (auto c : name)
            asString += (juce::juce_wchar) c;

        return juce::XmlElement::isValidXmlName (asString);
    }

    // After '&': one of the five predefined entities or a reference to an XML character.
    bool readReference()
    {
        ++position;

        for (const auto* entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (entity))
            {
                position += std::strlen (entity);
                return true;
            }
        }

        if (peek() != '#')
            return false;

        ++position;
        const bool hex = peek() == 'x';
        if (hex)
            ++position;

        uint32_t code = 0;
        int digits = 0;

        for (; peek() != ';'; ++position, ++digits)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) peek());
            if (digit < 0 || (! hex && digit > 9) || digits == 7)
                return false;
            code = code * (hex ? 16u : 10u) + (uint32_t) digit;
        }

        ++position;
        return digits > 0 && isXmlCharacter (code);
    }

    bool readAttributeValue()
    {
        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return false;

        for (++position; peek() != quote; )
        {
            if (position >= chars.size() || peek() == '<')
                return false;

            if (peek() == '&')
            {
                if (! readReference())
                    return false;
            }
            else
            {
                ++position;
            }
        }

        ++position;
        return true;
    }

    bool readElement (int depth)
    {
        if (depth > maximumDepth || peek() != '<')
            return false;

        ++position;
        std::u32string name;
        if (! readName (name))
            return false;

        std::vector<std::u32string> attributes;

        for (;;)
        {
            const auto separated = skipWhitespace();

            if (startsWith ("/>"))
            {
                position += 2;
                return true;
            }

            if (peek() == '>')
            {
                ++position;
                return readContent (name, depth);
            }

            std::u32string attribute;
            if (! separated || ! readName (attribute)
                || std::find (attributes.begin(), attributes.end(), attribute) != attributes.end())
                return false;

            attributes.push_back (attribute);
            skipWhitespace();

            if (peek() != '=')
                return false;

            ++position;
            skipWhitespace();

            if (! readAttributeValue())
                return false;
        }
    }

    bool readContent (const std::u32string& name, int depth)
    {
        for (;;)
        {
            if (position >= chars.size())
                return false;

            if (startsWith ("</"))
            {
                position += 2;
                std::u32string closing;
                if (! readName (closing) || closing != name)
                    return false;
                skipWhitespace();
                if (peek() != '>')
                    return false;
                ++position;
                return true;
            }

            if (startsWith ("<!--"))
            {
                if (! skipMisc())
                    return false;
            }
            else if (peek() == '<')
            {
                if (! readElement (depth + 1))
                    return false;
            }
            else if (peek() == '&')
            {
                if (! readReference())
                    return false;
            }
            else
            {
                ++position;
            }
        }
    }

    std::u32string chars;
    size_t position = 0;
};

// Decodes UTF-8 as RFC 3629 defines it, with the C library's converter. The
// framework's own check lets overlong forms through (0xc1 0xb2 for 'r'), which its
// strings then keep byte for byte and later write back cut short.
bool decodeStrictUtf8 (const char* text, size_t numBytes, std::u32string& decoded)
{
    const auto converter = iconv_open (juce::ByteOrder::isBigEndian() ? "UTF-32BE" : "UTF-32LE", "UTF-8");

    if (converter == (iconv_t) -1)
        return false;

    decoded.assign (numBytes, U'\0'); // never more characters than bytes
    auto* in = const_cast<char*> (text);
    auto* out = reinterpret_cast<char*> (decoded.data());
    auto inLeft = numBytes, outLeft = numBytes * sizeof (char32_t);
    const auto result = iconv (converter, &in, &inLeft, &out, &outLeft);
    iconv_close (converter);

    decoded.resize (decoded.size() - outLeft / sizeof (char32_t));
    return result != (size_t) -1 && inLeft == 0;
}

// The number at the start of `text` (0 if there is none), read by the C library in
// the "C" locale, as the framework's own reader ends up doing. That reader first
// gathers the exponent's digits in an int, which overflows on a long exponent
// (1e-0566666666666); the C library's reader takes any length.
double numberIn (const juce::String& text)
{
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return strtod_l (text.toRawUTF8(), nullptr, cLocale);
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

    std::u32string decoded;
    return decodeStrictUtf8 (text, (size_t) textLength, decoded) && DocumentCheck (std::move (decoded)).isWellFormed();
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
