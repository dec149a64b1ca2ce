#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <jack/jack.h>

#include "StereoSignal.h"

// A JACK client of the test's own, written with libjack: two output ports that feed
// the application's inputs and two input ports that take its outputs. It plays a
// stereo signal sample-exactly and records what comes back in the same JACK cycles.
// The dummy driver xruns now and then; a take during which an xrun was reported is
// played again.
class JackProbe
{
public:
    // Opens the client on the named server (without starting a server). Throws on failure.
    explicit JackProbe (const std::string& serverName);
    ~JackProbe();

    JackProbe (const JackProbe&) = delete;
    JackProbe& operator= (const JackProbe&) = delete;

    int sampleRate() const;
    int bufferSize() const;

    // Full port names matching the regular expression and carrying all of `flags`.
    std::vector<std::string> ports (const std::string& pattern, unsigned long flags = 0) const;
    std::vector<std::string> connections (const std::string& port) const;
    std::string portType (const std::string& port) const;

    // Waits until the client has at least `count` ports of its own; false after the time-out.
    bool waitForClientPorts (const std::string& client, size_t count, std::chrono::milliseconds timeout) const;

    // Registers the probe's ports, activates it and connects probe:out_N -> client:in_N
    // and client:out_N -> probe:in_N; then takes every other source off the client's inputs,
    // so that they hear the probe alone. Afterwards waits a little for the graph to settle.
    void connectTo (const std::string& client);

    // Plays `signal` from the start of a cycle and records `recordFrames` frames from the
    // same cycle on. Repeats the take when an xrun was reported during it (up to
    // `maxTakes` takes); throws when no take was free of xruns.
    StereoSignal playAndRecord (const StereoSignal& signal, size_t recordFrames, int maxTakes = 8);

    // playAndRecord with a click in front of the signal: the click finds the round-trip
    // latency, and the recording is returned aligned with `signal`, frame by frame.
    struct AlignedTake
    {
        StereoSignal output;  // output[i] belongs to signal[i]
        size_t latency = 0;   // frames from the probe's output to the application's output
    };

    AlignedTake playAligned (const StereoSignal& signal);

    // Plays `signal` over and over from the next cycle on and returns at once; nothing is
    // recorded. Until stopLooping the probe feeds the application that signal, afterwards
    // silence again, as it does whenever it plays nothing.
    void startLooping (const StereoSignal& signal);
    // Returns once the process callback has stopped reading the signal.
    void stopLooping();

    int xrunsSoFar() const noexcept { return xruns.load(); }
    int takesRepeated() const noexcept { return repeatedTakes; }

private:
    static int processCallback (jack_nframes_t frames, void* self);
    static int xrunCallback (void* self);
    void process (jack_nframes_t frames);

    jack_client_t* client = nullptr;
    jack_port_t* outputs[2] = {};
    jack_port_t* inputs[2] = {};
    bool active = false;

    // Set by the test thread while idle; read by the process callback.
    enum State { idle, armed, running, finished, looping };
    std::atomic<int> state { idle };
    const StereoSignal* playing = nullptr;
    StereoSignal* recording = nullptr;
    size_t position = 0;
    StereoSignal loop;
    std::atomic<unsigned> cycles { 0 };

    std::atomic<int> xruns { 0 };
    int repeatedTakes = 0;
};
