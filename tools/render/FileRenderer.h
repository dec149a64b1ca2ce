#pragma once

#include "SampleFormat.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class VelmoraEqAudioProcessor;

struct RenderRequest
{
    std::string input, output;                // as given: resolved by the kernel, shown as they are
    std::optional<SampleFormat> sampleFormat; // asked for on the command line; else the input's is kept
    bool dither = true;                       // TPDF dither for integer outputs below 24 bits
    bool overlapStages = true;                // read, filter and write on threads of their own
};

// Renders one file through `processor`, whose parameters are already set, at the
// input's own sample rate, and writes OUTPUT atomically. Every check that can fail
// runs before OUTPUT is touched; a failure throws a Failure and leaves OUTPUT as it
// was. With every band flat and an output that holds the input's samples exactly,
// the samples are copied unchanged. Returns the warnings (clipping, a file shorter
// than its header claims, samples that were not numbers).
// `progress` gets the fraction done and the length in seconds after each block,
// when the header gives a length.
std::vector<std::string> renderFile (VelmoraEqAudioProcessor& processor, const RenderRequest& request,
                                     const std::function<void (double fraction, double lengthInSeconds)>& progress);
