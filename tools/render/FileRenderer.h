#pragma once

#include "SampleFormat.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

class VelmoraEqAudioProcessor;

struct RenderRequest
{
    juce::File input, output;
    std::optional<SampleFormat> sampleFormat; // asked for on the command line; else the input's is kept
    bool dither = true;                       // TPDF dither for integer outputs below 24 bits
};

// Renders one file through `processor`, whose parameters are already set, at the
// input's own sample rate, and writes OUTPUT atomically. Every check that can fail
// runs before OUTPUT is touched; a failure throws a Failure and leaves OUTPUT as it
// was. Returns the warnings (clipping, a file shorter than its header claims).
// `progress` gets the fraction done and the length in seconds after each block,
// when the header gives a length.
juce::StringArray renderFile (VelmoraEqAudioProcessor& processor, const RenderRequest& request,
                              const std::function<void (double fraction, double lengthInSeconds)>& progress);
