#pragma once

#include <juce_core/juce_core.h>

#include <optional>

#include "DeviceInventory.h"

// The JACK library as the framework loads it (at run time, so that the application
// starts on machines without JACK). Loading it here first lets the application
// silence what libjack prints while it looks for a server that is not running:
// a normal start without JACK is no error. Other messages still reach stderr.
class JackLibrary
{
public:
    JackLibrary();
    ~JackLibrary();

    JackLibrary (const JackLibrary&) = delete;
    JackLibrary& operator= (const JackLibrary&) = delete;

    bool isLoaded() const noexcept { return handle != nullptr; }

    // True when the library is PipeWire's (pw-jack), whose server is PipeWire itself.
    bool isPipeWires() const;

    // Whether the server the framework talks to may be running: jackd's socket is
    // there (or cannot be told: a server of another kind), or PipeWire runs. Far
    // cheaper than opening a client to find out.
    bool serverMayBeRunning() const;

    // The ports of the server that the framework would use, or nothing when none answers.
    std::optional<juce::Array<JackPort>> listPorts() const;

    // True for the lines libjack prints when no server runs.
    static bool isNoServerChatter (const juce::String& message);

private:
    void* handle = nullptr;
};
