#pragma once

#include <juce_core/juce_core.h>

#include "JackProbe.h"

// One stimulus and one state that every sound server's test plays through the
// application, and the check that its answer is the offline render to the bit.
// Every route that passes the samples untouched then gives the same output.
namespace BitIdentity
{
// The state the application is started with (a settings file's filterState).
juce::String stateAsBase64();

// Plays a click and then two tones (one per channel) through the client and expects
// its whole answer, click included (the bands' impulse response), to be the float
// samples a local processor with the same state gives at `sampleRate` in blocks of
// `blockSize`. The application has run on silence before, so its filters start from
// rest as the local one does. Returns the latency found.
size_t expectTheOfflineRenderToTheBit (JackProbe& probe, double sampleRate, int blockSize);
} // namespace BitIdentity
