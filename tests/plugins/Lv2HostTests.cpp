// The built VelmoraEQ.lv2 bundle in Debian's LV2 tools: lv2ls, lv2info, lv2_validate,
// and jalv running it live on a private JACK dummy server.

#include <gtest/gtest.h>

#include "JackRig.h"
#include "LilvBundle.h"
#include "PluginTestSupport.h"

#include <lilv/lilv.h>

#include <csignal>
#include <fcntl.h>
#include <regex>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using namespace plugintest;

const std::string uri = VELMORAEQ_LV2_URI;
const juce::File bundle { VELMORAEQ_LV2_BUNDLE };

std::string lv2PathEntry() { return "LV2_PATH=" + bundle.getParentDirectory().getFullPathName().toStdString(); }

ProcessResult runLv2Tool (const std::vector<std::string>& command)
{
    return runProcess (command, { lv2PathEntry() });
}

std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in (text);

    for (std::string line; std::getline (in, line);)
        result.push_back (line);

    return result;
}

//==============================================================================
TEST (Lv2Tools, Lv2lsListsTheBundleUnderItsOwnUri)
{
    const auto result = runLv2Tool ({ "lv2ls" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    const auto listed = lines (result.out);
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

    // Parameters are listed in host-index order.
    const auto writable = dsp.fromFirstOccurrenceOf ("patch:writable", false, false).upToFirstOccurrenceOf (";", false, false);
    int previous = -1;

    for (const auto& p : expectedParameters)
    {
        const auto position = writable.indexOf ("plug:" + juce::String (p.id) + "\n") >= 0
                                  ? writable.indexOf ("plug:" + juce::String (p.id) + "\n")
                                  : writable.indexOf ("plug:" + juce::String (p.id) + " ");
        EXPECT_GT (position, previous) << p.id << " in\n" << writable;
        previous = position;
    }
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

        for (const auto& line : lines (text))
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
    EXPECT_EQ (info.count ("InputPort", "lv2core#ControlPort") + info.count ("InputPort", "AtomPort"), 3)
        << "the framework's control input (atom), free-wheeling and enabled ports\n" << result.out;
}

// lv2info (lilv 0.24) prints no patch parameters, so they are read here through
// lilv itself (LilvBundle.h).
TEST (Lv2Tools, HostLibrarySeesTwelveParametersWithLabelsRangesAndDefaults)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    std::vector<std::string> expectedUris;

    for (const auto& p : expectedParameters)
        expectedUris.push_back (uri + ":" + p.id);

    std::sort (expectedUris.begin(), expectedUris.end());
    EXPECT_EQ (lv2.values (uri, "http://lv2plug.in/ns/ext/patch#writable"), expectedUris);
    EXPECT_EQ (lv2.values (uri, "http://lv2plug.in/ns/ext/patch#readable"), expectedUris);

    for (const auto& p : expectedParameters)
    {
        const auto parameter = uri + ":" + p.id;
        EXPECT_EQ (lv2.value (parameter, LILV_NS_RDF "type"), LILV_NS_LV2 "Parameter") << p.id;
        EXPECT_EQ (lv2.value (parameter, LILV_NS_RDFS "label"), p.name) << p.id;
        EXPECT_EQ (lv2.value (parameter, LILV_NS_RDFS "range"), "http://lv2plug.in/ns/ext/atom#Float") << p.id;
        EXPECT_EQ (lv2.number (parameter, LILV_NS_LV2 "minimum"), p.minimum) << p.id;
        EXPECT_EQ (lv2.number (parameter, LILV_NS_LV2 "maximum"), p.maximum) << p.id;
        EXPECT_EQ (lv2.number (parameter, LILV_NS_LV2 "default"), p.defaultValue) << p.id;
    }
}
} // namespace

namespace
{
//==============================================================================
// lv2_validate checks the bundle's Turtle against the LV2 vocabularies. The
// framework's generator writes a few statements the vocabularies do not allow;
// they are named here, and anything else fails the test.
struct Finding
{
    const char* message;
    const char* detail; // part of the subject, predicate or object lines
};

const Finding frameworkFindings[] = {
    // lv2:Plugin carries doap:maintainer and doap:release, which the doap vocabulary
    // gives to doap:Project only.
    { "Subject not in domain <http://usefulinc.com/ns/doap#Project>", "doap#maintainer" },
    { "Subject not in domain <http://usefulinc.com/ns/doap#Project>", "doap#release" },
    // ui.ttl lists the ui:noUserResize feature as extension data and the options
    // interface (extension data) as a feature.
    { "Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>", "ui#noUserResize" },
    { "Object not in range <http://lv2plug.in/ns/lv2core#Feature>", "options#interface" },
    // The program preset in manifest.ttl stores the program number under a key
    // ("<uri>:Program") that the framework describes nowhere.
    { "Use of undefined property", ":Program\n" },
    { "has no label", ":Program\n" },
};

TEST (Lv2Tools, ValidatorFindsNothingBeyondTheFrameworksKnownFindings)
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

