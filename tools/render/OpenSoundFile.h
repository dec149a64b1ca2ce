#pragma once

#include <juce_core/juce_core.h>
#include <sndfile.h>

// sf_open, with the library's reason when it fails. libsndfile keeps the reason of a
// failed open in one global, which a batch's workers would overwrite for each other:
// opens are serialised so that each gets its own reason.
SNDFILE* openSoundFile (const juce::File& file, int mode, SF_INFO& info, juce::String& failureReason);
