/*
 * Runs a JACK client that feeds a stereo signal into another client's inputs and records what its
 * outputs give back. `connectTo` has to come before any playing. The calling thread and the
 * process callback hand work over through `state`: a take goes from idle to armed, running,
 * finished and back to idle, a loop from idle to looping and back. The side that prepares data
 * stores the state with release order and the other loads it with acquire order, which makes the
 * plain buffers and `position` visible across the threads.
 */
#include "JackProbe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "SignalAnalysis.h"

namespace
{
constexpr const char* probeName = "VelmoraEQProbe";

// Copies the names before freeing the array, which JACK leaves to the caller. JACK gives null for
// no match, and that becomes an empty vector.
std::vector<std::string> toVector (const char** names)
{
    std::vector<std::string> result;

    if (names != nullptr)
    {
        for (auto** n = names; *n != nullptr; ++n)
            result.emplace_back (*n);

        jack_free (names);
    }

    return result;
}
} // namespace

JackProbe::JackProbe (const std::string& serverName)
{
    jack_status_t status {};
    // A missing server or a name already in use makes the open fail, where JACK would otherwise
    // start a server or rename the client.
    const auto options = static_cast<jack_options_t> (JackNoStartServer | JackServerName | JackUseExactName);
    client = jack_client_open (probeName, options, &status, serverName.c_str());

    if (client == nullptr)
        throw std::runtime_error ("cannot open a JACK client on server " + serverName
                                  + " (status " + std::to_string ((int) status) + ")");

    jack_set_process_callback (client, processCallback, this);
    jack_set_xrun_callback (client, xrunCallback, this);
}

JackProbe::~JackProbe()
{
    // Not active when `connectTo` never got that far or a timed-out take has already deactivated
    // the client.
    if (active)
        jack_deactivate (client);

    jack_client_close (client);
}

int JackProbe::sampleRate() const  { return (int) jack_get_sample_rate (client); }
int JackProbe::bufferSize() const  { return (int) jack_get_buffer_size (client); }

std::vector<std::string> JackProbe::ports (const std::string& pattern, unsigned long flags) const
{
    return toVector (jack_get_ports (client, pattern.c_str(), nullptr, flags));
}

std::vector<std::string> JackProbe::connections (const std::string& port) const
{
    // An unknown port gives the same empty result as one without connections.
    auto* handle = jack_port_by_name (client, port.c_str());
    return handle != nullptr ? toVector (jack_port_get_all_connections (client, handle)) : std::vector<std::string>();
}

std::string JackProbe::portType (const std::string& port) const
{
    auto* handle = jack_port_by_name (client, port.c_str());
    return handle != nullptr ? std::string (jack_port_type (handle)) : std::string();
}

// `count` is a minimum. The anchor and the colon keep similar names apart: waiting for "VelmoraEQ"
// does not count the ports of "VelmoraEQProbe".
bool JackProbe::waitForClientPorts (const std::string& name, size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (ports ("^" + name + ":").size() < count)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}

void JackProbe::connectTo (const std::string& target)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto suffix = std::to_string (channel + 1);
        outputs[channel] = jack_port_register (client, ("out_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        inputs[channel] = jack_port_register (client, ("in_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

        if (outputs[channel] == nullptr || inputs[channel] == nullptr)
            throw std::runtime_error ("cannot register the probe's ports");
    }

    // JACK connects ports of active clients, so this precedes the connections. It follows the
    // registration because `process` uses all four ports from its first cycle.
    if (jack_activate (client) != 0)
        throw std::runtime_error ("cannot activate the probe");

    active = true;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto suffix = std::to_string (channel + 1);
        const auto targetInput = target + ":in_" + suffix;
        const auto targetOutput = target + ":out_" + suffix;

        if (jack_connect (client, jack_port_name (outputs[channel]), targetInput.c_str()) != 0)
            throw std::runtime_error ("cannot connect the probe to " + targetInput);

        if (jack_connect (client, targetOutput.c_str(), jack_port_name (inputs[channel])) != 0)
            throw std::runtime_error ("cannot connect " + targetOutput + " to the probe");

        // Only after the probe is connected: an input that is briefly unconnected
        // would make the application restart its device.
        for (const auto& source : connections (targetInput))
            if (source != jack_port_name (outputs[channel]))
                jack_disconnect (client, source.c_str(), targetInput.c_str());
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (300));
}

