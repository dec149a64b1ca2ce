// Tests that drive the real VelmoraEQ application: its window under Xvfb, its audio
// through a JACK server with the dummy driver, its settings file in a fresh HOME.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "AppTestFixture.h"
#include "BitIdentity.h"
#include "ParameterIds.h"
#include "SignalAnalysis.h"

namespace
{
constexpr double sampleRate = TestServers::sampleRate;

// The window's content: the fixed-size editor, with the muted-input strip above it
// while the input is muted. The window is not resizable.
constexpr int editorWidth = 695;
constexpr int editorHeight = 280;
constexpr int mutedStripHeight = 30;
constexpr bool resizableWindow = false;

// A state that shapes the sound: the mid-low peak +12 dB at 1600 Hz on mid, the low
// shelf -12 dB at 110 Hz and the high shelf +6 dB at 15 kHz on side.
const std::vector<ReferenceProcessor::ParameterValue> shapedEq {
    { ParameterIds::midLowGain, 12.0f }, { ParameterIds::midLowFreq, 1600.0f }, { ParameterIds::midLowMS, 0.0f },
    { ParameterIds::lowGain, -12.0f },   { ParameterIds::lowFreq, 110.0f },     { ParameterIds::lowMS, 1.0f },
    { ParameterIds::highGain, 6.0f },    { ParameterIds::highFreq, 15000.0f },  { ParameterIds::highMS, 1.0f },
};

struct GainProbe
{
    double frequency;
    bool midShaped, sideShaped; // where shapedEq is far from flat
};

const GainProbe gainProbes[] = {
    { 110.0, false, true },
    { 440.0, false, false },
    { 1600.0, true, false },
    { 6500.0, false, false },
    { 15000.0, false, true },
};

// Plays a mid sine and a side sine of each probe frequency through the application
// and through a local processor with the same parameters at the device's rate, and
// expects the same mid and side gains from both.
void expectAppGainsMatchReference (JackProbe& probe, const std::vector<ReferenceProcessor::ParameterValue>& values)
{
    constexpr size_t frames = 48000;
    constexpr size_t settled = 12000; // the filters' start-up has died away long before

    for (const auto& p : gainProbes)
    {
        SCOPED_TRACE ("sine at " + std::to_string ((int) p.frequency) + " Hz");

        const auto input = SignalAnalysis::midSideSine (p.frequency, sampleRate, frames, 0.1f, 0.05f);
        const auto take = probe.playAligned (input);
        const auto reference = ReferenceProcessor (values).render (input, sampleRate, TestServers::periodFrames);

        const auto gain = [&] (const StereoSignal& out, bool side)
        {
            return side ? SignalAnalysis::gainDb (input.side(), out.side(), p.frequency, sampleRate, settled, frames)
                        : SignalAnalysis::gainDb (input.mid(), out.mid(), p.frequency, sampleRate, settled, frames);
        };

        const double appMid = gain (take.output, false), appSide = gain (take.output, true);
        const double refMid = gain (reference, false), refSide = gain (reference, true);

        std::printf ("%6.0f Hz  mid %+8.3f dB (reference %+8.3f)  side %+8.3f dB (reference %+8.3f)  latency %zu\n",
                     p.frequency, appMid, refMid, appSide, refSide, take.latency);

        EXPECT_NEAR (appMid, refMid, 0.1) << "mid gain";
        EXPECT_NEAR (appSide, refSide, 0.1) << "side gain";

        // The comparison means something only where the state shapes the sound.
        if (p.midShaped)
        {
            EXPECT_GT (std::abs (refMid), 3.0);
        }

        if (p.sideShaped)
        {
            EXPECT_GT (std::abs (refSide), 2.0);
        }
    }
}
} // namespace

