#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

// Checks on a saved-state block that the framework's own reader leaves out.
namespace StateBlock
{
// Why a block is not a saved state of a given processor.
enum class Problem
{
    none,
    noEnvelope,    // too short, wrong magic number or no text length
    malformedText, // the text is not UTF-8 or not one well-formed element tree
    otherRoot      // well-formed, but another root element
};

struct ParsedState
{
    std::unique_ptr<juce::XmlElement> xml; // set only when `problem` is none
    Problem problem = Problem::none;
    juce::String rootTag;                  // the root element found, for otherRoot

    // The document's names, in the framework's pool while this lives: keep it until
    // the state is adopted, so that building the value tree adds none.
    std::vector<juce::Identifier> names;
};

// Reads a block in the framework's binary envelope (magic, length, UTF-8 XML text,
// terminator) whose root element is `expectedRoot`, compared ignoring case. The one
// reader of saved states: the processor and the command-line renderer both use it.
// `beforeParse` runs once the block is known to be accepted, before any of its
// names reach the framework's pool.
ParsedState read (const void* data, int sizeInBytes, const juce::String& expectedRoot,
                  const std::function<void()>& beforeParse = nullptr);

// True when the XML text of a block in the framework's binary envelope
// (magic, length, text, terminator) is well-formed UTF-8 holding one well-formed
// XML element tree (no DTD, no processing instruction but the prolog, no CDATA,
// nesting at most 32 deep), or when the block is no such envelope with text at
// all (the framework's reader then rejects it anyway).
bool hasValidText (const void* data, int sizeInBytes);

// Drops the text content of a loaded document, at every depth. A value tree has
// no place for text: the framework would drop it too, but asserts on the way.
void removeTextElements (juce::XmlElement& element);

// Brings every PARAM "value" that names one of the state's parameters into that
// parameter's range before the state is adopted, as a number: a value past an end
// (infinities included) becomes that end and a NaN is removed, so the parameter
// takes its default.
void limitValuesToRanges (juce::ValueTree& loadedState, juce::AudioProcessorValueTreeState& state);

// Appends a PARAM holding the current value for every parameter that no child of
// the loaded state names, so that such a parameter keeps its value: the framework
// would otherwise add the element without a value and reset the parameter to its default.
void addMissingParameters (juce::ValueTree& loadedState, juce::AudioProcessorValueTreeState& state);
} // namespace StateBlock
