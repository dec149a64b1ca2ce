/*
 * Plays a stereo signal into a JACK client and records the answer, matching both by the server's
 * frame time. The test thread sets up a take while state is idle and then arms it; the player's
 * callback notes the start frame and moves on to running, the recorder's callback ends with
 * finished, and the test thread returns to idle. The release and acquire operations on state hand
 * the plain members over between the threads, so the test thread may change those only while idle.
 * The ports must be connected before a take or a loop.
 */
#include "JackProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace
{
constexpr const char* playerName = "VelmoraEQProbe";
constexpr const char* recorderName = "VelmoraEQProbeRecorder";

// Takes over a list allocated by libjack: the names are copied up to the closing null pointer and
// the list is freed. libjack returns null when nothing matches, which becomes an empty vector.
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

jack_client_t* openClient (const char* name, const std::string& serverName)
{
    jack_status_t status {};
    // JackUseExactName makes the opening fail when the name is taken, where JACK would otherwise
    // pick another, so one server holds one probe at a time. JackServerName makes libjack read the
    // server name passed as the extra argument.
    const auto options = static_cast<jack_options_t> (JackNoStartServer | JackServerName | JackUseExactName);
    auto* client = jack_client_open (name, options, &status, serverName.c_str());

    if (client == nullptr)
        throw std::runtime_error ("cannot open the JACK client " + std::string (name) + " on server " + serverName
                                  + " (status " + std::to_string ((int) status) + ")");

    return client;
}

// The first frame among the first `searchFrames` whose magnitude (largest of the
// two channels) reaches `threshold`, or nothing.
std::optional<size_t> firstFrameAbove (const StereoSignal& signal, float threshold, size_t searchFrames)
{
    for (size_t i = 0; i < std::min (searchFrames, signal.size()); ++i)
        if (std::abs (signal.left[i]) >= threshold || std::abs (signal.right[i]) >= threshold)
            return i;

    return std::nullopt;
}
} // namespace

JackProbe::JackProbe (const std::string& serverName)
{
    player = openClient (playerName, serverName);

    // The destructor does not run for a constructor that throws, so the player has to be closed
    // here when the recorder cannot be opened.
    try
    {
        recorder = openClient (recorderName, serverName);
    }
    catch (...)
    {
        jack_client_close (player);
        throw;
    }

    // Callbacks have to be set before the clients are activated, which happens in connectPorts.
    // Xruns are counted through the player alone, so that one report to both clients does not
    // count twice.
    jack_set_process_callback (player, playerCallback, this);
    jack_set_process_callback (recorder, recorderCallback, this);
    jack_set_xrun_callback (player, xrunCallback, this);
}

JackProbe::~JackProbe()
{
    // Each client closes (which stops it) before the other is touched: PipeWire's JACK
    // library (0.3.65) has crashed closing a client while it still handled what the
    // server sent about this process's other client going inactive.
    jack_client_close (recorder);
    jack_client_close (player);
}

// Stops the process callbacks but leaves the clients open. With active cleared, tryTake and
// startLooping throw from then on.
void JackProbe::deactivate()
{
    if (! active)
        return;

    jack_deactivate (recorder);
    jack_deactivate (player);
    active = false;
}

int JackProbe::sampleRate() const  { return (int) jack_get_sample_rate (player); }
int JackProbe::bufferSize() const  { return (int) jack_get_buffer_size (player); }

std::vector<std::string> JackProbe::ports (const std::string& pattern, unsigned long flags, const char* type) const
{
    return toVector (jack_get_ports (player, pattern.c_str(), type, flags));
}

std::vector<std::string> JackProbe::connections (const std::string& port) const
{
    auto* handle = jack_port_by_name (player, port.c_str());
    // The port usually belongs to another client, and jack_port_get_connections would answer only
    // for the caller's own. An unknown port gives an empty list, just like an unconnected one.
    return handle != nullptr ? toVector (jack_port_get_all_connections (player, handle)) : std::vector<std::string>();
}

