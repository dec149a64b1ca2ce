#pragma once

#include "SampleFormat.h"
#include "StateFile.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

struct Options
{
    std::vector<juce::File> inputs;         // one for the single-file form
    juce::File output;                      // single-file form
    std::optional<juce::File> outputFolder; // batch form (--output-dir)
    std::optional<juce::String> format;     // batch form: extension of every output, without the dot
    int jobs = 0;                           // batch form: workers; 0 = one per core
    std::optional<juce::File> stateFile;
    ParameterSettings settings;             // in command-line order
    std::optional<SampleFormat> sampleFormat;
    bool dither = true;
};

// Returns nothing when the run should stop at once with success (--help, --version,
// written to stdout). Throws a Failure (exit 2) with a one-line message otherwise.
std::optional<Options> parseCommandLine (int argc, char** argv);

juce::String usageText();