    for (const auto& line : lines (output))
    {
        if (line.rfind ("error:", 0) == 0 || line.rfind ("warning:", 0) == 0)
            findings.push_back (line + "\n");
        else if (! findings.empty() && ! line.empty() && std::isspace ((unsigned char) line[0]))
            findings.back() += line + "\n";
        else if (! line.empty())
            findings.emplace_back(); // anything else ends the finding
    }

    for (const auto& finding : findings)
    {
        if (finding.empty())
            continue;

        const auto known = std::any_of (std::begin (frameworkFindings), std::end (frameworkFindings), [&] (const Finding& f)
                                        { return finding.find (f.message) != std::string::npos && finding.find (f.detail) != std::string::npos; });
        EXPECT_TRUE (known) << "lv2_validate finding of our own:\n" << finding;
    }
}
} // namespace

namespace
{
//==============================================================================
// jalv as a child process with its stdin held open (it reads commands there).
class Jalv
{
public:
    Jalv (const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& logPath)
    {
        int fds[2];

        if (::pipe (fds) != 0)
            return;

        std::vector<std::string> command { "jalv" };
        command.insert (command.end(), args.begin(), args.end());
        auto argv = nullTerminated (command);
        auto envStrings = environmentWith (environment);
        auto envp = nullTerminated (envStrings);

        // The write end must not leak into jalv, or it would never see end of input.
        ::fcntl (fds[1], F_SETFD, FD_CLOEXEC);
        pid = spawnTiedToThisProcess (argv, envp.data(), fds[0], logPath);
        ::close (fds[0]);
        stdinWrite = fds[1];
    }

    ~Jalv()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);

            for (int i = 0; i < 50 && ::waitpid (pid, nullptr, WNOHANG) != pid; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));

            if (::kill (pid, 0) == 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        if (stdinWrite >= 0)
            ::close (stdinWrite);
    }

    bool hasExited() const { return pid <= 0 || ::waitpid (pid, nullptr, WNOHANG) == pid; }

private:
    pid_t pid = -1;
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

    void SetUp() override
    {
        folder = juce::File::createTempFile ("velmoraeq-jalv");
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Runs the plug-in in jalv with `state` and returns its answer to `input`
    // (tried again after an xrun of the dummy driver).
    juce::AudioBuffer<float> renderInJalv (const juce::AudioBuffer<float>& input, const juce::MemoryBlock& state)
    {
        JackServer server (sampleRate, 1024);
        EXPECT_TRUE (server.isRunning()) << server.getLog();

        if (! server.isRunning())
            return {};

        writeJalvState (folder.getChildFile ("state"), state);
        const auto log = folder.getChildFile ("jalv.log").getFullPathName().toStdString();
        Jalv jalv ({ "-x", "-n", "velmoraeq-lv2", "-l", folder.getChildFile ("state").getFullPathName().toStdString() },
                   { lv2PathEntry(), server.environmentEntry() }, log);

        JackPlayRecord rig (server.getName());
        EXPECT_TRUE (rig.isOpen());

        std::vector<std::string> ins, outs;

        for (int waited = 0; waited < 20000 && (ins.size() < 2 || outs.size() < 2) && ! jalv.hasExited(); waited += 100)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            ins = rig.audioPortsOf ("velmoraeq-lv2", true);
            outs = rig.audioPortsOf ("velmoraeq-lv2", false);
        }

        EXPECT_EQ (ins.size(), 2u) << readWholeFile (log);
        EXPECT_EQ (outs.size(), 2u) << readWholeFile (log);

        if (! rig.connect (ins, outs))
        {
            ADD_FAILURE() << "cannot connect to jalv's ports\n" << readWholeFile (log);
            return {};
        }

        juce::AudioBuffer<float> recorded;

        for (int attempt = 0; attempt < 4; ++attempt)
            if (rig.playAndRecord (input, recorded, 30000))
                return recorded;

        ADD_FAILURE() << "no run without an xrun in four attempts";
        return {};
    }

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

    EXPECT_LE (maxDifference (live, 0, reference, input.getNumSamples()), 1e-6f);
    EXPECT_GT (maxDifference (live, 0, input, input.getNumSamples()), 0.02f) << "the state did not reach the plug-in";
}
} // namespace
