// The one reader of saved-state blocks, shared by the processor and the renderer:
// what it accepts, and why it refuses the rest.

#include <gtest/gtest.h>

#include "StateBlock.h"

#include <cstring>

namespace
{
// The framework writes four bytes of magic, four of text length, the text and a closing zero, so
// the text starts at offset 8 and the block is 9 bytes longer than it.
juce::MemoryBlock envelope (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

juce::MemoryBlock bytes (std::initializer_list<unsigned char> values)
{
    juce::MemoryBlock block;
    for (auto value : values)
        block.append (&value, 1);
    return block;
}

TEST (StateBlockRead, TellsWhyABlockIsNotAState)
{
    juce::XmlElement state ("eqvts");
    state.createNewChildElement ("PARAM")->setAttribute ("id", "lowGain");

    auto malformed = envelope (juce::XmlElement ("eqvts"));
    // Offset 9 is the text's second character, just after the first angle bracket. Header and
    // length stay valid, so only the parsing can fail.
    static_cast<char*> (malformed.getData())[9] = '!'; // "<!qvts/>"

    auto latin1 = envelope (state);
    // Leaves out the 8 header bytes and the final zero. The text is ASCII here, so the character
    // index is also a byte index.
    const auto at = juce::String::createStringFromData (static_cast<const char*> (latin1.getData()) + 8, (int) latin1.getSize() - 9).indexOf ("lowGain");
    // 0xe9 opens a three-byte sequence in UTF-8, but the plain letter "o" follows it, so the text
    // is invalid.
    static_cast<unsigned char*> (latin1.getData())[8 + at] = 0xe9;

    auto zeroLength = envelope (state);
    // Clears the length field alone, bytes 4 to 7; the text behind it stays whole.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    // The eight-byte case has the right magic and claims one byte of text, but ends before it.
    const struct
    {
        const char* name;
        juce::MemoryBlock block;
        StateBlock::Problem problem;
        // Filled only when the text parsed and its root is a different one; empty for every other
        // outcome.
        const char* rootTag;
    } cases[] = {
        { "state", envelope (state), StateBlock::Problem::none, "" },
        { "root in capitals", envelope (juce::XmlElement ("EQVTS")), StateBlock::Problem::none, "" },
        { "empty", {}, StateBlock::Problem::noEnvelope, "" },
        { "eight bytes", bytes ({ 0x56, 0x43, 0x32, 0x21, 1, 0, 0, 0 }), StateBlock::Problem::noEnvelope, "" },
        { "plain XML", juce::MemoryBlock ("<eqvts/>", 8), StateBlock::Problem::noEnvelope, "" },
        { "text length zero", zeroLength, StateBlock::Problem::noEnvelope, "" },
        { "malformed XML", malformed, StateBlock::Problem::malformedText, "" },
        { "not UTF-8", latin1, StateBlock::Problem::malformedText, "" },
        { "another root", envelope (juce::XmlElement ("otherplugin")), StateBlock::Problem::otherRoot, "otherplugin" },
    };

    for (const auto& c : cases)
    {
        const auto parsed = StateBlock::read (c.block.getData(), (int) c.block.getSize(), "eqvts");
        EXPECT_EQ (parsed.problem, c.problem) << c.name;
        // A document comes back exactly when there is no problem, so callers may test either.
        EXPECT_EQ (parsed.xml != nullptr, c.problem == StateBlock::Problem::none) << c.name;
        EXPECT_EQ (parsed.rootTag, juce::String (c.rootTag)) << c.name;
    }
}

TEST (StateBlockRead, ReturnsTheDocumentOfAState)
{
    juce::XmlElement state ("eqvts");
    auto* parameter = state.createNewChildElement ("PARAM");
    parameter->setAttribute ("id", "lowGain");
    parameter->setAttribute ("value", 4.5);

    const auto block = envelope (state);
    const auto parsed = StateBlock::read (block.getData(), (int) block.getSize(), "eqvts");
    ASSERT_NE (parsed.xml, nullptr);
    // With false, the order of the attributes must match too.
    EXPECT_TRUE (parsed.xml->isEquivalentTo (&state, false));
    EXPECT_EQ (StateBlock::read (nullptr, 0, "eqvts").problem, StateBlock::Problem::noEnvelope);
}
} // namespace
