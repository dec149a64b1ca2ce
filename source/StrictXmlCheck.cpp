#include "StrictXmlCheck.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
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
//
// Every step is linear in the document's length, whatever its shape: a state is
// loaded on the message thread, and comes from anywhere.
//
// It reads the UTF-8 bytes, already checked, one by one: every delimiter is ASCII,
// and no byte of a longer sequence is, so bytes compare as the characters would.
// A name's bytes are equal, and sort, as its characters do.
class DocumentCheck
{
public:
    explicit DocumentCheck (std::string_view text) : chars (text) {}

    bool isWellFormed()
    {
        skipWhitespace();

        if (startsWith ("<?xml"))
        {
            const auto end = find ("?>");
            if (end == std::string_view::npos)
                return false;
            position = end + 2;
        }

        if (! skipMisc() || ! readElement (1) || ! skipMisc())
            return false;

        return position == chars.size();
    }

    // The distinct names of the elements and attributes, in code point order.
    std::vector<juce::String> sortedNames()
    {
        std::sort (names.begin(), names.end());
        names.erase (std::unique (names.begin(), names.end()), names.end());

        std::vector<juce::String> result;
        result.reserve (names.size());
        for (auto name : names)
            result.push_back (toString (name));
        return result;
    }

    juce::String rootName() const { return toString (root); }

    bool collectsNames = false;

private:
    char32_t peek (size_t ahead = 0) const
    {
        return position + ahead < chars.size() ? (unsigned char) chars[position + ahead] : 0;
    }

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
            while (ascii[n] != 0 && i + n < chars.size() && chars[i + n] == ascii[n])
                ++n;
            if (ascii[n] == 0)
                return i;
        }
        return std::string_view::npos;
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
            if (end == std::string_view::npos)
                return false;
            position = end + 3;
        }
    }

    // Made in one go: a juce::String grown a character at a time is copied each time.
    static juce::String toString (std::string_view text) { return juce::String::fromUTF8 (text.data(), (int) text.size()); }

    // Everything up to a delimiter, which must be an XML name.
    bool readName (std::string_view& name)
    {
        const auto start = position;
        while (position < chars.size() && ! isXmlWhitespace (peek())
               && std::string_view ("<>/=\"'&;!?").find (chars[position]) == std::string_view::npos)
            ++position;

        name = chars.substr (start, position - start);
        return juce::XmlElement::isValidXmlName (toString (name));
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

    // True when no two of the names are the same, code point for code point.
    static bool areDistinct (const std::vector<std::string_view>& attributes)
    {
        // Pairs are compared outright for the usual handful; a set, sized once, past that.
        constexpr size_t fewAttributes = 16;

        if (attributes.size() <= fewAttributes)
        {
            for (auto i = attributes.begin(); i != attributes.end(); ++i)
                if (std::find (attributes.begin(), i, *i) != i)
                    return false;
            return true;
        }

        std::unordered_set<std::string_view> seen;
        seen.reserve (attributes.size());
        for (auto attribute : attributes)
            if (! seen.insert (attribute).second)
                return false;
        return true;
    }

    bool readElement (int depth)
    {
        if (depth > maximumDepth || peek() != '<')
            return false;

        ++position;
        std::string_view name;
        if (! readName (name))
            return false;

        if (collectsNames)
            names.push_back (name);

        if (depth == 1)
            root = name;

        // One list for every start tag: the tag ends before any child's starts.
        attributes.clear();

        for (;;)
        {
            const auto separated = skipWhitespace();

            if (startsWith ("/>"))
            {
                position += 2;
                return areDistinct (attributes);
            }

            if (peek() == '>')
            {
                ++position;
                return areDistinct (attributes) && readContent (name, depth);
            }

            std::string_view attribute;
            if (! separated || ! readName (attribute))
                return false;

            attributes.push_back (attribute);
            if (collectsNames)
                names.push_back (attribute);

            skipWhitespace();

            if (peek() != '=')
                return false;

            ++position;
            skipWhitespace();

            if (! readAttributeValue())
                return false;
        }
    }

    bool readContent (std::string_view name, int depth)
    {
        for (;;)
        {
            if (position >= chars.size())
                return false;

            if (startsWith ("</"))
            {
                position += 2;
                std::string_view closing;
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

    std::string_view chars;
    size_t position = 0;
    std::vector<std::string_view> attributes, names;
    std::string_view root;
};

// True when the text is UTF-8 as RFC 3629 defines it, of XML characters only. The
// framework's own check lets overlong forms through (0xc1 0xb2 for 'r'), which its
// strings then keep byte for byte and later write back cut short.
bool isStrictUtf8OfXmlCharacters (const unsigned char* text, size_t numBytes)
{
    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            if (! isXmlCharacter (lead))
                return false;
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

        if (c < smallest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff) || ! isXmlCharacter (c))
            return false;

        i += following + 1;
    }

    return true;
}

bool check (const char* utf8, size_t numBytes, StrictXmlCheck::Names* names)
{
    if (! isStrictUtf8OfXmlCharacters (reinterpret_cast<const unsigned char*> (utf8), numBytes))
        return false;

    DocumentCheck document ({ utf8, numBytes });
    document.collectsNames = names != nullptr;

    if (! document.isWellFormed())
        return false;

    if (names != nullptr)
        *names = { document.sortedNames(), document.rootName() };

    return true;
}
} // namespace

namespace StrictXmlCheck
{
bool isWellFormed (const char* utf8, size_t numBytes)
{
    return check (utf8, numBytes, nullptr);
}

bool isWellFormed (const char* utf8, size_t numBytes, Names& names)
{
    return check (utf8, numBytes, &names);
}
} // namespace StrictXmlCheck
