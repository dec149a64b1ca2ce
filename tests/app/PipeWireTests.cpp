// The application on Debian's default sound server: a private PipeWire session with
// a null sink and no microphone, reached through ALSA's "default" and through
// PipeWire's JACK.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "BitIdentity.h"
#include "ParameterIds.h"
#include "PipeWireAppTest.h"
#include "SignalAnalysis.h"

namespace
{
using namespace std::chrono_literals;

constexpr int editorHeight = 280;
constexpr int stripHeight = 30;

// The boost at 1600 Hz acts on the mid signal (0) and the cut at 110 Hz on the side signal (1).
// The close button test stores this state and expects it back unchanged.
const std::vector<ReferenceProcessor::ParameterValue> shapedEq {
    { ParameterIds::midLowGain, 12.0f }, { ParameterIds::midLowFreq, 1600.0f }, { ParameterIds::midLowMS, 0.0f },
    { ParameterIds::lowGain, -12.0f },   { ParameterIds::lowFreq, 110.0f },     { ParameterIds::lowMS, 1.0f },
};

// A loop through the monitor would bring the burst back over and over; without one,
// the monitor carries the burst once and then silence.
void expectTheBurstDiesAway (const StereoSignal& recorded, double sampleRate)
{
    // The recording must last at least one second, or the unsigned subtraction wraps. Of 2 s at 48
    // kHz this takes frames 48000 to 95999, well after the 4800 frames of the burst.
    const auto lastSecond = recorded.slice (recorded.size() - (size_t) sampleRate, (size_t) sampleRate);
    const auto peak = SignalAnalysis::peakMagnitude (recorded);

    std::printf ("monitor peak %.5f, peak in the last second %.3g\n", peak, SignalAnalysis::peakMagnitude (lastSecond));
    // The burst plays at 0.0501, so the upper bound leaves room for rounding but not for a second
    // copy added on top. The lower bound keeps plain silence from passing the other two checks.
    EXPECT_GT (peak, 0.04f) << "the burst did not reach the sink's monitor: the test measures nothing";
    EXPECT_LT (peak, 0.0502f) << "the burst grew: the application fed it back";
    EXPECT_LT (SignalAnalysis::peakMagnitude (lastSecond), 1e-6f) << "the burst came back: the application feeds the monitor to its input";
}

// "source -> destination" for every link that PipeWire's pw-link lists.
std::vector<std::pair<std::string, std::string>> links (const PipeWireSession& session)
{
    // pw-link prints a port at the start of a line and its links indented below it, so the last
    // port seen is the near end of each link. "A:out" followed by "  |-> B:in" gives the pair
    // A:out, B:in. A link is listed again under its destination with "|<-"; those lines are
    // skipped so that it is not counted twice.
    std::vector<std::pair<std::string, std::string>> result;
    std::string port;

    for (const auto& line : linesOf (session.runTool ({ "pw-link", "-l" })))
    {
        if (line.rfind ("  |-> ", 0) == 0)
            result.emplace_back (port, line.substr (6));
        else if (line.rfind ("  |<- ", 0) != 0)
            port = line;
    }

    return result;
}
} // namespace

TEST_F (PipeWireAppTest, FirstStartThroughAlsaWithoutMicrophoneTakesNoInputAtTheGraphRate)
{
    auto file = settings();
    // With the input muted, a monitor wrongly taken as input would stay unheard and the burst
    // check below would prove nothing.
    file.setMuteInput (false);
    file.save();

    auto& started = startApp();
    std::this_thread::sleep_for (1500ms);

    bool playbackLinked = false;

    for (const auto& [source, destination] : links (*session))
    {
        EXPECT_EQ (destination.find ("ALSA Capture"), std::string::npos) << "a capture stream takes " << source;
        // A match at position 0 means that the name starts with the prefix; one playback link is
        // enough.
        playbackLinked = playbackLinked || source.rfind ("ALSA Playback:", 0) == 0;
    }

    EXPECT_TRUE (playbackLinked) << "the application does not play into the sink";

    expectTheBurstDiesAway (burstThroughTheSink (2.0), TestServers::sampleRate);
    EXPECT_EQ (started.contentHeight(), editorHeight) << "nothing was missing, and the input is not muted: no strip";

    // The settings are read again only after the application has closed, so that they include what
    // it stores on its way out.
    closeAppWithCloseButton();
    const auto setup = settings().xmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "ALSA");
    EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), "");
    EXPECT_EQ (setup->getDoubleAttribute ("audioDeviceRate"), 48000.0) << "PipeWire's graph runs at 48 kHz";
}

