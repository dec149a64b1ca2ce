// The LV2 in Debian's Qtractor 0.9.31 on a private X server and JACK server: a
// session holding the plug-in with a saved state opens with the plug-in running and
// its editor embedded, Qtractor saves the state it loaded, and the reopened session
// plays through the plug-in exactly as velmoraeq-render does.
//
// Qtractor runs on a test-only stand-in for the ALSA sequencer (see QtractorInstance).

#include <gtest/gtest.h>

#include "EditorOutline.h"
#include "JackProbe.h"
#include "JackServer.h"
#include "PluginTestSupport.h"
#include "ProbeBuffers.h"
#include "QtractorInstance.h"
#include "QtractorSession.h"
#include "XDisplay.h"
#include "XvfbServer.h"

#include <iostream>
#include <thread>

namespace
{
using namespace plugintest;

constexpr double sampleRate = 48000.0;
const std::string uri = VELMORAEQ_LV2_URI;
const std::string stateKey = uri + ":StateString";
const std::string trackName = "EQ";

// Where Qtractor 0.9.31's main window, at its default size, shows the first track's
// plug-in list (its one entry) and the track's mute button.
constexpr int pluginEntryX = 180, pluginEntryY = 179;
constexpr int muteButtonX = 75, muteButtonY = 207;

float valueIn (const std::vector<Setting>& settings, int index)
{
    for (const auto& s : settings)
        if (s.index == index)
            return s.value;

    return expectedParameters[index].defaultValue;
}

// Where the session holds the setting: as Qtractor saves the plug-in, every port (the
// twelve, then Enabled) with its value in <params> and in the state, which also stores
// the state block; or in the state block alone, as in a session saved with a build
// whose plug-in had no control ports.
enum class Holder { portsAndState, stateAlone };

QtractorSession::Plugin pluginWith (const std::vector<Setting>& settings, Holder holder = Holder::portsAndState)
{
    QtractorSession::Plugin plugin;
    plugin.uri = uri;
    plugin.label = "VelmoraEQ";

    if (holder == Holder::portsAndState)
    {
        for (int i = 0; i < 12; ++i)
            plugin.ports.push_back ({ 4 + i, expectedParameters[i].id, expectedParameters[i].name, valueIn (settings, i) });

        plugin.ports.push_back ({ 16, "enabled", "Enabled", 1.0f });
    }

    plugin.stateKey = stateKey;
    plugin.stateValue = makeStateBlock (settings).toBase64Encoding().toStdString();
    return plugin;
}

class QtractorHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! QtractorInstance::isInstalled())
            GTEST_SKIP() << "Qtractor or xdotool is not installed (Debian packages qtractor, xdotool)";

        folder = juce::File::createTempFile ("velmoraeq-qtractor");
        folder.createDirectory();
        xvfb = std::make_unique<XvfbServer> (path ("xvfb.log"), 1280, 1024);
        jack = std::make_unique<JackServer> (path ("jackd.log"), (int) sampleRate, 1024);
    }

    void TearDown() override
    {
        probe.reset();
        qtractor.reset();
        jack.reset();
        xvfb.reset();

        if (HasFailure())
            std::cerr << "---- qtractor.log\n" << readWholeFile (path ("qtractor.log"));

        if (folder.exists())
            folder.deleteRecursively();
    }

    std::string path (const std::string& name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    juce::File writeSession (const std::string& name, const std::vector<Setting>& settings, Holder holder = Holder::portsAndState) const
    {
        const auto sessionFolder = folder.getChildFile (name);
        sessionFolder.createDirectory();
        const auto file = sessionFolder.getChildFile (name + ".qtr");
        QtractorSession::write (file, trackName, pluginWith (settings, holder));
        return file;
    }

    void open (const juce::File& session)
    {
        qtractor.reset();
        qtractor = std::make_unique<QtractorInstance> (folder.getFullPathName().toStdString(), xvfb->display(), jack->clientEnvironment(),
                                                       VELMORAEQ_LV2_BUNDLE, VELMORAEQ_ALSA_SEQUENCER_STAND_IN,
                                                       session.getFullPathName().toStdString());
    }

    // Double-clicks the track's plug-in entry, as a user opens its editor.
    std::optional<unsigned long> openEditor()
    {
        qtractor->click (qtractor->mainWindow(), pluginEntryX, pluginEntryY, 2);
        return qtractor->waitForWindow ("^VelmoraEQ - " + trackName, std::chrono::seconds (20));
    }

    // Muting the track and unmuting it leaves the session as it was but modified, which
    // Qtractor needs before it saves; then Ctrl+S. Returns once the file was rewritten.
    bool saveAgain (const juce::File& session)
    {
        const auto before = session.getLastModificationTime();
        const auto window = qtractor->mainWindow();
        qtractor->click (window, muteButtonX, muteButtonY);
        qtractor->click (window, muteButtonX, muteButtonY);
        qtractor->key (window, "ctrl+s");

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (session.getLastModificationTime() != before && QtractorSession::read (session).found)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }

        return false;
    }

    // Plays `input` into Qtractor:Master/in_N and records Master/out_N.
    juce::AudioBuffer<float> playThroughQtractor (const juce::AudioBuffer<float>& input)
    {
        probe = std::make_unique<JackProbe> (jack->name());

        if (! probe->waitForClientPorts ("Qtractor", 4, std::chrono::seconds (20)))
        {
            ADD_FAILURE() << "Qtractor's Master bus ports did not appear";
            return {};
        }

        probe->connectPorts ({ "Qtractor:Master/in_1", "Qtractor:Master/in_2" }, { "Qtractor:Master/out_1", "Qtractor:Master/out_2" });
        return toBuffer (probe->playAndRecord (toStereo (input), (size_t) input.getNumSamples(), 4));
    }

    // One second of input through the open session equals velmoraeq-render's output
    // at the setting, sample for sample.
    void expectPlaysLikeTheRenderer (const std::vector<Setting>& settings)
    {
        const auto input = makeSignal ((int) sampleRate, sampleRate);
        std::string error;
        const auto reference = renderReference (input, sampleRate, makeStateBlock (settings), error);
        ASSERT_EQ (error, "");

        const auto live = playThroughQtractor (input);
        ASSERT_EQ (live.getNumSamples(), input.getNumSamples());
        EXPECT_EQ (maxDifference (live, 0, reference, input.getNumSamples()), 0.0f);
        EXPECT_GT (maxDifference (live, 0, input, input.getNumSamples()), 0.02f) << "the setting did not reach the plug-in";
    }

    juce::File folder;
    std::unique_ptr<XvfbServer> xvfb;
    std::unique_ptr<JackServer> jack;
    std::unique_ptr<QtractorInstance> qtractor;
    std::unique_ptr<JackProbe> probe;
};

