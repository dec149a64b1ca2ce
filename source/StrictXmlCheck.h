#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

// A strict well-formedness check for the documents that a saved state can be, run
// before the framework's lenient parser sees them.
//
// Hand-written, not expat, because the two take different documents: expat knows
// only the older XML name characters (it refuses a name starting with U+2C00, which
// the framework takes), checks the prolog's content and place, and refuses "--" in
// a comment and "]]>" in text, all of which pass here; it takes a byte-order mark
// and character references of more than seven digits, which fail here.
namespace StrictXmlCheck
{
constexpr int maximumDepth = 32;

// True when `utf8` is UTF-8 as RFC 3629 defines it (no overlong forms, no encoded
// surrogates) holding XML characters only, and is one well-formed element tree:
// an optional prolog, then elements with attributes, text, the five predefined
// entities, character references and comments, nested at most `maximumDepth`
// deep. No DTD, no processing instruction but the prolog, no CDATA.
bool isWellFormed (const char* utf8, size_t numBytes);

// What the check can tell of a document's names without the framework's pool.
struct Names
{
    std::vector<juce::String> sorted; // every distinct element and attribute name, in code point order
    juce::String root;                // the root element's
};

// The same check; when it passes, `names` describes the document.
bool isWellFormed (const char* utf8, size_t numBytes, Names& names);
} // namespace StrictXmlCheck