TEST_F (PipeWireAppTest, StoredJackDeviceMissingTakesNoInputAndTheStripSaysSo)
{
    // This changes the environment that the application is started with, so it has to come before
    // startApp.
    useJackThroughPipeWire();
    writeJackSettings (false); // "system", as jackd names its device

    auto& started = startApp();
    // A client of its own that only looks at the graph; the burst below goes through the fixture's
    // probe.
    JackProbe ports (jackServer());
    ASSERT_TRUE (ports.waitForClientPorts (appClient, 2, 20s));
    // Two ports are already enough for the wait above, so an input port registered a little later
    // gets time to appear before the test claims that there is none.
    std::this_thread::sleep_for (500ms);

    using Names = std::vector<std::string>;
    EXPECT_EQ (ports.ports ("^VelmoraEQ:", JackPortIsInput), Names {}) << "no capture port exists: no input";
    EXPECT_EQ (ports.connections ("VelmoraEQ:out_1"), Names { "Dummy Output:playback_FL" });
    EXPECT_EQ (ports.connections ("VelmoraEQ:out_2"), Names { "Dummy Output:playback_FR" });
    EXPECT_EQ (started.contentHeight(), editorHeight + stripHeight) << "the strip tells of the missing device";

    expectTheBurstDiesAway (burstThroughTheSink (2.0), ports.sampleRate());
}

TEST_F (PipeWireAppTest, OutputThroughPipeWiresJackIsTheSameAsThroughJackdToTheBit)
{
    useJackThroughPipeWire();
    // The monitor is chosen as input only to give the application input ports. connectProbe then
    // takes the monitor off them, so the probe alone is heard and no loop arises.
    writePipeWireJackSettings (true, false, BitIdentity::stateAsBase64());
    startApp();

    auto& jack = connectProbe();
    RecordProperty ("latencyFrames", (int) BitIdentity::expectTheOfflineRenderToTheBit (jack, jack.sampleRate(), jack.bufferSize()));
    RecordProperty ("takesRepeatedForXruns", jack.takesRepeated());
}

TEST_F (PipeWireAppTest, OutputThroughAlsaIsTheSameAsThroughJackdToTheBit)
{
    // The microphone has to exist before the application opens "default"; without one, that
    // capture stream would be linked to the sink's monitor.
    session->startMicrophone();
    auto file = settings();
    file.selectDevice ("ALSA", "default", "default", TestServers::sampleRate, TestServers::periodFrames);
    file.setMuteInput (false);
    file.setFilterState (BitIdentity::stateAsBase64());
    file.save();
    startApp();

    // The capture stream takes the microphone, and nothing else: never the monitor of
    // the sink it plays into.
    std::vector<std::string> captureSources;

    // Polls for up to 10 s until both channels are linked. The list is emptied in each round, so a
    // link seen twice does not pass for two channels.
    for (int attempt = 0; attempt < 100 && captureSources.size() < 2; ++attempt)
    {
        std::this_thread::sleep_for (100ms);
        captureSources.clear();

        for (const auto& [source, destination] : links (*session))
            if (destination.rfind ("ALSA Capture:", 0) == 0)
                captureSources.push_back (source);
    }

    ASSERT_EQ (captureSources.size(), 2u) << "the application's capture stream was not linked to the microphone";

    for (const auto& source : captureSources)
        EXPECT_EQ (source.rfind ("test-microphone:", 0), 0u) << "the capture stream takes " << source;

    const std::string feed = PipeWireSession::microphoneFeedClient, sink = PipeWireSession::sinkClient;
    probe = std::make_unique<JackProbe> (jackServer());
    // The probe stands at the far ends of the ALSA path: it plays into the microphone's feed and
    // records the sink's monitor, and the application's streams lie between them.
    probe->connectPorts ({ feed + ":input_FL", feed + ":input_FR" }, { sink + ":monitor_FL", sink + ":monitor_FR" });

    // The rate and block size are those chosen for the application's ALSA device above, not the
    // ones the probe sees in the JACK graph.
    RecordProperty ("latencyFrames",
                    (int) BitIdentity::expectTheOfflineRenderToTheBit (*probe, TestServers::sampleRate, TestServers::periodFrames));
    RecordProperty ("takesRepeatedForXruns", probe->takesRepeated());
}

