#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <jack/jack.h>

#include "StereoSignal.h"

// The test's own JACK clients, written with libjack: a player with two output ports
// that feed the client under test (the application, or jalv running the plug-in)
// and a recorder with two input ports that take its outputs. With player -> client
// -> recorder the server runs all three in one cycle, in that order, so recorded
// frame n is the client's answer to played frame n. The dummy driver xruns now and
// then; a take during which an xrun was reported is played again.
class JackProbe
{
public:
    // Opens the clients on the named server (without starting a server). Throws on failure.
    explicit JackProbe (const std::string& serverName);
    ~JackProbe();

    JackProbe (const JackProbe&) = delete;
    JackProbe& operator= (const JackProbe&) = delete;

    int sampleRate() const;
    int bufferSize() const;

    // Full port names matching the regular expression, carrying all of `flags` and,
    // when given, of that type; in the server's order, which is the order of registration.
    std::vector<std::string> ports (const std::string& pattern, unsigned long flags = 0, const char* type = nullptr) const;
    std::vector<std::string> connections (const std::string& port) const;
    std::string portType (const std::string& port) const;

    // Waits until the client has at least `count` audio ports; false after the time-out.
    bool waitForClientPorts (const std::string& client, size_t count, std::chrono::milliseconds timeout) const;

    // Registers the probe's ports, activates it and connects the player's out_N to the
    // client's N-th audio input and the client's N-th audio output to the recorder's in_N;
    // then takes every other source off the client's inputs, so that they hear the probe
    // alone. Afterwards waits a little for the graph to settle. Throws unless the client
    // has two audio inputs and two audio outputs.
    void connectTo (const std::string& client);

    // The same with the ports named: the player's out_N feeds playTo[N], the recorder's
    // in_N takes recordFrom[N]. Other sources on playTo stay connected.
    void connectPorts (const std::vector<std::string>& playTo, const std::vector<std::string>& recordFrom);

    // One take: plays `signal` from the start of a cycle and records `recordFrames` frames
    // from the same cycle on. Nothing when an xrun was reported during it; throws when
    // the take does not end in time.
    std::optional<StereoSignal> tryTake (const StereoSignal& signal, size_t recordFrames);

    // tryTake, repeated when an xrun was reported during it (up to `maxTakes` takes);
    // throws when no take was free of xruns.
    StereoSignal playAndRecord (const StereoSignal& signal, size_t recordFrames, int maxTakes = 8);

    // playAndRecord with a click in front of the signal: the click finds the round-trip
    // latency, and the recording is returned aligned with `signal`, frame by frame.
    struct AlignedTake
    {
        StereoSignal output;  // output[i] belongs to signal[i]
        size_t latency = 0;   // frames from the probe's output to the client's output
        StereoSignal whole;   // the answer to clickThen (signal), frame by frame, click included
    };

    AlignedTake playAligned (const StereoSignal& signal);

    // What playAligned plays: a click, silence until the client's answer to it has
    // died away, then `signal`.
    static StereoSignal clickThen (const StereoSignal& signal);
    static constexpr size_t clickRegion = 16384;

    // Plays `signal` over and over from the next cycle on and returns at once; nothing is
    // recorded. Until stopLooping the probe feeds the client that signal, afterwards
    // silence again, as it does whenever it plays nothing.
    void startLooping (const StereoSignal& signal);
    // Returns once the player's process callback has stopped reading the signal.
    void stopLooping();

    int xrunsSoFar() const noexcept { return xruns.load(); }
    int takesRepeated() const noexcept { return repeatedTakes; }

private:
    static int playerCallback (jack_nframes_t frames, void* self);
    static int recorderCallback (jack_nframes_t frames, void* self);
    static int xrunCallback (void* self);
    void play (jack_nframes_t frames);
    void record (jack_nframes_t frames);
    void deactivate();
    void waitForPlayerCycles (unsigned count, const char* failure);

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* outputs[2] = {};
    jack_port_t* inputs[2] = {};
    bool active = false;

    // Set by the test thread while idle; read by the process callbacks.
    enum State { idle, armed, running, finished, looping };
    std::atomic<int> state { idle };
    const StereoSignal* playing = nullptr;
    StereoSignal* recording = nullptr;
    size_t takeFrames = 0; // the longer of the two
    std::atomic<jack_nframes_t> startFrame { 0 };
    StereoSignal loop;
    size_t loopPosition = 0;
    std::atomic<unsigned> playerCycles { 0 };

    std::atomic<int> xruns { 0 };
    int repeatedTakes = 0;
};