std::string JackProbe::portType (const std::string& port) const
{
    auto* handle = jack_port_by_name (player, port.c_str());
    return handle != nullptr ? std::string (jack_port_type (handle)) : std::string();
}

bool JackProbe::waitForClientPorts (const std::string& name, size_t count, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    // The anchor and the colon keep a client "app" from matching the ports of "app2". With flags
    // of 0, inputs and outputs are counted together.
    while (ports ("^" + name + ":", 0, JACK_DEFAULT_AUDIO_TYPE).size() < count)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}

void JackProbe::connectTo (const std::string& target)
{
    const auto targetInputs = ports ("^" + target + ":", JackPortIsInput, JACK_DEFAULT_AUDIO_TYPE);
    const auto targetOutputs = ports ("^" + target + ":", JackPortIsOutput, JACK_DEFAULT_AUDIO_TYPE);

    if (targetInputs.size() != 2 || targetOutputs.size() != 2)
        throw std::runtime_error (target + " has " + std::to_string (targetInputs.size()) + " audio inputs and "
                                  + std::to_string (targetOutputs.size()) + " audio outputs, not two of each");

    // Fills in outputs, whose port names the loop below needs to tell the probe's own connection
    // from the others.
    connectPorts (targetInputs, targetOutputs);

    for (size_t channel = 0; channel < 2; ++channel)
    {
        // Only after the probe is connected: an input that is briefly unconnected
        // would make the application restart its device.
        for (const auto& source : connections (targetInputs[channel]))
            if (source != jack_port_name (outputs[channel]))
                jack_disconnect (player, source.c_str(), targetInputs[channel].c_str());
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (300));
}

void JackProbe::connectPorts (const std::vector<std::string>& targetInputs, const std::vector<std::string>& targetOutputs)
{
    if (targetInputs.size() != 2 || targetOutputs.size() != 2)
        throw std::logic_error ("the probe plays and records two channels");

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto suffix = std::to_string (channel + 1);
        outputs[channel] = jack_port_register (player, ("out_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        inputs[channel] = jack_port_register (recorder, ("in_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

        if (outputs[channel] == nullptr || inputs[channel] == nullptr)
            throw std::runtime_error ("cannot register the probe's ports");
    }

    // JACK connects only ports of active clients, so this comes before jack_connect, and after the
    // registration because play uses the ports from its first cycle. While state is idle the
    // player sends silence and the recorder does nothing.
    if (jack_activate (player) != 0 || jack_activate (recorder) != 0)
        throw std::runtime_error ("cannot activate the probe");

    active = true;

    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto& targetInput = targetInputs[channel];
        const auto& targetOutput = targetOutputs[channel];

        if (jack_connect (player, jack_port_name (outputs[channel]), targetInput.c_str()) != 0)
            throw std::runtime_error ("cannot connect the probe to " + targetInput);

        if (jack_connect (recorder, targetOutput.c_str(), jack_port_name (inputs[channel])) != 0)
            throw std::runtime_error ("cannot connect " + targetOutput + " to the probe");
    }
}

