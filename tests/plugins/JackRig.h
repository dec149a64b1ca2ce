#pragma once

// A private JACK dummy server and a libjack player/recorder pair that plays a
// stereo buffer into another client's inputs and records its outputs sample-exactly.

#include <jack/jack.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <string>
#include <sys/types.h>
#include <vector>

// Starts argv (stdin from stdinFd or /dev/null, stdout and stderr to logPath) as a
// child that receives SIGTERM if this process dies first.
pid_t spawnTiedToThisProcess (std::vector<char*>& argv, char** envp, int stdinFd, const std::string& logPath);

class JackServer
{
public:
    // Starts `jackd -d dummy` under a name of its own; isRunning() says whether it answered.
    JackServer (double sampleRate, int blockSize);
    ~JackServer();

    bool isRunning() const noexcept { return running; }
    const std::string& getName() const noexcept { return name; }
    std::string getLog() const;

    // "JACK_DEFAULT_SERVER=<name>", for the clients started as processes.
    std::string environmentEntry() const { return "JACK_DEFAULT_SERVER=" + name; }

private:
    std::string name, logPath;
    pid_t pid = -1;
    bool running = false;
};

// Two clients in one process: the player feeds the device under test, the recorder
// reads it. With player -> plug-in -> recorder the graph runs all three in one cycle,
// so recorded frame n is the plug-in's answer to played frame n.
class JackPlayRecord
{
public:
    explicit JackPlayRecord (const std::string& serverName);
    ~JackPlayRecord();

    bool isOpen() const noexcept { return player != nullptr && recorder != nullptr; }

    // Full port names of `client`'s audio ports of the given direction, in port order.
    std::vector<std::string> audioPortsOf (const std::string& client, bool inputs) const;

    bool connect (const std::vector<std::string>& pluginInputs, const std::vector<std::string>& pluginOutputs);

    // Plays `signal` once and returns what came back, aligned with it. False when
    // the server reported an xrun meanwhile (the run then says nothing).
    bool playAndRecord (const juce::AudioBuffer<float>& signal, juce::AudioBuffer<float>& recorded, int timeoutMs);

private:
    static int playerCallback (jack_nframes_t, void*);
    static int recorderCallback (jack_nframes_t, void*);
    static int xrunCallback (void*);

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* outs[2] {};
    jack_port_t* ins[2] {};

    const juce::AudioBuffer<float>* playing = nullptr;
    juce::AudioBuffer<float>* recording = nullptr;
    std::atomic<bool> armed { false };
    std::atomic<jack_nframes_t> startFrame { 0 };
    std::atomic<bool> started { false };
    std::atomic<int> recordedFrames { 0 };
    std::atomic<int> xruns { 0 };
};
