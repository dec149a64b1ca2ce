#pragma once

#include <juce_core/juce_core.h>

#include <optional>

#include "DeviceInventory.h"

// Asks a running PipeWire for its graph's rate and whether it has a real capture
// source, through pw-dump (part of PipeWire's own tools, there wherever it runs).
class PipeWireQuery
{
public:
    // Nothing when PipeWire does not run for this user (or pw-dump is missing).
    static std::optional<PipeWireGraph> query();

    // The graph as pw-dump's JSON describes it; nothing when the text is no dump.
    static std::optional<PipeWireGraph> parseDump (const juce::String& json);

    static bool isRunning();
};
