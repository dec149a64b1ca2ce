#pragma once

#include "SampleFormat.h"
#include "StateFile.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

// File names are kept as given, byte for byte: the kernel resolves them when they are used.
struct Options
{
    std::vector<std::string> inputs;         // one for the single-file form
    std::string output;                      // single-file form
    std::optional<std::string> outputFolder; // batch form (--output-dir)
    std::optional<std::string> format;       // batch form: extension of every output, lower case, without the dot
    int jobs = 0;                            // batch form: workers; 0 = one per core
    std::optional<std::string> stateFile;
    ParameterSettings settings;             // in command-line order
    std::optional<SampleFormat> sampleFormat;
    bool dither = true;
};

// Returns nothing when the run should stop at once with success (--help, --version,
// written to stdout; a failure to write them throws a Failure with exit 1). Throws a
// Failure (exit 2) with a one-line message when the command line is wrong.
std::optional<Options> parseCommandLine (int argc, char** argv);

juce::String usageText();
