/*
 * Builds saved-state data for tests: manyNamesState writes the XML text and stateEnvelope wraps
 * such text in its binary form.
 */
#include "StateEnvelope.h"

#include <cstdio>

juce::MemoryBlock stateEnvelope (const std::string& text)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    // Stored little-endian on any machine, and counts the terminator: 8 characters give 9.
    const auto length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) text.size() + 1);
    block.append (&length, 4);
    block.append (text.c_str(), text.size() + 1);
    return block;
}

std::string manyNamesState (char prefix, int count, bool asAttributes)
{
    std::string text = asAttributes ? "<eqvts" : "<eqvts>";
    // Either form takes 12 bytes an entry, and 16 more cover the root's tags.
    text.reserve ((size_t) count * 12 + 16);
    char name[16];

    for (int i = 0; i < count; ++i)
    {
        // The remainder keeps the number at seven digits, so names repeat after ten million.
        std::snprintf (name, sizeof (name), "%c%07d", prefix, i % 10000000);
        text += asAttributes ? std::string (" ") + name + "=\"\"" : std::string ("<") + name + " />";
    }

    return text + (asAttributes ? "/>" : "</eqvts>");
}
