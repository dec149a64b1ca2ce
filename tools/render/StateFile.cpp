/*
 * Carries a saved state from disk into the processor. readStateFile parses the bytes only to
 * reject bad ones and returns them unchanged; applySettings then hands that block to the processor
 * and puts the single parameter values on top.
 */
#include "StateFile.h"

#include "Failure.h"
#include "FilePaths.h"
#include "PluginProcessor.h"
#include "StateBlock.h"

#include <fstream>
#include <iterator>

juce::MemoryBlock readStateFile (const std::string& name)
{
    const auto path = FilePaths::fromArgument (name);

    if (FilePaths::isFolder (path))
        throw Failure { exitBadState, "state file " + name + " is a folder" };

    if (! FilePaths::isRegularFile (path))
        throw Failure { exitBadState, "state file " + name + " does not exist" };

    std::ifstream stream (path, std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());

    // The iterators read the stream's buffer directly and leave its flags alone, so a failed open
    // shows here. An empty file passes and is left to the parser.
    if (! stream.good() && ! stream.eof())
        throw Failure { exitBadState, "cannot read state file " + name };

    juce::MemoryBlock block (bytes.data(), bytes.size());

    const auto parsed = StateBlock::read (block.getData(), (int) block.getSize(), "eqvts");
    const auto notAState = "state file " + name + " is not a VelmoraEQ state (save one with Options > Save current state...)";

    switch (parsed.problem)
    {
        case StateBlock::Problem::noEnvelope:    throw Failure { exitBadState, notAState + ": no state header" };
        case StateBlock::Problem::malformedText: throw Failure { exitBadState, notAState + ": its XML text is malformed" };
        case StateBlock::Problem::otherRoot:     throw Failure { exitBadState, notAState + ": its root element is <" + parsed.rootTag.toStdString() + ">, not <eqvts>" };
        case StateBlock::Problem::none:          break;
    }

    return block;
}

void applySettings (VelmoraEqAudioProcessor& processor, const juce::MemoryBlock* state, const ParameterSettings& settings)
{
    // The state goes first, or it would overwrite the settings below. Without one the processor
    // keeps its current values.
    if (state != nullptr)
        processor.setStateInformation (state->getData(), (int) state->getSize());

    // When an ID comes twice, the later value wins.
    for (const auto& [id, value] : settings)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        // Each ID must name an existing parameter; jassert checks this in debug builds only.
        jassert (parameter != nullptr);
        // The setter takes 0 to 1: in a linear range of 0 to 10, 5 becomes 0.5.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
}
