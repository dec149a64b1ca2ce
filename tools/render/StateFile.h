#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class VelmoraEqAudioProcessor;

// Parameter changes in command-line order: ID and value in the parameter's own units.
using ParameterSettings = std::vector<std::pair<juce::String, float>>;

// Reads a state file saved by the application and checks that it is one: the
// processor ignores a block that is no state without a word, which on the command
// line would silently render flat. Throws a Failure (exit 4) that says why.
juce::MemoryBlock readStateFile (const std::string& name);

// Loads the state block (if any), then sets each parameter in order, through the
// same path as a host or a knob: the parameter, then the processor's listener.
void applySettings (VelmoraEqAudioProcessor& processor, const juce::MemoryBlock* state, const ParameterSettings& settings);