// The plug-in is instantiated from the session and its X11 UI embedded in Qtractor's
// editor window: the editor's lime outline is in that window.
TEST_F (QtractorHost, OpensTheSessionsPluginAndEmbedsItsEditor)
{
    open (writeSession ("shaped", shapedSettings));
    const auto editor = openEditor();
    ASSERT_TRUE (editor.has_value()) << "no editor window for the track's plug-in";

    XDisplay display (xvfb->display());
    int lime = 0;

    // The editor paints once the framework's message loop runs in Qtractor's idle calls.
    for (int attempt = 0; attempt < 50 && lime < 1000 && qtractor->isRunning(); ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        if (const auto image = display.capture (*editor))
            lime = limePixels (*image);
    }

    EXPECT_GE (lime, 1000) << "the editor window shows no editor";
    EXPECT_TRUE (qtractor->isRunning());
}

// Qtractor saves the state the plug-in hands it: the same ports and the same state
// block as it loaded. Reopened, that session plays input through the plug-in bit for
// bit as the renderer does with the same setting.
TEST_F (QtractorHost, SavesTheLoadedStateAndTheReopenedSessionPlaysItLikeTheRenderer)
{
    const auto session = writeSession ("shaped", shapedSettings);
    open (session);
    ASSERT_TRUE (saveAgain (session)) << "Qtractor did not save the session";

    const auto saved = QtractorSession::read (session);
    ASSERT_TRUE (saved.found) << session.loadFileAsString();
    EXPECT_EQ (saved.uri, uri);
    ASSERT_EQ (saved.parameters.size(), 13u) << session.loadFileAsString();
    ASSERT_EQ (saved.statePorts.size(), 13u) << saved.stateText;
    EXPECT_EQ (saved.parameters.at ("Enabled"), 1.0f);
    EXPECT_EQ (saved.statePorts.at ("enabled"), 1.0f);

    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (expectedParameters[i].id);
        EXPECT_EQ (saved.parameters.at (expectedParameters[i].name), valueIn (shapedSettings, i));
        EXPECT_EQ (saved.statePorts.at (expectedParameters[i].id), valueIn (shapedSettings, i));
    }

    // The block the plug-in saved holds the setting (its values pass through the
    // parameters' normalised form, hence the tolerance).
    ASSERT_EQ (saved.stored.count (stateKey), 1u) << saved.stateText;
    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (saved.stored.at (stateKey)));
    const auto values = readStateBlock (block.getData(), (int) block.getSize());
    ASSERT_EQ (values.size(), 12u) << block.toString();

    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR (values.at (expectedParameters[i].id), valueIn (shapedSettings, i), 1.0e-6 * std::max (1.0f, std::abs (valueIn (shapedSettings, i))))
            << expectedParameters[i].id;

    open (session);
    expectPlaysLikeTheRenderer (shapedSettings);
}

// The ports stay at their defaults and the setting is in the state block alone: the
// plug-in plays it, so what Qtractor restored is the plug-in's state.
TEST_F (QtractorHost, PlaysASettingHeldInTheStateAloneLikeTheRenderer)
{
    open (writeSession ("state-alone", shapedSettings, Holder::stateAlone));
    expectPlaysLikeTheRenderer (shapedSettings);
}
} // namespace
