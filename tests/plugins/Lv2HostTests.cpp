// The built VelmoraEQ.lv2 bundle in Debian's LV2 tools: lv2ls, lv2info, lv2_validate,
// and jalv running it live on a private JACK dummy server.

#include <gtest/gtest.h>

#include "JackProbe.h"
#include "JackServer.h"
#include "LilvBundle.h"
#include "PluginTestSupport.h"
#include "ProbeBuffers.h"

#include <lilv/lilv.h>
#include <lv2/presets/presets.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <regex>
#include <thread>
#include <unistd.h>

namespace
{
using namespace plugintest;

const std::string uri = VELMORAEQ_LV2_URI;
const juce::File bundle { VELMORAEQ_LV2_BUNDLE };

std::string lv2Path() { return bundle.getParentDirectory().getFullPathName().toStdString(); }

ProcessResult runLv2Tool (const std::vector<std::string>& command)
{
    return runProcess (command, { { "LV2_PATH", lv2Path() } });
}

//==============================================================================
TEST (Lv2Tools, Lv2lsListsTheBundleUnderItsOwnUri)
{
    const auto result = runLv2Tool ({ "lv2ls" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto listed = linesOf (result.out);
    EXPECT_EQ (std::count (listed.begin(), listed.end(), uri), 1) << result.out;
}

TEST (Lv2Tools, TurtleCarriesOurUriNotTheFrameworksDefault)
{
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    const auto dsp = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (manifest.isNotEmpty());
    ASSERT_TRUE (dsp.isNotEmpty());

    EXPECT_TRUE (manifest.contains ("<" + juce::String (uri) + ">")) << manifest;
    EXPECT_TRUE (dsp.contains ("<" + juce::String (uri) + ">"));
    // Debian's framework falls back to the bare plug-in name as the URI.
    EXPECT_FALSE (manifest.contains ("<VelmoraEQ>"));
    EXPECT_FALSE (dsp.contains ("<VelmoraEQ>"));
}

// lv2info's view of the plug-in, parsed.
struct Lv2Info
{
    struct Port
    {
        std::vector<std::string> types;
        std::string symbol;
        bool has (const std::string& type) const
        {
            return std::any_of (types.begin(), types.end(), [&] (const auto& t) { return t.find (type) != std::string::npos; });
        }
    };

    std::vector<Port> ports;
    std::string text;

    static Lv2Info parse (const std::string& text)
    {
        Lv2Info info;
        info.text = text;
        bool inTypes = false;

        for (const auto& line : linesOf (text))
        {
            std::smatch m;

            if (std::regex_search (line, m, std::regex (R"(^\s*Port (\d+):)")))
            {
                info.ports.emplace_back();
                inTypes = false;
            }
            else if (! info.ports.empty() && std::regex_search (line, m, std::regex (R"(^\s*Type:\s*(\S+))")))
            {
                info.ports.back().types.push_back (m[1]);
                inTypes = true;
            }
            else if (! info.ports.empty() && inTypes && std::regex_search (line, m, std::regex (R"(^\s+(http\S+)\s*$)")))
            {
                info.ports.back().types.push_back (m[1]);
            }
            else if (! info.ports.empty() && std::regex_search (line, m, std::regex (R"(^\s*Symbol:\s*(\S+))")))
            {
                info.ports.back().symbol = m[1];
                inTypes = false;
            }
            else
            {
                inTypes = false;
            }
        }

        return info;
    }

    int count (const std::string& direction, const std::string& kind) const
    {
        return (int) std::count_if (ports.begin(), ports.end(), [&] (const auto& p) { return p.has (direction) && p.has (kind); });
    }
};

TEST (Lv2Tools, Lv2infoShowsTheStereoEffect)
{
    const auto result = runLv2Tool ({ "lv2info", uri });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto info = Lv2Info::parse (result.out);

    EXPECT_NE (result.out.find ("Name:              VelmoraEQ\n"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("Author:            Oskerwand\n"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("Binary:            " + juce::URL (bundle.getChildFile ("libVelmoraEQ.so")).toString (false).toStdString()), std::string::npos)
        << result.out;
    EXPECT_EQ (info.count ("InputPort", "AudioPort"), 2) << result.out;
    EXPECT_EQ (info.count ("OutputPort", "AudioPort"), 2) << result.out;
    EXPECT_EQ (info.count ("InputPort", "lv2core#ControlPort"), 13) << "twelve parameters and the enabled switch\n" << result.out;
    EXPECT_EQ (info.count ("OutputPort", "lv2core#ControlPort"), 0) << result.out;
    EXPECT_EQ ((int) info.ports.size(), 17) << "no port of any other kind\n" << result.out;
}

// A preset that a host lists must have a name to list it by.
TEST (Lv2Tools, EveryPresetHasALabel)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    auto* presets = lilv_plugin_get_related (lv2.plugin, lv2.node (LV2_PRESETS__Preset));

    LILV_FOREACH (nodes, i, presets)
    {
        const std::string preset = lilv_node_as_uri (lilv_nodes_get (presets, i));
        lilv_world_load_resource (lv2.world, lilv_nodes_get (presets, i));
        EXPECT_NE (lv2.value (preset, LILV_NS_RDFS "label"), "") << preset;
    }

    lilv_nodes_free (presets);
}
} // namespace

namespace
{
//==============================================================================
// lv2_validate checks the bundle's Turtle against the LV2 vocabularies.
TEST (Lv2Tools, ValidatorFindsNothing)
{
    std::vector<std::string> command { "lv2_validate" };

    for (const auto& entry : juce::RangedDirectoryIterator (bundle, false, "*.ttl"))
        command.push_back (entry.getFile().getFullPathName().toStdString());

    ASSERT_GE (command.size(), 3u) << "no Turtle files in " << bundle.getFullPathName();
    const auto result = runLv2Tool (command);
    const auto output = result.out + result.err;
    ASSERT_NE (output.find ("restrictions)"), std::string::npos) << "lv2_validate did not run:\n" << output;

    // Each finding: its "error:"/"warning:" line and the indented lines after it.
    std::vector<std::string> findings;

    for (const auto& line : linesOf (output))
    {
        if (line.rfind ("error:", 0) == 0 || line.rfind ("warning:", 0) == 0)
            findings.push_back (line + "\n");
        else if (! findings.empty() && ! line.empty() && std::isspace ((unsigned char) line[0]))
            findings.back() += line + "\n";
        else if (! line.empty())
            findings.emplace_back(); // anything else ends the finding
    }

    for (const auto& finding : findings)
        EXPECT_TRUE (finding.empty()) << "lv2_validate finding:\n" << finding;

    EXPECT_NE (output.find ("Found 0 errors"), std::string::npos) << output;
}
} // namespace

namespace
{
//==============================================================================
// jalv as a child process with its stdin held open (it reads commands there).
class Jalv
{
public:
    Jalv (const std::vector<std::string>& args, const EnvironmentChanges& environment, const std::string& logPath)
    {
        // jalv must see the end of input once the write end closes: only the child holds the read end.
        Pipe commands;

        Subprocess::Options options;
        options.arguments = { "jalv" };
        options.arguments.insert (options.arguments.end(), args.begin(), args.end());
        options.environment = environment;
        options.logFile = logPath;
        options.standardInput = commands.readEnd();

        process = std::make_unique<Subprocess> (options);
        commands.closeReadEnd();
        stdinWrite = commands.releaseWriteEnd();
    }

    ~Jalv()
    {
        process->stop (std::chrono::seconds (5));
        ::close (stdinWrite);
    }

    bool hasExited() { return ! process->isRunning(); }

    // One line of jalv's console, e.g. "set velmoraeq_lowGain 12". Safe from any thread;
    // false if jalv is gone (SIGPIPE is blocked on the calling thread for the write).
    bool send (const std::string& command) const
    {
        if (stdinWrite < 0)
            return false;

        sigset_t pipeSignal, previous;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        ::pthread_sigmask (SIG_BLOCK, &pipeSignal, &previous);

        const auto line = command + "\n";
        const auto written = ::write (stdinWrite, line.data(), line.size());

        // A SIGPIPE raised by the write stays pending on this thread: take it before unblocking.
        if (written < 0 && errno == EPIPE)
        {
            const timespec none {};
            ::sigtimedwait (&pipeSignal, nullptr, &none);
        }

        ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        return written == (ssize_t) line.size();
    }

private:
    std::unique_ptr<Subprocess> process;
    int stdinWrite = -1;
};

// A state folder as jalv loads it with -l: the plug-in's saved state, under the
// key the plug-in stores it with, in the framework's text form of the block.
void writeJalvState (const juce::File& folder, const juce::MemoryBlock& block)
{
    folder.createDirectory();
    const auto key = uri + ":StateString";

    folder.getChildFile ("manifest.ttl").replaceWithText (
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
        "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:seeAlso <state.ttl> .\n");

    folder.getChildFile ("state.ttl").replaceWithText (
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
        "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n"
        "\tstate:state [\n\t\t<" + key + "> \"" + block.toBase64Encoding().toStdString() + "\"\n\t] .\n");
}

class JalvLive : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr const char* jalvClient = "velmoraeq-lv2";

    void SetUp() override
    {
        // jalv's "preset URI" command reads the URI through a narrow character class
        // ([a-zA-Z0-9_:/-.#]): a plain folder name keeps preset paths inside it.
        folder = juce::File::createTempFile ("velmoraeq_jalv");
        folder.createDirectory();
    }

    void TearDown() override
    {
        probe.reset();
        jalv.reset();
        server.reset();

        if (HasFailure())
            std::cerr << "---- jackd.log\n" << readWholeFile (folder.getChildFile ("jackd.log").getFullPathName().toStdString());

        folder.deleteRecursively();
    }

    // Starts a private server and jalv running the plug-in with `state`, and wires
    // the probe's player and recorder to jalv's ports. jalv also finds the preset
    // bundles in `presetFolder`, if any.
    bool startJalv (const juce::MemoryBlock& state, const juce::File& presetFolder = {})
    {
        writeJalvState (folder.getChildFile ("state"), state);
        return startJalvWith ({ "-l", folder.getChildFile ("state").getFullPathName().toStdString() }, presetFolder);
    }

    // jalv with the given arguments after its client name.
    bool startJalvWith (const std::vector<std::string>& arguments, const juce::File& presetFolder = {})
    {
        server = std::make_unique<JackServer> (folder.getChildFile ("jackd.log").getFullPathName().toStdString(), (int) sampleRate, 1024);

        auto environment = server->clientEnvironment();
        environment["LV2_PATH"] = presetFolder == juce::File() ? lv2Path() : lv2Path() + ":" + presetFolder.getFullPathName().toStdString();
        std::vector<std::string> all { "-x", "-n", jalvClient };
        all.insert (all.end(), arguments.begin(), arguments.end());
        jalv = std::make_unique<Jalv> (all, environment, jalvLogPath());

        probe = std::make_unique<JackProbe> (server->name());

        if (! probe->waitForClientPorts (jalvClient, 4, std::chrono::seconds (20)))
        {
            ADD_FAILURE() << "jalv's four audio ports did not appear" << (jalv->hasExited() ? " (jalv has exited)" : "") << "\n" << jalvLog();
            return false;
        }

        probe->connectTo (jalvClient);
        return true;
    }

    // Runs the plug-in in jalv with `state` and returns its answer to `input`
    // (played again after an xrun of the dummy driver).
    juce::AudioBuffer<float> renderInJalv (const juce::AudioBuffer<float>& input, const juce::MemoryBlock& state)
    {
        if (! startJalv (state))
            return {};

        return toBuffer (probe->playAndRecord (toStereo (input), (size_t) input.getNumSamples(), 4));
    }

    std::string jalvLogPath() const { return folder.getChildFile ("jalv.log").getFullPathName().toStdString(); }
    std::string jalvLog() const { return readWholeFile (jalvLogPath()); }

    std::unique_ptr<JackServer> server;
    std::unique_ptr<Jalv> jalv;
    std::unique_ptr<JackProbe> probe;
    juce::File folder;
};

TEST_F (JalvLive, PlaysASavedStateLikeTheProcessorItself)
{
    const auto input = makeSignal ((int) sampleRate, sampleRate);
    const auto state = makeStateBlock (shapedSettings);

    std::string error;
    const auto reference = renderReference (input, sampleRate, state, error);
    ASSERT_EQ (error, "");

    const auto live = renderInJalv (input, state);
    ASSERT_EQ (live.getNumSamples(), input.getNumSamples());

    EXPECT_EQ (maxDifference (live, 0, reference, input.getNumSamples()), 0.0f);
    EXPECT_GT (maxDifference (live, 0, input, input.getNumSamples()), 0.02f) << "the state did not reach the plug-in";
}

// The setting as jalv's control values (-c SYMBOL=VALUE), as a user starts it.
TEST_F (JalvLive, PlaysControlValuesLikeTheProcessorItself)
{
    const auto input = makeSignal ((int) sampleRate, sampleRate);

    std::string error;
    const auto reference = renderReference (input, sampleRate, makeStateBlock (shapedSettings), error);
    ASSERT_EQ (error, "");

    std::vector<std::string> arguments;
    for (const auto& s : shapedSettings)
        arguments.insert (arguments.end(), { "-c", std::string (expectedParameters[s.index].id) + "=" + juce::String (s.value).toStdString() });
    arguments.push_back (uri);

    ASSERT_TRUE (startJalvWith (arguments));
    // jalv may hand the values over after its first cycles have run at the defaults:
    // the bands then glide to them, which takes well under this.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto live = toBuffer (probe->playAndRecord (toStereo (input), (size_t) input.getNumSamples(), 4));
    ASSERT_EQ (live.getNumSamples(), input.getNumSamples());

    EXPECT_EQ (maxDifference (live, 0, reference, input.getNumSamples()), 0.0f);
    EXPECT_GT (maxDifference (live, 0, input, input.getNumSamples()), 0.02f) << "the controls did not reach the plug-in";
}

// A band's gain changed from jalv's console while a tone plays: the tone's level glides
// up with no step, and once settled the output is that of the new settings rendered
// from the start. The change lands whenever jalv passes it on, so it is found in the recording.
TEST_F (JalvLive, GainChangedWhileATonePlaysGlidesWithoutAStepAndSettlesOnTheDesign)
{
    const Setting peakAt1k { 5, 1000.0f }, plus12 { 3, 12.0f }; // mid-low frequency and gain
    constexpr double frequency = 1000.0;                         // a whole cycle every 48 samples
    constexpr int cycle = 48;
    constexpr float amplitude = 0.2f;
    const auto total = 3 * (int) sampleRate;

    const auto input = makeTone (frequency, amplitude, total, sampleRate);

    std::string error;
    const auto reference = renderReference (input, sampleRate, makeStateBlock ({ peakAt1k, plus12 }), error);
    ASSERT_EQ (error, "");
    ASSERT_EQ (reference.getNumSamples(), total);

    // jalv 1.6.6's console sets control ports only ("set velmoraeq_midLowGain 12" answers
    // "no control named"), so the new setting goes in as a preset, loaded while the tone plays.
    const auto presets = folder.getChildFile ("presets");
    const auto flatPreset = presets.getChildFile ("flat.lv2"), boostPreset = presets.getChildFile ("plus12.lv2");
    writeJalvState (flatPreset, makeStateBlock ({ peakAt1k }));
    writeJalvState (boostPreset, makeStateBlock ({ peakAt1k, plus12 }));
    const auto presetCommand = [] (const juce::File& preset) { return "preset file://" + preset.getChildFile ("state.ttl").getFullPathName().toStdString(); };

    ASSERT_TRUE (startJalv (makeStateBlock ({ peakAt1k }), presets));
    ASSERT_TRUE (jalv->send ("presets")); // jalv reads the preset bundles' data here, not at start

    const auto stereoInput = toStereo (input);
    std::optional<StereoSignal> take;

    for (int attempt = 0; attempt < 4 && ! take.has_value(); ++attempt)
    {
        // A replay starts from the flat band again, after its glide back has ended.
        ASSERT_TRUE (jalv->send (presetCommand (flatPreset))) << jalvLog();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));

        std::thread mover ([&]
                           {
                               std::this_thread::sleep_for (std::chrono::milliseconds (1200));
                               jalv->send (presetCommand (boostPreset));
                           });
        try
        {
            take = probe->tryTake (stereoInput, (size_t) total);
        }
        catch (...)
        {
            mover.join();
            throw;
        }

        mover.join();
    }

    ASSERT_TRUE (take.has_value()) << "no run without an xrun in four attempts";
    const auto recorded = toBuffer (*take);

    // Until the change the band is flat: the tone passes unchanged.
    int onset = -1;
    for (int i = 0; i < total && onset < 0; ++i)
        if (std::abs (recorded.getSample (0, i) - input.getSample (0, i)) > 1.0e-4f)
            onset = i;

    ASSERT_GE (onset, 0) << "the preset never reached the plug-in\n" << presetCommand (boostPreset) << "\n" << jalvLog();
    ASSERT_GT (onset, (int) sampleRate / 4) << "the tone changed before the preset was loaded\n" << jalvLog();
    ASSERT_LT (onset, total - (int) sampleRate) << "the preset came too late to settle\n" << jalvLog();

    const auto designDb = cycleGainDb (reference, input, total - cycle, cycle);
    EXPECT_NEAR (designDb, plus12.value, 0.5f) << "a peak at the tone's own frequency";

    // The level rises steadily from 10 % to 90 % of the way over tens of milliseconds
    // (two one-pole stages in dB): a step, per sample or per block, would take a cycle or two.
    const auto glide = measureGlide (recorded, input, onset, cycle, designDb, sampleRate);
    ASSERT_GE (glide.rise10, 0);
    ASSERT_GE (glide.rise90, 0) << "the level never came near the design";
    const auto riseMs = glide.riseMilliseconds (sampleRate);
    EXPECT_GT (riseMs, 10.0) << "the level jumped";
    EXPECT_LT (riseMs, 100.0) << "the glide is far slower than it should be";
    EXPECT_LT (glide.largestFall, 0.05f) << "the level went down on its way up";

    // A quarter second after the change the glide is over.
    for (int start = onset + (int) sampleRate / 4; start + cycle <= total; start += cycle)
        ASSERT_NEAR (cycleGainDb (recorded, input, start, cycle), designDb, 0.05f) << "at " << 1000.0 * (start - onset) / sampleRate << " ms after the change";

    // The level rises slowly enough to add next to nothing to the tone's own largest step.
    const auto peak = recorded.getMagnitude (0, 0, total);
    EXPECT_LT (largestSampleStep (recorded), 1.02f * largestSineStep (peak, frequency, sampleRate));

    // The last half second, sample by sample: within -70 dB of the design rendered from the start.
    const auto worst = maxDifferenceFrom (recorded, reference, total - (int) sampleRate / 2);
    EXPECT_LT (worst, peak * std::pow (10.0f, -70.0f / 20.0f));
}
} // namespace
