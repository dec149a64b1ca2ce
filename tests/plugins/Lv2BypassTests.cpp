// The host's bypass of the LV2, as a host drives it: the control port designated
// lv2:enabled, found by its designation. The gains are set the way the plug-in's data
// offers: a control port whose symbol is the parameter's ID, or else a patch:Set of
// the parameter's property on the atom input.

#include <gtest/gtest.h>

#include "BypassSwitch.h"
#include "LilvBundle.h"
#include "Lv2HostFeatures.h"
#include "PluginTestSupport.h"

#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>

#include <iostream>

namespace
{
using namespace plugintest;

const char* const boostedGains[] = { "lowGain", "midLowGain", "midHighGain", "highGain" };

// Every port connected: audio to the host's buffers, control inputs at their default
// (a boosted gain at +12 dB), atom ports to sequences.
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
            else if (lilv_port_is_a (lv2.plugin, port, lv2.node (LV2_ATOM__AtomPort)))
            {
                atoms.push_back ({ isInput, std::vector<uint64_t> (4096) });
                lilv_instance_connect_port (instance, i, atoms.back().buffer.data());
            }
        }

        lilv_node_free (enabledDesignation);
        pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (lv2.plugin));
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

        for (auto& atom : atoms)
            prepareSequence (atom);

        lilv_instance_run (instance, (uint32_t) numSamples);
        gainsSent = true;

        for (size_t ch = 0; ch < 2; ++ch)
            std::copy (outputs[ch].begin(), outputs[ch].begin() + numSamples, block.getWritePointer ((int) ch));
    }

    int enabledPort = -1, gainPorts = 0;

private:
    struct AtomPort
    {
        bool isInput;
        std::vector<uint64_t> buffer; // 8-byte aligned, as atoms must be
    };

    // An output's size is its capacity; an input is empty but for the gains, the
    // first time, where there are no control ports for them.
    void prepareSequence (AtomPort& atom)
    {
        const auto capacity = (uint32_t) (atom.buffer.size() * sizeof (uint64_t));

        if (! atom.isInput)
        {
            *reinterpret_cast<LV2_Atom*> (atom.buffer.data()) = { capacity - (uint32_t) sizeof (LV2_Atom), features.map (LV2_ATOM__Chunk) };
            return;
        }

        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, features.urids());
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atom.buffer.data()), capacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        if (! gainsSent && gainPorts == 0)
            for (const auto* id : boostedGains)
            {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &object, 0, features.map (LV2_PATCH__Set));
                lv2_atom_forge_key (&forge, features.map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, features.map ((pluginUri + ":" + id).c_str()));
                lv2_atom_forge_key (&forge, features.map (LV2_PATCH__value));
                lv2_atom_forge_float (&forge, 12.0f);
                lv2_atom_forge_pop (&forge, &object);
            }

        lv2_atom_forge_pop (&forge, &sequence);
    }

    HostFeatures features { maxBlock };
    LilvInstance* instance = nullptr;
    std::string pluginUri;
    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float> controls;
    std::vector<AtomPort> atoms;
    bool gainsSent = false;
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