StereoSignal JackProbe::playAndRecord (const StereoSignal& signal, size_t recordFrames, int maxTakes)
{
    if (! active)
        throw std::logic_error ("playAndRecord before connectTo");

    const double seconds = (double) std::max (signal.size(), recordFrames) / sampleRate();
    // Four times the playing time plus 5 s: 56192 frames at 48000 Hz last about 1.17 s and get
    // 9682 ms.
    const auto timeout = std::chrono::milliseconds ((int) (seconds * 4000.0) + 5000);

    for (int take = 0; take < maxTakes; ++take)
    {
        StereoSignal recorded (recordFrames);
        playing = &signal;
        recording = &recorded;
        position = 0;

        const int xrunsBefore = xruns.load();
        // Publishes the three fields set above. From here until the take ends they belong to the
        // callback.
        state.store (armed, std::memory_order_release);

        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (state.load (std::memory_order_acquire) != finished)
        {
            if (std::chrono::steady_clock::now() >= deadline)
            {
                // The callback may still be running: stop it before the buffers go.
                state.store (idle, std::memory_order_release);
                jack_deactivate (client);
                // Later calls to play or loop now throw at once, since nothing would drive them.
                active = false;
                throw std::runtime_error ("a take did not finish in time: is the JACK server still running?");
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        state.store (idle, std::memory_order_release);

        // An xrun is reported a little after it happened: give the report time to arrive.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        if (xruns.load() == xrunsBefore)
            return recorded;

        ++repeatedTakes;
        std::printf ("JackProbe: an xrun was reported during take %d; playing it again\n", take + 1);
    }

    throw std::runtime_error ("every take of " + std::to_string (maxTakes) + " had an xrun: is the machine busy?");
}

JackProbe::AlignedTake JackProbe::playAligned (const StereoSignal& signal)
{
    // The click comes first; the signal starts long after the round trip (at most a few
    // periods) and after the click's response has died away.
    constexpr size_t clickRegion = 16384;
    constexpr size_t searchFrames = 8192;
    constexpr float clickLevel = 0.5f;

    StereoSignal stimulus (clickRegion + signal.size());
    stimulus.left[0] = stimulus.right[0] = clickLevel;
    std::copy (signal.left.begin(), signal.left.end(), stimulus.left.begin() + clickRegion);
    std::copy (signal.right.begin(), signal.right.end(), stimulus.right.begin() + clickRegion);

    // The extra frames leave room for the delay: with a latency of up to 8192 frames the slice
    // below still ends inside the recording.
    const auto recorded = playAndRecord (stimulus, stimulus.size() + searchFrames);
    const auto latency = SignalAnalysis::firstFrameAbove (recorded, clickLevel / 2, searchFrames);

    if (! latency.has_value())
        throw std::runtime_error ("the click did not come back from the application");

    // The click left at frame 0, so the frame where it returns is the latency. With 512, the
    // signal's answer starts at 512 + 16384 = 16896.
    return { recorded.slice (*latency + clickRegion, signal.size()), *latency };
}

void JackProbe::startLooping (const StereoSignal& signal)
{
    if (! active)
        throw std::logic_error ("startLooping before connectTo");

    // While idle the callback does not touch `loop`, so it can be replaced. An empty signal would
    // make `process` take a remainder by zero.
    if (state.load() != idle || signal.size() == 0)
        throw std::logic_error ("startLooping while busy, or with no signal");

    loop = signal;
    position = 0;
    state.store (looping, std::memory_order_release);
}

void JackProbe::stopLooping()
{
    if (state.load() != looping)
        return;

    state.store (idle, std::memory_order_release);

    // A callback that saw the loop state may still be running: two more cycles and it is over.
    const auto seen = cycles.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    // `process` raises `cycles` after its loop branch, so a callback that was still reading `loop`
    // has finished with it once it counts. If 100 was seen, this waits for 102.
    while (cycles.load() - seen < 2)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error ("the probe's process callback stopped: is the JACK server still running?");

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

int JackProbe::processCallback (jack_nframes_t frames, void* self)
{
    static_cast<JackProbe*> (self)->process (frames);
    return 0;
}

int JackProbe::xrunCallback (void* self)
{
    static_cast<JackProbe*> (self)->xruns.fetch_add (1);
    return 0;
}

// Runs on JACK's real-time thread, so it does not allocate, lock or wait.
void JackProbe::process (jack_nframes_t frames)
{
    float* out[2];
    const float* in[2];

    for (int channel = 0; channel < 2; ++channel)
    {
        out[channel] = static_cast<float*> (jack_port_get_buffer (outputs[channel], frames));
        in[channel] = static_cast<const float*> (jack_port_get_buffer (inputs[channel], frames));
        // JACK does not clear output buffers. This gives silence when idle or finished and after
        // the signal's last frame.
        std::memset (out[channel], 0, sizeof (float) * frames);
    }

    int current = state.load (std::memory_order_acquire);

    if (current == looping)
    {
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            // Wraps within a block as well: with 1000 frames, position 900 and a block of 256, it
            // plays 900 to 999, then 0 to 155, and the next block starts at 156.
            const size_t frame = (position + i) % loop.size();
            out[0][i] = loop.left[frame];
            out[1][i] = loop.right[frame];
        }

        position = (position + frames) % loop.size();
    }

    cycles.fetch_add (1, std::memory_order_release);

    // The take starts in this same cycle, so playing and recording share frame 0 and an index into
    // the recording counts from the first frame played.
    if (current == armed)
    {
        position = 0;
        current = running;
        state.store (running, std::memory_order_relaxed);
    }

    if (current != running)
        return;

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const size_t frame = position + i;

        // The two lengths may differ: past the signal's end the output stays silent while
        // recording goes on, and input beyond the recording is dropped.
        if (frame < playing->size())
        {
            out[0][i] = playing->left[frame];
            out[1][i] = playing->right[frame];
        }

        if (frame < recording->size())
        {
            recording->left[frame] = in[0][i];
            recording->right[frame] = in[1][i];
        }
    }

    position += frames;

    // Ends on a block boundary once both lengths are covered: 56192 frames in blocks of 256 take
    // 220 cycles, up to position 56320. The release store hands the recorded samples to the thread
    // waiting in `playAndRecord`.
    if (position >= recording->size() && position >= playing->size())
        state.store (finished, std::memory_order_release);
}
