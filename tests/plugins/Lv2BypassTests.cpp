// The host's bypass of the LV2, as a host drives it: the control port designated
// lv2:enabled, found by its designation; the gains through the control ports whose
// symbols are the parameters' IDs.

#include <gtest/gtest.h>

#include "BypassSwitch.h"
#include "HostedLv2.h"
#include "PluginTestSupport.h"

#include <iostream>

namespace
{
using namespace plugintest;

const char* const boostedGains[] = { "lowGain", "midLowGain", "midHighGain", "highGain" };

// The shared test host, with the four gains boosted to +12 dB and the control input
// designated lv2:enabled found by its designation, as a host finds it.
class BypassHost
{
public:
    explicit BypassHost (LilvWorldOfBundle& lv2)
        : hosted (lv2, BypassSwitch::sampleRate, BlockOption::int32, BypassSwitch::blockSize)
    {
        if (! hosted.isValid())
            return;

        for (const auto* id : boostedGains)
            hosted.control (id) = 12.0f;

        auto* enabledDesignation = lilv_new_uri (lv2.world, LV2_CORE_PREFIX "enabled");

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (lv2.plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
            auto* designation = lilv_port_get (lv2.plugin, port, lv2.node (LV2_CORE__designation));

            if (designation != nullptr && lilv_node_equals (designation, enabledDesignation)
                && lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_INPUT_PORT)))
                enabledSymbol = lilv_node_as_string (lilv_port_get_symbol (lv2.plugin, port));

            lilv_node_free (designation);
        }

        lilv_node_free (enabledDesignation);
    }

    bool isValid() const { return hosted.isValid(); }

    void setEnabled (bool enabled) { hosted.control (enabledSymbol) = enabled ? 1.0f : 0.0f; }

    void process (juce::AudioBuffer<float>& block)
    {
        std::array<std::vector<float>, 2> in;

        for (int ch = 0; ch < 2; ++ch)
            in[(size_t) ch].assign (block.getReadPointer (ch), block.getReadPointer (ch) + block.getNumSamples());

        const auto out = hosted.run (in);

        for (int ch = 0; ch < 2; ++ch)
            std::copy (out[(size_t) ch].begin(), out[(size_t) ch].end(), block.getWritePointer (ch));
    }

    std::string enabledSymbol;

private:
    HostedInstance hosted;
};

class Lv2Bypass : public ::testing::TestWithParam<bool>
{
};

TEST_P (Lv2Bypass, SwitchingEnabledDoesNotClick)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    BypassHost host (lv2);
    ASSERT_TRUE (host.isValid());
    ASSERT_FALSE (host.enabledSymbol.empty()) << "no control input designated lv2:enabled";

    const auto splatter = BypassSwitch::splatter (
        GetParam(),
        [&] (bool bypassed) { host.setEnabled (! bypassed); },
        [&] (juce::AudioBuffer<float>& block) { host.process (block); });

    std::cout << "LV2 bypass " << (GetParam() ? "on" : "off") << ": splatter " << splatter << " dB" << std::endl;
    EXPECT_LE (splatter, -80.0);
}

// The gains reached the bands: enabled, the tones come out louder than they went in.
TEST (Lv2Bypass, TheBoostedGainsReachTheBands)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    BypassHost host (lv2);
    ASSERT_TRUE (host.isValid());
    host.setEnabled (true);

    juce::AudioBuffer<float> block (2, BypassSwitch::blockSize);
    float inPeak = 0.0f, outPeak = 0.0f;

    for (int b = 0; b < 40; ++b)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto sample = 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1600.0 * (b * block.getNumSamples() + i) / BypassSwitch::sampleRate);
            block.setSample (0, i, sample);
            block.setSample (1, i, sample);
        }

        inPeak = std::max (inPeak, block.getMagnitude (0, block.getNumSamples()));
        host.process (block);
        if (b >= 20)
            outPeak = std::max (outPeak, block.getMagnitude (0, block.getNumSamples()));
    }

    // +12 dB at the mid-low band's centre.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (outPeak / inPeak), 12.0f, 0.5f);
}

INSTANTIATE_TEST_SUITE_P (Switched, Lv2Bypass, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "On" : "Off"; });
} // namespace
