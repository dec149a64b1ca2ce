// The LV2 in Debian's Audacity 3.2.4, driven through its script pipe under a private
// Xvfb: the plug-in scan, the script command, a scripted render against
// velmoraeq-render, and the effect's dialog read through the accessibility bus.

#include <gtest/gtest.h>

#include "AccessibleDesktop.h"
#include "AudacityInstance.h"
#include "PluginTestSupport.h"
#include "XvfbServer.h"

#include <algorithm>
#include <regex>
#include <thread>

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

// The dialog's rows as Audacity builds them from the control ports: a label
// "Name(unit):", then the row's widgets (text, the range's two ends around a slider,
// or a choice and its items), up to the next row's label.
struct DialogRow
{
    std::string label;
    std::vector<AccessibleDesktop::Widget> widgets;
};

std::vector<DialogRow> dialogRows (const std::vector<AccessibleDesktop::Widget>& dialog)
{
    std::vector<DialogRow> rows;

    for (const auto& widget : dialog)
    {
        if (widget.role == "label" && widget.name.size() > 1 && widget.name.back() == ':')
            rows.push_back ({ widget.name, {} });
        else if (! rows.empty())
            rows.back().widgets.push_back (widget);
    }

    return rows;
}

std::vector<std::string> namesOf (const std::vector<AccessibleDesktop::Widget>& widgets, const std::string& role)
{
    std::vector<std::string> names;

    for (const auto& widget : widgets)
        if (widget.role == role)
            names.push_back (widget.name);

    return names;
}

// Debian's Audacity 3.2.4 embeds no X11 UI at all (it points suil at an empty module
// folder, so suil cannot load its X11-in-GTK3 wrapper), and opens its own dialog
// instead: each parameter must be there, in order, named, with its unit and range, and
// mid/side as a choice of Mid and Side.
TEST_F (AudacityHost, EffectDialogShowsTheTwelveParametersWithNamesAndUnits)
{
    constexpr double sampleRate = 48000.0;
    const auto in = workFile ("dialog.wav");
    ASSERT_TRUE (writeFloatWav (in, makeSignal ((int) sampleRate / 10, sampleRate), sampleRate));
    run ("Import2: Filename=" + in.getFullPathName().toStdString());
    run ("SelectAll:");

    const AccessibleDesktop desktop (VELMORAEQ_ACCESSIBILITY_PROBE, display->display(), "audacity",
                                     folder->getFile().getFullPathName().toStdString());
    ASSERT_TRUE (desktop.activate ("Effect", "VelmoraEQ...")) << "no enabled \"VelmoraEQ...\" in Audacity's Effect menu";

    // The dialog is built after the menu's action returns.
    std::vector<DialogRow> rows;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while ((rows = dialogRows (desktop.window ("VelmoraEQ"))).size() < 13 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (250));

    // The host's Enabled port follows the twelve.
    ASSERT_EQ (rows.size(), 13u) << "the dialog's rows were not read within 30 s";
    EXPECT_EQ (rows[12].label, "Enabled:");

    for (size_t i = 0; i < 12; ++i)
    {
        const auto& expected = expectedParameters[i];
        const std::string id = expected.id;
        const auto& row = rows[i];
        SCOPED_TRACE (id);

        if (id.size() > 2 && id.compare (id.size() - 2, 2, "MS") == 0)
        {
            EXPECT_EQ (row.label, std::string (expected.name) + ":");
            // The choice's menu reaches the accessibility bus in no fixed order.
            auto choices = namesOf (row.widgets, "menu item");
            std::sort (choices.begin(), choices.end());
            EXPECT_EQ (choices, (std::vector<std::string> { "Mid", "Side" }));
            continue;
        }

        const auto unit = id.compare (id.size() - 4, 4, "Gain") == 0 ? "(db)" : "(hz)";
        EXPECT_EQ (row.label, std::string (expected.name) + unit + ":");
        EXPECT_EQ (namesOf (row.widgets, "slider").size(), 1u);

        // The range's two ends, as Audacity prints them.
        const auto ends = namesOf (row.widgets, "label");
        ASSERT_EQ (ends.size(), 2u);
        EXPECT_FLOAT_EQ (std::stof (ends[0]), expected.minimum);
        EXPECT_FLOAT_EQ (std::stof (ends[1]), expected.maximum);
    }

    // The dialog is modal to the script pipe: applying closes it.
    EXPECT_TRUE (desktop.activate ("VelmoraEQ", "Apply"));
    run ("SelectAll:");
    run ("RemoveTracks:");
}
} // namespace
