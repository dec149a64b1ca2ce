#include "StrictXmlCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using StrictXmlCheck::maximumDepth;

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

// Decodes UTF-8 as RFC 3629 defines it. The framework's own check lets overlong
// forms through (0xc1 0xb2 for 'r'), which its strings then keep byte for byte and
// later write back cut short.
bool decodeStrictUtf8 (const unsigned char* text, size_t numBytes, std::u32string& decoded)
{
    decoded.clear();
    decoded.reserve (numBytes);

    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            decoded += (char32_t) lead;
            ++i;
            continue;
        }

        // The lead byte tells how many bytes follow, and so the smallest value that needs them.
        size_t following = 0;
        char32_t smallest = 0;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            following = 1;
            smallest = 0x80;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            following = 2;
            smallest = 0x800;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            following = 3;
            smallest = 0x10000;
        }
        else
        {
            return false; // a continuation byte, 0xc0, 0xc1 or past U+10FFFF
        }

        if (numBytes - i <= following)
            return false;

        auto c = (char32_t) (lead & (0x3fu >> following));

        for (size_t k = 1; k <= following; ++k)
        {
            const auto next = text[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (next & 0x3fu);
        }

        if (c < smallest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;

        decoded += c;
        i += following + 1;
    }

    return true;
}
} // namespace

namespace StrictXmlCheck
{
bool isWellFormed (const char* utf8, size_t numBytes)
{
    std::u32string decoded;
    return decodeStrictUtf8 (reinterpret_cast<const unsigned char*> (utf8), numBytes, decoded)
        && DocumentCheck (std::move (decoded)).isWellFormed();
}
} // namespace StrictXmlCheck
