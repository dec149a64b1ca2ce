/*
 * Runs a jackd child process and passes audio through another client on it, in step with the
 * server's frame clock. JackServer forks the daemon and polls until a client can connect;
 * JackPlayRecord then opens its two clients, looks up the other client's ports, connects them and
 * plays. The test's thread and JACK's callbacks share the buffers and a set of atomics: `armed`
 * opens and closes a run, and `startFrame` with `started` gives both callbacks the same origin.
 * Ports must be connected before playAndRecord, and the server must outlive its clients.
 */
#include "JackRig.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

// Returns null on failure. A missing server is an error and is not launched, JackServerName makes
// libjack read the extra name argument, and a client name already in use fails instead of being
// altered.
jack_client_t* openClient (const std::string& clientName, const std::string& serverName)
{
    jack_status_t status {};
    return jack_client_open (clientName.c_str(), (jack_options_t) (JackNoStartServer | JackServerName | JackUseExactName),
                             &status, serverName.c_str());
}

// libjack prints every failed connection attempt; the polling below makes many.
void quietJack (const char*) {}
} // namespace

// `argv` must end with a null pointer. Returns the child's pid, or -1 if fork failed. The child
// never returns from here: it becomes the program or leaves through _exit, which skips the exit
// handlers and stdio buffers inherited from the test.
pid_t spawnTiedToThisProcess (std::vector<char*>& argv, char** envp, int stdinFd, const std::string& logPath)
{
    const auto parent = ::getpid();
    const auto child = ::fork();

    if (child != 0)
        return child;

    // Should the test die, the child is told to stop (and cleans up after itself).
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);

    // The death signal covers only a parent that dies after prctl. If it died between fork and
    // prctl, the child already has another parent and no signal would come.
    if (::getppid() != parent)
        ::_exit (1);

    ::dup2 (stdinFd >= 0 ? stdinFd : ::open ("/dev/null", O_RDONLY), 0);
    // Both streams share this one descriptor's file offset, so their output interleaves and
    // neither overwrites the other.
    const auto log = ::open (logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2 (log, 1);
    ::dup2 (log, 2);
    ::execvpe (argv[0], argv.data(), envp);
    ::_exit (127);
}

JackServer::JackServer (double sampleRate, int blockSize)
{
    // These handlers are process-wide and must be in place before the first probe.
    jack_set_error_function (quietJack);
    jack_set_info_function (quietJack);

    // One fixed name: jackd keeps a server's slot in its registry when it dies
    // without cleaning up, and only a server of the same name takes it back.
    name = "velmoraeq-plugin-tests";

    // An answer means a live server holds the name, for instance in a parallel run. The pid then
    // makes this one distinct, as in "velmoraeq-plugin-tests-4711".
    if (auto* other = openClient ("velmoraeq-probe", name))
    {
        jack_client_close (other);
        name += "-" + std::to_string (::getpid());
    }

    logPath = "/tmp/" + name + ".log";

    const auto rate = std::to_string ((int) sampleRate), period = std::to_string (blockSize);
    std::vector<std::string> args { "jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", rate, "-p", period };
    std::vector<char*> argv;

    // The pointers refer to the strings in `args`, which must stay unchanged until the child has
    // been forked.
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    pid = spawnTiedToThisProcess (argv, environ, -1, logPath);

    // Waits up to about 10 seconds, 100 attempts with 100 ms between them. If the fork failed or
    // no attempt connects, `running` stays false.
    for (int attempt = 0; pid > 0 && attempt < 100 && ! running; ++attempt)
    {
        if (auto* probe = openClient ("velmoraeq-probe", name))
        {
            jack_client_close (probe);
            running = true;
        }
        else
        {
            sleepMs (100);
        }
    }
}

JackServer::~JackServer()
{
    // A failed fork left -1 here, and kill with -1 would signal every process the user may signal.
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);

    // Gives jackd about 5 seconds to clean up after SIGTERM before it is killed. Either way
    // waitpid reaps it, so no zombie remains.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
        {
            ::unlink (logPath.c_str());
            return;
        }

        sleepMs (100);
    }

    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    ::unlink (logPath.c_str());
}

