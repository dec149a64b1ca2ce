// The LV2 plug-in in a minimal host of our own, built on lilv: which audio ports
// its data lets a host leave unconnected, and what it does with the ports a host
// must connect. A host may leave a port without a buffer only when the data marks
// it lv2:connectionOptional; the framework's wrapper copies from every audio input
// without a check (and fills every output while suspended), so no audio port may
// carry that mark.

#include <gtest/gtest.h>

#include "LilvBundle.h"
#include "Lv2HostFeatures.h"

#include <lv2/atom/atom.h>

#include <map>

namespace
{
using namespace plugintest;

const char* const audioPortSymbols[] = { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" };

class PortProperties : public ::testing::TestWithParam<const char*>
{
};

TEST_P (PortProperties, AudioPortIsOneAHostMustConnect)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    auto* symbol = lilv_new_string (lv2.world, GetParam());
    const auto* port = lilv_plugin_get_port_by_symbol (lv2.plugin, symbol);
    lilv_node_free (symbol);
    ASSERT_NE (port, nullptr);

    EXPECT_TRUE (lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_AUDIO_PORT)));
    EXPECT_FALSE (lilv_port_has_property (lv2.plugin, port, lv2.node (LV2_CORE__connectionOptional)))
        << "a host may leave " << GetParam() << " unconnected, and the wrapper would copy through a null buffer";
}

INSTANTIATE_TEST_SUITE_P (Lv2, PortProperties, ::testing::ValuesIn (audioPortSymbols),
                          [] (const auto& info) { return std::string (info.param); });

TEST (Lv2Ports, ThereAreFourAudioPorts)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    const auto numPorts = lilv_plugin_get_num_ports (lv2.plugin);
    int audioPorts = 0;

    for (uint32_t i = 0; i < numPorts; ++i)
        if (lilv_port_is_a (lv2.plugin, lilv_plugin_get_port_by_index (lv2.plugin, i), lv2.node (LILV_URI_AUDIO_PORT)))
            ++audioPorts;

    EXPECT_EQ (audioPorts, (int) std::size (audioPortSymbols));
}

// Which ports a host connects: all of them, or only those that the plug-in's data
// does not mark lv2:connectionOptional (the others get a null buffer, as the LV2
// rules allow and pluginval's host does).
enum class Connecting { everyPort, onlyRequiredPorts };

// An instance as a host makes it: the framework's wrapper has audio ports, two
// event sequences and three control ports (latency, free-wheeling, enabled).
class HostedInstance
{
public:
    static constexpr int maxBlock = 256;

    HostedInstance (LilvWorldOfBundle& lv2, double sampleRate, Connecting connecting)
        : instance (lilv_plugin_instantiate (lv2.plugin, sampleRate, features.list()))
    {
        if (instance == nullptr)
            return;

        eventsIn.atom = { (uint32_t) sizeof (LV2_Atom_Sequence_Body), features.map (LV2_ATOM__Sequence) };

        const std::map<std::string, void*> buffers {
            { audioPortSymbols[0], audio[0].data() }, { audioPortSymbols[1], audio[1].data() },
            { audioPortSymbols[2], audio[2].data() }, { audioPortSymbols[3], audio[3].data() },
            { "in", &eventsIn }, { "out", eventsOut.data() },
            { "latency", &latency }, { "freeWheeling", &freeWheeling }, { "enabled", &enabled },
        };

        const auto numPorts = lilv_plugin_get_num_ports (lv2.plugin);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (lv2.plugin, port));
            const auto optional = lilv_port_has_property (lv2.plugin, port, lv2.node (LV2_CORE__connectionOptional));
            const auto buffer = buffers.find (symbol);

            if (buffer == buffers.end())
            {
                unknownPorts.push_back (symbol);
                continue;
            }

            if (optional)
                optionalPorts.push_back (symbol);

            lilv_instance_connect_port (instance, i, optional && connecting == Connecting::onlyRequiredPorts ? nullptr : buffer->second);
        }

        lilv_instance_activate (instance);
    }

    ~HostedInstance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr; }

    // Runs one block of `in` (left, right) and returns what the output ports held.
    std::array<std::vector<float>, 2> run (const std::array<std::vector<float>, 2>& in)
    {
        const auto numSamples = in[0].size();

        for (size_t ch = 0; ch < 2; ++ch)
        {
            std::copy (in[ch].begin(), in[ch].end(), audio[ch].begin());
            std::fill (audio[ch + 2].begin(), audio[ch + 2].end(), std::numeric_limits<float>::quiet_NaN());
        }

        // The output sequence's size is its capacity until the plug-in writes it.
        auto* out = reinterpret_cast<LV2_Atom*> (eventsOut.data());
        *out = { (uint32_t) (eventsOut.size() * sizeof (eventsOut[0]) - sizeof (LV2_Atom)), features.map (LV2_ATOM__Chunk) };

        lilv_instance_run (instance, (uint32_t) numSamples);

        return { std::vector<float> (audio[2].begin(), audio[2].begin() + (long) numSamples),
                 std::vector<float> (audio[3].begin(), audio[3].begin() + (long) numSamples) };
    }

    std::vector<std::string> unknownPorts, optionalPorts;

private:
    HostFeatures features { maxBlock };
    LilvInstance* instance = nullptr;
    std::array<std::array<float, maxBlock>, 4> audio {}; // in 1, in 2, out 1, out 2
    LV2_Atom_Sequence eventsIn {};
    std::vector<uint64_t> eventsOut = std::vector<uint64_t> (4096); // 8-byte aligned, as atoms must be
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};

class Hosting : public ::testing::TestWithParam<Connecting>
{
};

// Every host the data allows: one that connects everything, and one that leaves
// every optional port without a buffer. Both must get each channel back unchanged
// from the default (flat) state, in every block length up to the bound.
TEST_P (Hosting, DefaultStatePassesEachChannelThrough)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    HostedInstance host (lv2, 48000.0, GetParam());
    ASSERT_TRUE (host.isValid());
    EXPECT_TRUE (host.unknownPorts.empty()) << "a port this host has no buffer for: " << host.unknownPorts.front();
    EXPECT_EQ (host.optionalPorts, (std::vector<std::string> { "latency", "freeWheeling", "enabled" }));

    juce::Random random (5);
    float worst = 0.0f;

    for (const int numSamples : { 256, 256, 64, 1, 200, 256, 17 })
    {
        // Different noise on the two channels, so that a swapped or mixed pair shows.
        std::array<std::vector<float>, 2> in;

        for (size_t ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                in[ch].push_back ((random.nextFloat() * 2.0f - 1.0f) * (ch == 0 ? 0.5f : 0.25f));

        const auto out = host.run (in);

        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < in[ch].size(); ++i)
            {
                ASSERT_TRUE (std::isfinite (out[ch][i])) << "channel " << ch << " sample " << i << " of a block of " << numSamples;
                worst = std::max (worst, std::abs (out[ch][i] - in[ch][i]));
            }
    }

    // Flat bands pass their input to within the filters' rounding.
    EXPECT_LT (worst, 1.0e-5f);
}

INSTANTIATE_TEST_SUITE_P (Lv2, Hosting, ::testing::Values (Connecting::everyPort, Connecting::onlyRequiredPorts),
                          [] (const auto& info) { return info.param == Connecting::everyPort ? "EveryPortConnected" : "OptionalPortsLeftUnconnected"; });
} // namespace