std::optional<StereoSignal> JackProbe::tryTake (const StereoSignal& signal, size_t recordFrames)
{
    if (! active)
        throw std::logic_error ("a take before connectTo");

    // Looping counts as busy too, so stopLooping has to come before a take.
    if (state.load() != idle)
        throw std::logic_error ("a take while the probe is busy");

    const double seconds = (double) std::max (signal.size(), recordFrames) / sampleRate();
    // Four times the playing time plus 5 s: 48000 frames at 48000 Hz last 1 s and get 9 s.
    const auto timeout = std::chrono::milliseconds ((int) (seconds * 4000.0) + 5000);

    StereoSignal recorded (recordFrames);
    // The callbacks work on the caller's signal and the local recording without copies, so this
    // method must not leave while they can still use either.
    playing = &signal;
    recording = &recorded;
    takeFrames = std::max (signal.size(), recordFrames);

    const int xrunsBefore = xruns.load();
    // Publishes the pointers and the length set above: play reads state with acquire and so sees
    // them once it sees armed. The xrun count is read before this, so an xrun in the very first
    // cycle is noticed.
    state.store (armed, std::memory_order_release);

    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (state.load (std::memory_order_acquire) != finished)
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            // The callbacks may still be running: stop them before the buffers go.
            state.store (idle, std::memory_order_release);
            deactivate();
            throw std::runtime_error ("a take did not finish in time: is the JACK server still running?");
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    state.store (idle, std::memory_order_release);

    // An xrun is reported a little after it happened: give the report time to arrive.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    if (xruns.load() != xrunsBefore)
        return std::nullopt;

    return recorded;
}

StereoSignal JackProbe::playAndRecord (const StereoSignal& signal, size_t recordFrames, int maxTakes)
{
    for (int take = 0; take < maxTakes; ++take)
    {
        // Only an xrun leads to another take. The exceptions of tryTake pass through, as a stalled
        // server would stall the next take as well.
        if (auto recorded = tryTake (signal, recordFrames))
            return std::move (*recorded);

        ++repeatedTakes;
        std::printf ("JackProbe: an xrun was reported during take %d; playing it again\n", take + 1);
    }

    throw std::runtime_error ("every take of " + std::to_string (maxTakes) + " had an xrun: is the machine busy?");
}

namespace
{
constexpr float clickLevel = 0.5f;
} // namespace

StereoSignal JackProbe::clickThen (const StereoSignal& signal)
{
    // The signal starts long after the round trip (at most a few periods) and after
    // the click's response has died away.
    StereoSignal stimulus (clickRegion + signal.size());
    stimulus.left[0] = stimulus.right[0] = clickLevel;
    std::copy (signal.left.begin(), signal.left.end(), stimulus.left.begin() + clickRegion);
    std::copy (signal.right.begin(), signal.right.end(), stimulus.right.begin() + clickRegion);
    return stimulus;
}

JackProbe::AlignedTake JackProbe::playAligned (const StereoSignal& signal)
{
    // The longest latency that can be found. The recording is longer than the stimulus by the same
    // amount, so the slices below fit into it even at a latency of 8191.
    constexpr size_t searchFrames = 8192;

    const auto stimulus = clickThen (signal);
    const auto recorded = playAndRecord (stimulus, stimulus.size() + searchFrames);
    // The threshold is 0.25, so a client may halve the click and it is still found. The search
    // ends well before frame 16384, where the signal starts, so the signal cannot be taken for the
    // click.
    const auto latency = firstFrameAbove (recorded, clickLevel / 2, searchFrames);

    if (! latency.has_value())
        throw std::runtime_error ("the click did not come back from the client");

    // With the click found at frame 256 and a signal of 1000 frames, output holds the recorded
    // frames 16640 to 17639.
    return { recorded.slice (*latency + clickRegion, signal.size()), *latency, recorded.slice (*latency, stimulus.size()) };
}

void JackProbe::startLooping (const StereoSignal& signal)
{
    if (! active)
        throw std::logic_error ("startLooping before connectTo");

    // An empty loop would make play divide by zero when it wraps its position.
    if (state.load() != idle || signal.size() == 0)
        throw std::logic_error ("startLooping while busy, or with no signal");

    // Copied, unlike the signal of a take, because the callback goes on reading it after this
    // method has returned.
    loop = signal;
    loopPosition = 0;
    state.store (looping, std::memory_order_release);
}

void JackProbe::stopLooping()
{
    if (state.load() != looping)
        return;

    state.store (idle, std::memory_order_release);
    // Only after this wait may a later startLooping overwrite loop.
    waitForPlayerCycles (2, "the probe's process callback stopped: is the JACK server still running?");
}

