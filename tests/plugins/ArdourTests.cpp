// The LV2 in Debian's Ardour 7, without its window: a session records white noise
// from the dummy backend, the plug-in goes on the track with its ports set and one
// port automated, the session is reopened, and its export is compared with
// velmoraeq-render.

#include <gtest/gtest.h>

#include "ArdourTools.h"
#include "PluginTestSupport.h"

#include <sstream>

namespace
{
using namespace plugintest;

const std::string uri = VELMORAEQ_LV2_URI;
const std::string scripts = VELMORAEQ_ARDOUR_SCRIPTS;
constexpr double sampleRate = 48000.0;

// LowGain is automated to its shaped value; its own port holds another, so that an
// export at the shaped value shows that the automation played.
constexpr int automatedIndex = 0;
constexpr float manualValue = -3.0f;

std::string portArgument (int index, float value)
{
    return std::string (expectedParameters[index].name) + "=" + juce::String (value).toStdString();
}

// What read-session.lua printed for one control port.
struct PortReading
{
    double value = 0;
    std::string state;
    std::vector<std::pair<long long, double>> points; // time in samples, value
};

std::map<std::string, PortReading> readPorts (const std::string& output)
{
    std::map<std::string, PortReading> ports;

    for (const auto& line : linesOf (output))
    {
        std::istringstream words (line);
        std::string tag, label;
        PortReading reading;

        if (! (words >> tag >> label >> reading.value >> reading.state) || tag != "port")
            continue;

        for (std::string point; words >> point;)
            if (const auto colon = point.find (':'); colon != std::string::npos)
                reading.points.emplace_back (std::stoll (point.substr (0, colon)), std::stod (point.substr (colon + 1)));

        ports[label] = reading;
    }

    return ports;
}

float shapedValue (int index)
{
    for (const auto& s : shapedSettings)
        if (s.index == index)
            return s.value;

    return expectedParameters[index].defaultValue;
}

// One session for the suite: recording it takes a few seconds.
class ArdourHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (! ArdourTools::isInstalled())
            return;

        folder = std::make_unique<juce::TemporaryFile> ("velmoraeq-ardour");
        folder->getFile().createDirectory();
        tools = std::make_unique<ArdourTools> (folder->getFile().getFullPathName().toStdString(), VELMORAEQ_LV2_BUNDLE);

        std::vector<std::string> arguments { sessionFolder(), "eq", uri, "1" };
        arguments.push_back (portArgument (automatedIndex, manualValue));

        for (const auto& s : shapedSettings)
            arguments.push_back ((s.index == automatedIndex ? "automate:" : "") + portArgument (s.index, s.value));

        made = tools->runScript (scripts + "/make-session.lua", arguments);

        for (const auto& line : linesOf (made.out))
            if (line.rfind ("made ", 0) == 0)
                takeLength = std::stoll (line.substr (5));
    }

    static void TearDownTestSuite()
    {
        tools.reset();
        if (folder != nullptr)
            folder->getFile().deleteRecursively();
        folder.reset();
    }

    void SetUp() override
    {
        if (tools == nullptr)
            GTEST_SKIP() << "Ardour 7's session tools are not installed (Debian package ardour)";

        ASSERT_EQ (made.exitCode, 0) << made.out << made.err;
        ASSERT_GT (takeLength, (long long) sampleRate / 2) << made.out;
    }

    static std::string sessionFolder() { return folder->getFile().getChildFile ("session").getFullPathName().toStdString(); }

    static juce::AudioBuffer<float> exportSnapshot (const std::string& snapshot)
    {
        const auto file = folder->getFile().getChildFile (snapshot + ".wav");
        const auto result = tools->exportFloat (sessionFolder(), snapshot, file.getFullPathName().toStdString());
        EXPECT_EQ (result.exitCode, 0) << result.out << result.err;
        return readWav (file);
    }

    static inline std::unique_ptr<juce::TemporaryFile> folder;
    static inline std::unique_ptr<ArdourTools> tools;
    static inline ProcessResult made;
    static inline long long takeLength = 0;
};

TEST_F (ArdourHost, ReopenedSessionKeepsThePortValuesAndTheAutomation)
{
    const auto read = tools->runScript (scripts + "/read-session.lua", { sessionFolder(), "eq" });
    ASSERT_EQ (read.exitCode, 0) << read.out << read.err;
    EXPECT_NE (read.out.find ("active true"), std::string::npos) << read.out;

    const auto ports = readPorts (read.out);
    ASSERT_EQ (ports.size(), 13u) << read.out; // the twelve and Enabled
    EXPECT_EQ (ports.at ("Enabled").value, 1.0);

    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (expectedParameters[i].name);
        const auto& port = ports.at (expectedParameters[i].name);

        // Playing automation sets its port, even with the transport stopped.
        EXPECT_EQ ((float) port.value, shapedValue (i));

        if (i != automatedIndex)
        {
            EXPECT_EQ (port.state, "Off");
            EXPECT_TRUE (port.points.empty());
            continue;
        }

        EXPECT_EQ (port.state, "Play");
        ASSERT_GE (port.points.size(), 2u);
        EXPECT_EQ (port.points.front().first, 0);
        // The list keeps musical time, which rounds the end by a few samples.
        EXPECT_NEAR ((double) port.points.back().first, (double) takeLength, 64.0);

        for (const auto& point : port.points)
            EXPECT_EQ ((float) point.second, shapedValue (i));
    }
}

TEST_F (ArdourHost, ExportOfTheReopenedSessionEqualsTheRendererAtTheAutomatedValue)
{
    // "dry" is the same session with the plug-in inactive: its export is what the
    // plug-in was given.
    const auto dry = exportSnapshot ("dry");
    const auto exported = exportSnapshot ("eq");
    ASSERT_EQ (dry.getNumChannels(), 2);
    ASSERT_EQ (exported.getNumChannels(), 2);
    ASSERT_EQ (exported.getNumSamples(), dry.getNumSamples());
    ASSERT_NEAR ((double) dry.getNumSamples(), (double) takeLength, 64.0);
    ASSERT_GT (dry.getRMSLevel (0, 0, dry.getNumSamples()), 0.01f) << "the take is silent";

    std::string error;
    const auto expected = renderReference (dry, sampleRate, makeStateBlock (shapedSettings), error);
    ASSERT_TRUE (error.empty()) << error;
    ASSERT_EQ (expected.getNumSamples(), dry.getNumSamples());
    EXPECT_EQ (maxDifference (exported, 0, expected, expected.getNumSamples()), 0.0f);

    // At the port's own value the export would differ: the automation played.
    auto manual = shapedSettings;
    for (auto& s : manual)
        if (s.index == automatedIndex)
            s.value = manualValue;

    const auto atManualValue = renderReference (dry, sampleRate, makeStateBlock (manual), error);
    ASSERT_TRUE (error.empty()) << error;
    EXPECT_GT (maxDifference (exported, 0, atManualValue, atManualValue.getNumSamples()), 1.0e-3f);
}
} // namespace