std::string JackServer::getLog() const
{
    std::ifstream in (logPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

//==============================================================================
JackPlayRecord::JackPlayRecord (const std::string& serverName)
{
    player = openClient ("velmoraeq-player", serverName);
    recorder = openClient ("velmoraeq-recorder", serverName);

    // With only one client open, no ports or callbacks are set up; the destructor still closes
    // that one.
    if (! isOpen())
        return;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto index = std::to_string (channel + 1);
        outs[channel] = jack_port_register (player, ("out_" + index).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ins[channel] = jack_port_register (recorder, ("in_" + index).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    // Callbacks have to be set before activation. They keep this object's address, so it must
    // outlive both clients, which the destructor ensures by closing them.
    jack_set_process_callback (player, playerCallback, this);
    jack_set_process_callback (recorder, recorderCallback, this);
    jack_set_xrun_callback (player, xrunCallback, this);
    jack_activate (player);
    jack_activate (recorder);
}

JackPlayRecord::~JackPlayRecord()
{
    for (auto* client : { player, recorder })
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }
}

std::vector<std::string> JackPlayRecord::audioPortsOf (const std::string& client, bool inputs) const
{
    std::vector<std::string> names;
    // jack_get_ports takes a regular expression. The anchor and the colon keep "eq" from matching
    // "myeq:" or "eq2:".
    const auto pattern = "^" + client + ":";

    if (const char** ports = jack_get_ports (player, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE, inputs ? JackPortIsInput : JackPortIsOutput))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            names.emplace_back (*p);

        jack_free (ports);
    }

    return names;
}

bool JackPlayRecord::connect (const std::vector<std::string>& pluginInputs, const std::vector<std::string>& pluginOutputs)
{
    if (pluginInputs.size() != 2 || pluginOutputs.size() != 2)
        return false;

    for (int channel = 0; channel < 2; ++channel)
    {
        // jack_connect takes the source first. It also returns non-zero for a pair that is already
        // connected, so connecting twice gives false.
        if (jack_connect (player, jack_port_name (outs[channel]), pluginInputs[(size_t) channel].c_str()) != 0
            || jack_connect (recorder, pluginOutputs[(size_t) channel].c_str(), jack_port_name (ins[channel])) != 0)
            return false;
    }

    return true;
}

bool JackPlayRecord::playAndRecord (const juce::AudioBuffer<float>& signal, juce::AudioBuffer<float>& recorded, int timeoutMs)
{
    recorded.setSize (2, signal.getNumSamples());
    recorded.clear();
    playing = &signal;
    recording = &recorded;
    recordedFrames = 0;
    started = false;
    xruns = 0;
    // Set last: the callbacks touch the buffers and counters only after they see it, so everything
    // above must be in place by then.
    armed = true;

    for (int waited = 0; recordedFrames.load() < signal.getNumSamples() && waited < timeoutMs; waited += 10)
        sleepMs (10);

    armed = false;
    const auto complete = recordedFrames.load() >= signal.getNumSamples();

    // Let the callbacks see `armed` before the buffers go away.
    sleepMs (200);
    // Read after the pause, so an xrun during it spoils the run too.
    return complete && xruns.load() == 0;
}

int JackPlayRecord::playerCallback (jack_nframes_t numFrames, void* arg)
{
    auto& self = *static_cast<JackPlayRecord*> (arg);

    float* out[2] = { static_cast<float*> (jack_port_get_buffer (self.outs[0], numFrames)),
                      static_cast<float*> (jack_port_get_buffer (self.outs[1], numFrames)) };

    // JACK does not clear output buffers, so silence is written first; it remains before, between
    // and after runs.
    for (auto* channel : out)
        std::fill (channel, channel + numFrames, 0.0f);

    if (! self.armed.load())
        return 0;

    const auto now = jack_last_frame_time (self.player);

    if (! self.started.load())
    {
        // Stored before `started`, so a recorder that sees the flag also sees a valid origin.
        self.startFrame = now;
        self.started = true;
    }

    // The unsigned subtraction stays right when the 32-bit frame counter wraps: from 4294967040 to
    // 256 is 512 frames.
    const auto position = (juce::int64) (now - self.startFrame.load());
    const auto& signal = *self.playing;

    // With 1000 samples and blocks of 256, the block at 768 gets 232 samples and keeps 24 of
    // silence.
    for (jack_nframes_t i = 0; i < numFrames; ++i)
        if (position + i < signal.getNumSamples())
            for (int channel = 0; channel < 2; ++channel)
                out[channel][i] = signal.getSample (channel, (int) (position + i));

    return 0;
}

int JackPlayRecord::recorderCallback (jack_nframes_t numFrames, void* arg)
{
    auto& self = *static_cast<JackPlayRecord*> (arg);

    if (! self.armed.load() || ! self.started.load())
        return 0;

    // Samples are placed by clock and not by appending, so a skipped cycle leaves a gap of zeros
    // and shifts nothing after it.
    const auto position = (juce::int64) (jack_last_frame_time (self.recorder) - self.startFrame.load());
    auto& recorded = *self.recording;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (self.ins[channel], numFrames));

        for (jack_nframes_t i = 0; i < numFrames; ++i)
            if (position + i < recorded.getNumSamples())
                recorded.setSample (channel, (int) (position + i), in[i]);
    }

    // Holds the end position reached, capped at the buffer's length: 768 + 256 becomes 1000 for
    // 1000 samples, which ends the wait in playAndRecord.
    self.recordedFrames = (int) std::min<juce::int64> (recorded.getNumSamples(), position + numFrames);
    return 0;
}

int JackPlayRecord::xrunCallback (void* arg)
{
    ++static_cast<JackPlayRecord*> (arg)->xruns;
    return 0;
}