void JackProbe::waitForPlayerCycles (unsigned count, const char* failure)
{
    // A callback that began before the state changed may still be running: `count`
    // (two) more cycles and it is over.
    const auto seen = playerCycles.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    // Unsigned subtraction keeps the difference right when the counter wraps round to zero.
    while (playerCycles.load() - seen < count)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            throw std::runtime_error (failure);

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
}

int JackProbe::playerCallback (jack_nframes_t frames, void* self)
{
    static_cast<JackProbe*> (self)->play (frames);
    return 0;
}

int JackProbe::recorderCallback (jack_nframes_t frames, void* self)
{
    static_cast<JackProbe*> (self)->record (frames);
    return 0;
}

int JackProbe::xrunCallback (void* self)
{
    static_cast<JackProbe*> (self)->xruns.fetch_add (1);
    return 0;
}

void JackProbe::play (jack_nframes_t frames)
{
    float* out[2];

    for (int channel = 0; channel < 2; ++channel)
    {
        out[channel] = static_cast<float*> (jack_port_get_buffer (outputs[channel], frames));
        // JACK does not clear output buffers. The branches below overwrite this silence only as
        // far as they have signal.
        std::memset (out[channel], 0, sizeof (float) * frames);
    }

    int current = state.load (std::memory_order_acquire);

    if (current == looping)
    {
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            // With a loop of 1000 frames, position 900 and a period of 256, this plays frames 900
            // to 999 and then 0 to 155; the next cycle starts at 156.
            const size_t frame = (loopPosition + i) % loop.size();
            out[0][i] = loop.left[frame];
            out[1][i] = loop.right[frame];
        }

        loopPosition = (loopPosition + frames) % loop.size();
    }

    if (current == armed)
    {
        // The recorder runs later in this same cycle and sees the same frame time.
        startFrame.store (jack_last_frame_time (player), std::memory_order_relaxed);
        // Lets the branch below run in this same cycle, so the signal's first frame is the cycle's
        // first frame.
        current = running;
        // Stored after startFrame: a recorder that sees running through its acquire load also sees
        // the new start frame, although that is stored relaxed.
        state.store (running, std::memory_order_release);
    }

    if (current == running)
    {
        // With periods of 256 this is 0, 256, 512 and so on. Taken from the frame time and not
        // from a count of callbacks, it leaves a gap for a skipped cycle instead of shifting the
        // rest. The subtraction is made in 32 bits before widening, so it survives a wrap of the
        // frame time.
        const size_t position = jack_last_frame_time (player) - startFrame.load (std::memory_order_relaxed);

        for (jack_nframes_t i = 0; i < frames && position + i < playing->size(); ++i)
        {
            out[0][i] = playing->left[position + i];
            out[1][i] = playing->right[position + i];
        }
    }

    // Counted last, so that a higher count proves a whole callback is over.
    playerCycles.fetch_add (1, std::memory_order_release);
}

void JackProbe::record (jack_nframes_t frames)
{
    // Armed is passed over as well: only the player starts a take, and until then startFrame may
    // belong to the previous one.
    if (state.load (std::memory_order_acquire) != running)
        return;

    const size_t position = jack_last_frame_time (recorder) - startFrame.load (std::memory_order_relaxed);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (inputs[channel], frames));
        auto& samples = channel == 0 ? recording->left : recording->right;

        // When the signal is longer than the recording, the take runs on past the end of samples
        // and the rest of the input is dropped.
        for (jack_nframes_t i = 0; i < frames && position + i < samples.size(); ++i)
            samples[position + i] = in[i];
    }

    // With takeFrames of 1000 and periods of 256, the fourth cycle starts at 768 and reaches 1024,
    // which ends the take. This has to stay the last step, since tryTake may give the recording
    // away as soon as it sees finished.
    if (position + frames >= takeFrames)
        state.store (finished, std::memory_order_release);
}