TEST_F (AppTest, FirstStartWithoutSettingsShowsCentredWindowWithMutedStripAboveEditor)
{
    ASSERT_FALSE (SettingsFile::locationFor (home()).exists());

    auto& started = startApp();
    const auto window = started.windowGeometry();
    const auto content = AppProcess::contentArea (window, resizableWindow);

    EXPECT_NEAR (window.x, (TestServers::screenWidth - window.width) / 2, 1);
    EXPECT_NEAR (window.y, (TestServers::screenHeight - window.height) / 2, 1);
    EXPECT_EQ (content.width, editorWidth);
    EXPECT_EQ (content.height, editorHeight + mutedStripHeight);

    closeAppWithCloseButton();
}

TEST_F (AppTest, SavedJackSetupOpensTwoInputAndTwoOutputPorts)
{
    writeJackSettings (std::nullopt);
    startApp();

    JackProbe ports (jackServer());
    ASSERT_TRUE (ports.waitForClientPorts (appClient, 4, std::chrono::seconds (20)));

    using Names = std::vector<std::string>;
    EXPECT_EQ (ports.ports ("^VelmoraEQ:", JackPortIsInput), (Names { "VelmoraEQ:in_1", "VelmoraEQ:in_2" }));
    EXPECT_EQ (ports.ports ("^VelmoraEQ:", JackPortIsOutput), (Names { "VelmoraEQ:out_1", "VelmoraEQ:out_2" }));
    EXPECT_EQ (ports.ports ("^VelmoraEQ:").size(), 4u);

    for (const auto& port : ports.ports ("^VelmoraEQ:"))
        EXPECT_EQ (ports.portType (port), JACK_DEFAULT_AUDIO_TYPE) << port;

    // The application connects itself to the device it opened, the server's own ports.
    EXPECT_EQ (ports.connections ("VelmoraEQ:in_1"), (Names { "system:capture_1" }));
    EXPECT_EQ (ports.connections ("VelmoraEQ:in_2"), (Names { "system:capture_2" }));
    EXPECT_EQ (ports.connections ("VelmoraEQ:out_1"), (Names { "system:playback_1" }));
    EXPECT_EQ (ports.connections ("VelmoraEQ:out_2"), (Names { "system:playback_2" }));
    EXPECT_EQ (ports.sampleRate(), TestServers::sampleRate);
}

struct MuteCase
{
    const char* name;
    std::optional<bool> storedMute; // "shouldMuteInput" in the settings file, or no key
    bool muted;
};

void PrintTo (const MuteCase& c, std::ostream* os) { *os << c.name; }

class MuteSetting : public AppTest, public ::testing::WithParamInterface<MuteCase> {};

TEST_P (MuteSetting, DecidesWhetherTheInputReachesTheOutput)
{
    const auto& c = GetParam();
    writeJackSettings (c.storedMute);

    auto& started = startApp();
    const auto content = AppProcess::contentArea (started.windowGeometry(), resizableWindow);
    EXPECT_EQ (content.width, editorWidth);
    EXPECT_EQ (content.height, editorHeight + (c.muted ? mutedStripHeight : 0)) << "the muted-input strip shows while muted";

    auto& jack = connectProbe();
    // A different tone in each channel, so that a swap of channels would show.
    const auto tone = SignalAnalysis::twoToneSignal (1000.0, 0.5f, 440.0, 0.3f, sampleRate, 48000);

    if (c.muted)
    {
        const auto recorded = jack.playAndRecord (tone, tone.size() + 8192);
        EXPECT_EQ (SignalAnalysis::peakMagnitude (recorded), 0.0f) << "a muted input must give silence";
    }
    else
    {
        const auto take = jack.playAligned (tone);
        EXPECT_LT (SignalAnalysis::maxAbsDifference (take.output, tone), 1e-5f)
            << "at its defaults the equaliser passes the signal unchanged (latency " << take.latency << " frames)";
        RecordProperty ("latencyFrames", (int) take.latency);
    }

    RecordProperty ("takesRepeatedForXruns", jack.takesRepeated());
}

