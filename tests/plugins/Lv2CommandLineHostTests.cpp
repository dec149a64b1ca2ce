// The LV2 plug-in in the command-line hosts that render files with it: lilv's
// lv2apply (each parameter set with -c) and ecasound (-elv2:URI,values...). Each
// renders 32-bit float samples bit-identical to velmoraeq-render's at the same setting.

#include <gtest/gtest.h>

#include "PluginTestSupport.h"

#include <functional>

namespace
{
using namespace plugintest;

const std::string uri = VELMORAEQ_LV2_URI;

std::string lv2Path() { return juce::File (VELMORAEQ_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString(); }

// Every parameter's value in the host order: the setting's, or the default.
std::vector<float> valuesOf (const std::vector<Setting>& settings)
{
    std::vector<float> values;

    for (const auto& p : expectedParameters)
        values.push_back (p.defaultValue);

    for (const auto& s : settings)
        values[(size_t) s.index] = s.value;

    return values;
}

std::string text (float value) { return juce::String (value).toStdString(); }

struct CommandLineHost
{
    const char* name;
    std::function<std::vector<std::string> (const std::string& in, const std::string& out, const std::vector<float>& values)> command;
};

const CommandLineHost hosts[] = {
    { "lv2apply",
      [] (const std::string& in, const std::string& out, const std::vector<float>& values)
      {
          std::vector<std::string> command { "lv2apply", "-i", in, "-o", out };

          for (size_t i = 0; i < values.size(); ++i)
              command.insert (command.end(), { "-c", expectedParameters[i].id, text (values[i]) });

          command.push_back (uri);
          return command;
      } },
    { "ecasound",
      [] (const std::string& in, const std::string& out, const std::vector<float>& values)
      {
          // ecasound sets a port it is given no value for to 0, not to its default: the
          // enabled switch (the last port) is given too.
          auto effect = "-elv2:" + uri;

          for (const auto value : values)
              effect += "," + text (value);

          return std::vector<std::string> { "ecasound", "-q", "-f:f32_le,2,48000", "-i", in, effect + ",1", "-o", out };
      } },
};

class CommandLineHosts : public ::testing::TestWithParam<CommandLineHost>
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("velmoraeq-lv2-hosts");
        folder.createDirectory();
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};

void PrintTo (const CommandLineHost& host, std::ostream* os) { *os << host.name; }

// At a flat setting the renderer copies its input without running the processor, so
// only a shaped setting compares the processing itself.
TEST_P (CommandLineHosts, RenderLikeTheRendererAtTheSameSetting)
{
    constexpr double sampleRate = 48000.0;
    const auto input = makeSignal ((int) sampleRate, sampleRate);
    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");
    ASSERT_TRUE (writeFloatWav (in, input, sampleRate));

    std::string error;
    const auto reference = renderReference (input, sampleRate, makeStateBlock (shapedSettings), error);
    ASSERT_EQ (error, "");

    const auto result = runProcess (GetParam().command (in.getFullPathName().toStdString(), out.getFullPathName().toStdString(), valuesOf (shapedSettings)),
                                    { { "LV2_PATH", lv2Path() } });
    ASSERT_EQ (result.exitCode, 0) << result.out << result.err;

    const auto rendered = readWav (out);
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples()) << result.out << result.err;
    EXPECT_EQ (maxDifference (rendered, 0, reference, input.getNumSamples()), 0.0f);
    EXPECT_GT (maxDifference (rendered, 0, input, input.getNumSamples()), 0.02f) << "the values did not reach the plug-in";
}

INSTANTIATE_TEST_SUITE_P (Lv2, CommandLineHosts, ::testing::ValuesIn (hosts),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
