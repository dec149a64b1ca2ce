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

// Every port connected: audio to the host's buffers, control inputs at their default
// (a boosted gain at +12 dB).
class BypassHost
{
public:
    static constexpr int maxBlock = BypassSwitch::blockSize;

    explicit BypassHost (LilvWorldOfBundle& lv2)
        : instance (lilv_plugin_instantiate (lv2.plugin, BypassSwitch::sampleRate, features.list()))
    {
        if (instance == nullptr)
            return;

        const auto numPorts = lilv_plugin_get_num_ports (lv2.plugin);
        controls.resize (numPorts, 0.0f);
        auto* enabledDesignation = lilv_new_uri (lv2.world, LV2_CORE_PREFIX "enabled");

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (lv2.plugin, port));
            const auto isInput = lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_INPUT_PORT));

            if (lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_AUDIO_PORT)))
            {
                auto& channels = isInput ? inputs : outputs;
                channels.push_back (std::vector<float> (maxBlock));
                lilv_instance_connect_port (instance, i, channels.back().data());
            }
            else if (lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_CONTROL_PORT)))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (lv2.plugin, port, &defaultValue, nullptr, nullptr);
                controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);

                if (isInput && std::find (std::begin (boostedGains), std::end (boostedGains), symbol) != std::end (boostedGains))
                {
                    controls[i] = 12.0f;
                    ++gainPorts;
                }

                auto* designation = lilv_port_get (lv2.plugin, port, lv2.node (LV2_CORE__designation));
                if (isInput && designation != nullptr && lilv_node_equals (designation, enabledDesignation))
                    enabledPort = (int) i;
                lilv_node_free (designation);

                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }

        lilv_node_free (enabledDesignation);
        lilv_instance_activate (instance);
    }

    ~BypassHost()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr && inputs.size() == 2 && outputs.size() == 2; }

    void setEnabled (bool enabled) { controls[(size_t) enabledPort] = enabled ? 1.0f : 0.0f; }

    void process (juce::AudioBuffer<float>& block)
    {
        const auto numSamples = block.getNumSamples();

        for (size_t ch = 0; ch < 2; ++ch)
            std::copy (block.getReadPointer ((int) ch), block.getReadPointer ((int) ch) + numSamples, inputs[ch].begin());

        lilv_instance_run (instance, (uint32_t) numSamples);

        for (size_t ch = 0; ch < 2; ++ch)
            std::copy (outputs[ch].begin(), outputs[ch].begin() + numSamples, block.getWritePointer ((int) ch));
    }

    int enabledPort = -1, gainPorts = 0;

private:
    HostFeatures features { BlockOption::int32, maxBlock };
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float> controls;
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
    ASSERT_GE (host.enabledPort, 0) << "no control input designated lv2:enabled";
    ASSERT_EQ (host.gainPorts, 4);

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