TEST_F (PipeWireAppTest, CloseButtonWhileAlsaCaptureGetsNoDataQuitsAtOnceAndKeepsTheSettings)
{
    const auto state = ReferenceProcessor (shapedEq).stateAsBase64();
    auto file = settings();
    file.selectDevice ("ALSA", "default", "default", TestServers::sampleRate, 0);
    file.setFilterState (state);
    file.save();

    auto& started = startApp();
    // The position has to be read while the window still exists; it is compared with the stored
    // one after the exit.
    const auto window = started.windowGeometry();

    // The capture stream is linked to the sink's monitor (the user chose "default" as
    // input, and the input is muted); once unlinked, its reads get no data.
    std::vector<std::pair<std::string, std::string>> captureLinks;

    for (int attempt = 0; attempt < 100 && captureLinks.empty(); ++attempt)
    {
        std::this_thread::sleep_for (100ms);

        for (const auto& link : links (*session))
            if (link.second.rfind ("ALSA Capture:", 0) == 0)
                captureLinks.push_back (link);
    }

    ASSERT_FALSE (captureLinks.empty()) << "the application's capture stream was never linked";

    // Each link is taken away by its two port names, which leaves the capture stream open but
    // without a source.
    for (const auto& [source, destination] : captureLinks)
        session->runTool ({ "pw-link", "-d", source, destination });

    // Gives the capture side time to run dry, so that the click arrives while it is waiting for
    // data.
    std::this_thread::sleep_for (3s);
    ASSERT_TRUE (started.isRunning());

    const auto clicked = std::chrono::steady_clock::now();
    started.clickCloseButton();
    // The wait is longer than the 2 s allowed below, so a slow exit is reported with its duration
    // and only one beyond 10 s counts as not quitting.
    const auto status = started.waitForExit (10s);
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - clicked).count();

    ASSERT_TRUE (status.has_value()) << "the application did not quit";
    std::printf ("closed in %.2f s with %s\n", seconds, Subprocess::describeStatus (*status).c_str());
    RecordProperty ("closeMilliseconds", (int) (seconds * 1000));
    EXPECT_EQ (*status, 0) << Subprocess::describeStatus (*status);
    EXPECT_LT (seconds, 2.0);

    const auto stored = settings();
    EXPECT_EQ (stored.value ("windowX"), juce::String (window.x));
    EXPECT_EQ (stored.value ("windowY"), juce::String (window.y));
    EXPECT_EQ (stored.value ("filterState"), state);
    const auto setup = stored.xmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    // Losing its source must not make the application forget the input that was chosen.
    EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), "default");
}

TEST_F (PipeWireAppTest, ServerLossStopsAudioCheaplyAndTheApplicationReconnectsWhenItReturns)
{
    useJackThroughPipeWire();
    writePipeWireJackSettings (true, false);
    startApp();

    // Both actions work on the one session object that the fixture owns, and the port named last
    // belongs to the sink that the settings selected as output.
    expectDeviceLossAndReturn ([this] { session->stopServer(); }, [this] { session->startServer(); },
                               std::string (PipeWireSession::sinkClient) + ":playback_FL");
}
