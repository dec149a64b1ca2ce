#pragma once

#include <memory>
#include <string>

#include "Subprocess.h"

// A private PipeWire session as a desktop runs it: a session bus, pipewire,
// wireplumber, and pipewire-pulse, whose null sink ("Dummy Output") drives the graph
// without a sound card. Everything lives in a runtime folder of its own, so the
// tests never touch another user's or another test's session. The machine's ALSA
// default is left alone: a client that wants ALSA through PipeWire gets it from a
// private ~/.asoundrc (writeAlsaDefault). The constructor returns once the sink
// exists and throws when the session cannot be started; the destructor stops it.
class PipeWireSession
{
public:
    static constexpr const char* sinkClient = "Dummy Output"; // the sink's JACK client name
    static constexpr const char* jackServerName = "default";  // what PipeWire's JACK answers to
    // The virtual microphone's feed as JACK names it: what a client plays into its
    // input_FL/FR comes out of the microphone, an Audio/Source node.
    static constexpr const char* microphoneFeedClient = "Test Microphone Feed";

    explicit PipeWireSession (const std::string& workDirectory);
    ~PipeWireSession();

    PipeWireSession (const PipeWireSession&) = delete;
    PipeWireSession& operator= (const PipeWireSession&) = delete;

    // Adds a microphone (pw-loopback from a stream of its own to an Audio/Source node,
    // which becomes the default source) and returns once its feed's ports exist. The
    // feed is linked to nothing by the session manager (a sink there would become the
    // default sink, and the application would play into its own microphone): only
    // what a client plays into it reaches the microphone.
    void startMicrophone();

    // Stops the sound server (pipewire, wireplumber, pipewire-pulse), as when it
    // crashes or the user stops it; the bus stays.
    void stopServer();
    // Starts it again and waits for the sink.
    void startServer();

    // For clients of this session: its runtime folder and bus. Add jackLibraryEnvironment
    // for a JACK client that should use PipeWire's JACK.
    EnvironmentChanges clientEnvironment() const;
    static EnvironmentChanges jackLibraryEnvironment();
    static std::string jackLibraryDirectory();

    // Makes ALSA's "default" PipeWire for programs with this HOME.
    static void writeAlsaDefault (const std::string& home);

    // Runs one of PipeWire's tools (pw-link, pw-dump...) in this session; its stdout.
    // Throws when it fails.
    std::string runTool (const std::vector<std::string>& command) const;

    // Throws naming the Debian package when a program is missing.
    static void requirePrograms();

private:
    void startBus();
    void waitForSink();

    std::string work, runtime;
    std::string busAddress;
    std::unique_ptr<Subprocess> bus, pipewire, wireplumber, pulse, microphone;
};