INSTANTIATE_TEST_SUITE_P (App, MuteSetting,
                          ::testing::Values (MuteCase { "NoKeyMeansMuted", std::nullopt, true },
                                             MuteCase { "StoredMuted", true, true },
                                             MuteCase { "StoredUnmuted", false, false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (AppTest, CloseButtonQuitsAndStoresSetupMuteWindowPositionAndState)
{
    writeJackSettings (std::nullopt);
    auto& started = startApp();
    const auto window = started.windowGeometry();

    closeAppWithCloseButton();

    const auto stored = settings();

    for (auto key : { "audioSetup", "shouldMuteInput", "windowX", "windowY", "filterState" })
        EXPECT_TRUE (stored.containsKey (key)) << key;

    const auto setup = stored.xmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getTagName(), "DEVICESETUP");
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");

    EXPECT_EQ (stored.value ("shouldMuteInput"), "1");
    EXPECT_EQ (stored.value ("windowX"), juce::String (window.x));
    EXPECT_EQ (stored.value ("windowY"), juce::String (window.y));

    const auto state = decodeState (stored.value ("filterState"));
    ASSERT_TRUE (state.decoded) << "filterState is not in MemoryBlock::toBase64Encoding form";
    EXPECT_EQ (state.magic, "VC2!");
    ASSERT_NE (state.xml, nullptr);
    EXPECT_EQ (state.xml->getTagName(), "eqvts");

    const auto fresh = decodeState (ReferenceProcessor().stateAsBase64());
    EXPECT_TRUE (state.xml->isEquivalentTo (fresh.xml.get(), false))
        << "a run that changed nothing stores the default state";
}

TEST_F (AppTest, FilterStateFromSettingsShapesTheSoundAtTheDeviceRate)
{
    writeJackSettings (false, ReferenceProcessor (shapedEq).stateAsBase64());
    startApp();

    auto& jack = connectProbe();
    ASSERT_EQ (jack.sampleRate(), TestServers::sampleRate);

    expectAppGainsMatchReference (jack, shapedEq);
    RecordProperty ("takesRepeatedForXruns", jack.takesRepeated());
}

TEST_F (AppTest, OutputIsTheOfflineRenderToTheBit)
{
    writeJackSettings (false, BitIdentity::stateAsBase64());
    startApp();

    auto& jack = connectProbe();
    RecordProperty ("latencyFrames", (int) BitIdentity::expectTheOfflineRenderToTheBit (jack, jack.sampleRate(), jack.bufferSize()));
    RecordProperty ("takesRepeatedForXruns", jack.takesRepeated());
}

TEST_F (AppTest, StateStoredByCloseButtonIsRestoredAtNextStart)
{
    const auto written = ReferenceProcessor (shapedEq).stateAsBase64();
    writeJackSettings (false, written);

    startApp();
    expectAppGainsMatchReference (connectProbe(), shapedEq);
    closeAppWithCloseButton();

    const auto stored = decodeState (settings().value ("filterState"));
    ASSERT_NE (stored.xml, nullptr);
    EXPECT_TRUE (stored.xml->isEquivalentTo (decodeState (written).xml.get(), false));

    // Nothing is changed by hand: the next start reads the file as the application left it.
    startApp();
    expectAppGainsMatchReference (connectProbe(), shapedEq);
}

TEST_F (AppTest, StartWithoutJackServerPrintsNoJackLibraryChatter)
{
    // No server of this name: libjack reports every attempt to reach one.
    appEnvironment["JACK_DEFAULT_SERVER"] = "velmoraeq-no-such-server";
    startApp();
    closeAppWithCloseButton();

    const auto log = workDirectory().getChildFile ("app.log").loadFileAsString();

    for (auto* chatter : { "jack server is not running", "Cannot connect to server", "JackShmReadWritePtr" })
        EXPECT_FALSE (log.containsIgnoreCase (chatter)) << "stderr holds \"" << chatter << "\":\n" << log;
}
