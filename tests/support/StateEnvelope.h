#pragma once

#include <juce_core/juce_core.h>

#include <string>

// XML text in the framework's binary envelope of a saved state (magic, length,
// text, terminator), as a host hands it back.
juce::MemoryBlock stateEnvelope (const std::string& text);

// A saved state's text whose root `eqvts` holds `count` empty elements, or carries
// `count` attributes, each named `prefix` and seven digits (12 bytes a name): the
// most distinct names for its size.
std::string manyNamesState (char prefix, int count, bool asAttributes);
