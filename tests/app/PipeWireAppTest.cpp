/*
 * Runs the application tests against a private PipeWire session and keeps two environments apart:
 * this process's own, changed with setenv so that the probe's JACK clients find the session, and
 * appEnvironment, which is meant for the application. SetUp must therefore finish before a probe
 * is made, and useJackThroughPipeWire must be called before the application starts. The burst
 * helper replaces the fixture's probe with one wired straight to the sink.
 */
#include "PipeWireAppTest.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr float burstAmplitude = 0.0501f; // -26 dBFS
constexpr double burstFrequency = 1000.0;
} // namespace

void PipeWireAppTest::SetUp()
{
    startJackd = false;
    AppTest::SetUp();

    // A fatal failure in the base SetUp only returns from that function, so it has to be looked
    // for here.
    if (HasFatalFailure())
        return;

    session = std::make_unique<PipeWireSession> (workDirectory().getFullPathName().toStdString());
    PipeWireSession::writeAlsaDefault (home().getFullPathName().toStdString());

    // This process's JACK clients (the probe) reach the session's PipeWire.
    for (const auto& [name, value] : session->clientEnvironment())
    {
        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    jackServerName = PipeWireSession::jackServerName;
    ::setenv ("JACK_DEFAULT_SERVER", jackServerName.c_str(), 1);

    // A desktop's application runs without pw-jack unless a test asks for it.
    appEnvironment = session->clientEnvironment();
    appEnvironment["LD_LIBRARY_PATH"] = std::nullopt;
}

void PipeWireAppTest::TearDown()
{
    // The clients go before the server they are connected to, and the session before the base
    // fixture whose work directory it was given.
    forgetAppAndProbe();
    session.reset();
    AppTest::TearDown();
}

void PipeWireAppTest::useJackThroughPipeWire()
{
    for (const auto& [name, value] : PipeWireSession::jackLibraryEnvironment())
        appEnvironment[name] = value;
}

void PipeWireAppTest::writePipeWireJackSettings (bool monitorAsInput, bool muteInput, const juce::String& filterState)
{
    auto file = settings();
    file.selectDevice ("JACK", PipeWireSession::sinkClient, monitorAsInput ? PipeWireSession::sinkClient : "",
                       TestServers::sampleRate, TestServers::periodFrames);
    file.setMuteInput (muteInput);

    if (filterState.isNotEmpty())
        file.setFilterState (filterState);

    file.save();
}

StereoSignal PipeWireAppTest::burstThroughTheSink (double seconds)
{
    const std::string sink = PipeWireSession::sinkClient;
    probe = std::make_unique<JackProbe> (jackServer());
    probe->connectPorts ({ sink + ":playback_FL", sink + ":playback_FR" }, { sink + ":monitor_FL", sink + ":monitor_FR" });

    const auto rate = (double) probe->sampleRate();
    // At 48 kHz this is 4800 frames, 100 whole periods, so the burst ends close to zero without a
    // click.
    StereoSignal burst ((size_t) (0.1 * rate));

    for (size_t i = 0; i < burst.size(); ++i)
        burst.left[i] = burst.right[i] = burstAmplitude * (float) std::sin (2.0 * M_PI * burstFrequency * (double) i / rate);

    return probe->playAndRecord (burst, (size_t) (seconds * rate));
}
