// The LV2 in Debian's Audacity 3.2.4, driven through its script pipe under a private
// Xvfb: the plug-in scan, the script command, and a scripted render against
// velmoraeq-render.

#include <gtest/gtest.h>

#include "AudacityInstance.h"
#include "PluginTestSupport.h"
#include "XvfbServer.h"

#include <regex>

namespace
{
using namespace plugintest;

const std::string uri = VELMORAEQ_LV2_URI;

// Audacity's command for the effect: its name with only the first letter capital.
const std::string effectCommand = "Velmoraeq";

// Audacity 3.2.4 ignores the parameters written after an LV2 effect's script command
// (Ardour's own LV2s alike) but applies a saved preset by name, so the settings reach
// the render as a user preset, as the dialog's "Save Preset..." stores it: the port
// names and values in pluginsettings.cfg, under the plug-in's ID in base64.
const std::string presetName = "shaped";

std::string presetParameters (const std::vector<Setting>& settings)
{
    std::string text = "Enabled=\"1\"";

    for (int i = 0; i < 12; ++i)
    {
        auto value = expectedParameters[i].defaultValue;

        for (const auto& s : settings)
            if (s.index == i)
                value = s.value;

        text += " " + std::string (expectedParameters[i].name) + "=\"" + juce::String (value).toStdString() + "\"";
    }

    return text;
}

std::string pluginSettingsWithPreset (const std::vector<Setting>& settings)
{
    const juce::String id = "Effect_LV2_Oskerwand_VelmoraEQ";
    const auto key = juce::Base64::toBase64 (id.toRawUTF8(), id.getNumBytesAsUTF8()).replace ("=", "\\=");
    return "pluginsettingsversion=1.0\n[pluginsettings/base64\\:" + key.toStdString() + "/private/UserPresets/" + presetName
           + "]\nParameters=" + presetParameters (settings) + "\n";
}

// One Audacity for the suite: it takes seconds to start and scans the plug-ins once.
class AudacityHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (! AudacityInstance::isInstalled())
            return;

        folder = std::make_unique<juce::TemporaryFile> ("velmoraeq-audacity");
        folder->getFile().createDirectory();
        const auto path = folder->getFile().getFullPathName().toStdString();
        display = std::make_unique<XvfbServer> (path + "/xvfb.log", 1280, 800);
        audacity = std::make_unique<AudacityInstance> (path, display->display(), VELMORAEQ_LV2_BUNDLE,
                                                       pluginSettingsWithPreset (shapedSettings));
    }

    static void TearDownTestSuite()
    {
        audacity.reset();
        display.reset();
        if (folder != nullptr)
            folder->getFile().deleteRecursively();
        folder.reset();
    }

    void SetUp() override
    {
        if (audacity == nullptr)
            GTEST_SKIP() << "Audacity with mod-script-pipe is not installed (Debian package audacity)";
    }

    static juce::File workFile (const char* name) { return folder->getFile().getChildFile (name); }

    static std::string run (const std::string& command)
    {
        const auto answer = audacity->command (command);

        if (! answer)
            ADD_FAILURE() << command << ": no answer (a dialog may be open; see " << audacity->logFile() << ")";
        else if (! answer->succeeded)
            ADD_FAILURE() << command << " failed: " << answer->text;

        return answer ? answer->text : std::string();
    }

    static inline std::unique_ptr<juce::TemporaryFile> folder;
    static inline std::unique_ptr<XvfbServer> display;
    static inline std::unique_ptr<AudacityInstance> audacity;
};

// The scan's record of the plug-in: the keys of the registry section whose Path is `uri`.
std::map<std::string, std::string> registryEntry (const std::string& registry)
{
    std::map<std::string, std::string> entry;
    bool inside = false;

    for (const auto& line : linesOf (registry))
    {
        if (! line.empty() && line.front() == '[')
        {
            if (inside)
                break;
            entry.clear();
            continue;
        }

        const auto equals = line.find ('=');

        if (equals == std::string::npos)
            continue;

        entry[line.substr (0, equals)] = line.substr (equals + 1);
        inside = inside || (line.substr (0, equals) == "Path" && line.substr (equals + 1) == uri);
    }

    return inside ? entry : std::map<std::string, std::string> {};
}

TEST_F (AudacityHost, ScanMarksThePluginValidAndEnabled)
{
    const auto entry = registryEntry (audacity->pluginRegistry());
    ASSERT_FALSE (entry.empty()) << "no plug-in with Path=" << uri << " in\n" << audacity->pluginRegistry();
    EXPECT_EQ (entry.at ("Valid"), "1");
    EXPECT_EQ (entry.at ("Enabled"), "1");
    EXPECT_EQ (entry.at ("Name"), "VelmoraEQ");
    EXPECT_EQ (entry.at ("EffectFamily"), "LV2");
}

TEST_F (AudacityHost, ScriptCommandsListTheEffect)
{
    const auto commands = run ("GetInfo: Type=Commands Format=JSON");
    EXPECT_TRUE (std::regex_search (commands, std::regex ("\\{ \"id\":\"" + effectCommand + "\", \"name\":\"VelmoraEQ\""))) << commands;
}

TEST_F (AudacityHost, ScriptedRenderWithASavedPresetEqualsTheRenderer)
{
    constexpr double sampleRate = 48000.0;
    const auto input = makeSignal ((int) sampleRate * 2, sampleRate);
    const auto in = workFile ("in.wav"), out = workFile ("out.wav");
    ASSERT_TRUE (writeFloatWav (in, input, sampleRate));
    out.deleteFile();

    run ("Import2: Filename=" + in.getFullPathName().toStdString());
    run ("SelectAll:");
    run (effectCommand + ": Use_Preset=\"User Preset:" + presetName + "\"");
    run ("Export2: Filename=" + out.getFullPathName().toStdString() + " NumChannels=2");
    run ("SelectAll:");
    run ("RemoveTracks:");

    std::string error;
    const auto expected = renderReference (input, sampleRate, makeStateBlock (shapedSettings), error);
    ASSERT_TRUE (error.empty()) << error;

    const auto rendered = readWav (out);
    ASSERT_EQ (rendered.getNumChannels(), 2);
    ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());
    EXPECT_EQ (maxDifference (rendered, 0, expected, expected.getNumSamples()), 0.0f);
}
} // namespace
