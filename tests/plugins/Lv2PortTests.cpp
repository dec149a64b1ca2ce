// The LV2 plug-in's ports as lilv reads them, and the plug-in run through them in a
// minimal host of our own (HostedLv2.h): every parameter a control port in the host
// order, audio that matches the processor's own rendering whatever block lengths
// and block-length options a host uses.

#include <gtest/gtest.h>

#include "HostedLv2.h"
#include "PluginTestSupport.h"

#include <lv2/port-props/port-props.h>
#include <lv2/units/units.h>

namespace
{
using namespace plugintest;

const char* const audioPortSymbols[] = { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" };
constexpr uint32_t firstParameterPort = 4;
// The switch follows the parameters: 4 + 12 = 16, which makes 17 ports in all. The tests below
// take their indices and the port count from these two constants.
constexpr uint32_t enabledPort = firstParameterPort + 12;

const LilvPort* portBySymbol (LilvWorldOfBundle& lv2, const std::string& symbol)
{
    auto* node = lilv_new_string (lv2.world, symbol.c_str());
    const auto* port = lilv_plugin_get_port_by_symbol (lv2.plugin, node);
    // The node is only the search key and belongs to the caller. The port belongs to the plug-in,
    // so it stays valid after the node is freed, but not after the world in lv2 is gone. An
    // unknown symbol gives null, which the caller has to check.
    lilv_node_free (node);
    return port;
}

// The parameter is a port symbol, so each audio port passes or fails as a test of its own.
class PortProperties : public ::testing::TestWithParam<const char*>
{
};

// A host may leave an optional port without a buffer; the plug-in reads every audio port.
TEST_P (PortProperties, AudioPortIsOneAHostMustConnect)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    const auto* port = portBySymbol (lv2, GetParam());
    ASSERT_NE (port, nullptr);

    EXPECT_TRUE (lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_AUDIO_PORT)));
    EXPECT_FALSE (lilv_port_has_property (lv2.plugin, port, lv2.node (LV2_CORE__connectionOptional)));
}

// The symbols double as test names, which works because they hold only letters, digits and
// underscores, the characters googletest accepts there.
INSTANTIATE_TEST_SUITE_P (Lv2, PortProperties, ::testing::ValuesIn (audioPortSymbols),
                          [] (const auto& info) { return std::string (info.param); });

TEST (Lv2Ports, FourAudioPortsTwelveParametersAndTheEnabledSwitch)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    // Fatal on a mismatch, because the loop below fetches ports by index and must not run past the
    // last one.
    ASSERT_EQ (lilv_plugin_get_num_ports (lv2.plugin), enabledPort + 1);

    for (uint32_t i = 0; i < enabledPort + 1; ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
        const auto audio = lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_AUDIO_PORT));
        const auto input = lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_INPUT_PORT));
        EXPECT_EQ (audio, i < firstParameterPort) << "port " << i;
        // Inputs are ports 0 and 1 (audio) and 4 to 16 (controls); only 2 and 3 are outputs.
        EXPECT_EQ (input, i < 2 || i >= firstParameterPort) << "port " << i;
    }
}

// Each parameter in the published order: its ID as the symbol, its name, range,
// default and unit; mid/side is a choice of two.
TEST (Lv2Ports, ControlPortsAreTheParametersInHostOrder)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    for (uint32_t i = 0; i < 12; ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);
        // Parameter i sits at port 4 + i, so a parameter moved in the host order fails here even
        // if its own data is right: entry 5 is checked against port 9.
        const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, firstParameterPort + i);
        ASSERT_NE (port, nullptr);
        EXPECT_TRUE (lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_CONTROL_PORT)));
        EXPECT_TRUE (lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_INPUT_PORT)));
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (lv2.plugin, port)), expected.id);

        // Unlike the symbol above, which the port owns, the name is a new node that the caller
        // must free.
        auto* name = lilv_port_get_name (lv2.plugin, port);
        EXPECT_STREQ (lilv_node_as_string (name), expected.name);
        lilv_node_free (name);

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (lv2.plugin, port, &defaultValue, &minimum, &maximum);
        // lilv leaves a pointer null when the Turtle lacks that value, so this must hold before
        // the nodes are read. The three nodes are the caller's to free.
        ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr);
        EXPECT_EQ (lilv_node_as_float (defaultValue), expected.defaultValue);
        EXPECT_EQ (lilv_node_as_float (minimum), expected.minimum);
        EXPECT_EQ (lilv_node_as_float (maximum), expected.maximum);
        lilv_node_free (defaultValue);
        lilv_node_free (minimum);
        lilv_node_free (maximum);

        const std::string id = expected.id;
        auto* units = lilv_port_get_value (lv2.plugin, port, lv2.node (LV2_UNITS__unit));
        // No unit, or more than one, becomes an empty string: right for a mid/side choice, a
        // failure for a gain or frequency. The text is copied because the node goes away with its
        // collection.
        const std::string unit = lilv_nodes_size (units) == 1 ? lilv_node_as_string (lilv_nodes_get_first (units)) : "";
        lilv_nodes_free (units);

        auto* scalePoints = lilv_port_get_scale_points (lv2.plugin, port);
        // Keyed by value, so the order in which lilv returns the points does not matter.
        std::map<float, std::string> points;
        LILV_FOREACH (scale_points, p, scalePoints)
        {
            const auto* point = lilv_scale_points_get (scalePoints, p);
            points[lilv_node_as_float (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
        }
        lilv_scale_points_free (scalePoints);

        // The ID decides what is expected: one containing "MS" is a choice, one containing "Gain"
        // is in dB, and the rest are in Hz. A new parameter of another kind would be checked as a
        // frequency.
        if (id.find ("MS") != std::string::npos)
        {
            EXPECT_EQ (unit, "");
            EXPECT_TRUE (lilv_port_has_property (lv2.plugin, port, lv2.node (LV2_CORE__enumeration)));
            EXPECT_EQ (points, (std::map<float, std::string> { { 0.0f, "Mid" }, { 1.0f, "Side" } }));
        }
        else
        {
            EXPECT_EQ (unit, id.find ("Gain") != std::string::npos ? LV2_UNITS__db : LV2_UNITS__hz);
            EXPECT_FALSE (lilv_port_has_property (lv2.plugin, port, lv2.node (LV2_CORE__enumeration)));
            EXPECT_TRUE (points.empty());
        }
    }
}

TEST (Lv2Ports, TheLastPortIsTheHostsBypassSwitch)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    // Found by its designation, as a host would look for it, and only then compared with the
    // expected index 16.
    const auto* port = lilv_plugin_get_port_by_designation (lv2.plugin, lv2.node (LILV_URI_INPUT_PORT), lv2.node (LV2_CORE_PREFIX "enabled"));
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (lilv_port_get_index (lv2.plugin, port), enabledPort);
    EXPECT_TRUE (lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_CONTROL_PORT)));
    EXPECT_TRUE (lilv_port_has_property (lv2.plugin, port, lv2.node (LV2_CORE__toggled)));

    LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
    lilv_port_get_range (lv2.plugin, port, &defaultValue, &minimum, &maximum);
    ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr);
    EXPECT_EQ (lilv_node_as_float (defaultValue), 1.0f) << "processing, until the host bypasses";
    EXPECT_EQ (lilv_node_as_float (minimum), 0.0f);
    EXPECT_EQ (lilv_node_as_float (maximum), 1.0f);
    lilv_node_free (defaultValue);
    lilv_node_free (minimum);
    lilv_node_free (maximum);
}

//==============================================================================
// The shaped setting through the control ports, in every way a host may say (or not
// say) how long its blocks are, and in blocks of every length: the output is the
// processor's own rendering of the same setting, bit for bit. Blocks longer than the
// length the host announced are split by the plug-in.
struct Hosting
{
    const char* name;
    BlockOption option;
    // The block length told to the plug-in; 0 in the cases that send no option.
    std::int64_t announced;
    // Used in turn and repeated until the input is used up.
    std::vector<int> blockLengths;
};

// googletest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo (const Hosting& hosting, std::ostream* os) { *os << hosting.name; }

class HostingForms : public ::testing::TestWithParam<Hosting>
{
};

TEST_P (HostingForms, ControlPortsRenderLikeTheProcessor)
{
    constexpr double sampleRate = 48000.0;
    const auto input = makeSignal (24000, sampleRate);

    std::string error;
    const auto reference = renderReference (input, sampleRate, makeStateBlock (shapedSettings), error);
    ASSERT_EQ (error, "");

    // Declared before the host so that it is destroyed after it: the instance is created from this
    // world's plug-in.
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    HostedInstance host (lv2, sampleRate, GetParam().option, GetParam().announced);
    ASSERT_TRUE (host.isValid());
    EXPECT_TRUE (host.unknownPorts.empty());

    for (const auto& s : shapedSettings)
        host.control (expectedParameters[s.index].id) = s.value;

    juce::AudioBuffer<float> output (2, input.getNumSamples());
    int start = 0;

    for (size_t b = 0; start < input.getNumSamples(); ++b)
    {
        // The last block is cut to what remains. For Int32Option the five lengths add up to 730,
        // so 32 rounds cover 23360 of the 24000 samples; 256, 1, 200 and 17 follow, and the final
        // 256 shrinks to 166.
        const auto length = std::min (GetParam().blockLengths[b % GetParam().blockLengths.size()], input.getNumSamples() - start);
        juce::AudioBuffer<float> piece (2, length);

        for (int ch = 0; ch < 2; ++ch)
            piece.copyFrom (ch, 0, input, ch, start, length);

        // One instance renders the pieces in order, since the filters carry their state from block
        // to block. A fresh instance per piece, or another order, would not match a reference
        // rendered in one go.
        const auto rendered = host.render (piece, length);

        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, rendered, ch, 0, length);

        start += length;
    }

    EXPECT_EQ (maxDifference (output, 0, reference, input.getNumSamples()), 0.0f);
    // Guards the exact comparison above: it would also hold if the settings changed nothing in
    // either rendering.
    EXPECT_GT (maxDifference (output, 0, input, input.getNumSamples()), 0.02f) << "the ports did not reach the processor";
}

// The first three cases stay within the announced length. The last exceeds it with every block, by
// a single sample at 65 and by far at 4096.
INSTANTIATE_TEST_SUITE_P (Lv2, HostingForms,
                          ::testing::Values (Hosting { "Int32Option", BlockOption::int32, 256, { 256, 1, 200, 17, 256 } },
                                             Hosting { "Int64OptionAsAudacitySendsIt", BlockOption::int64, 512, { 512, 333 } },
                                             Hosting { "LongOption", BlockOption::long64, 128, { 128, 64, 5 } },
                                             Hosting { "NoOption", BlockOption::none, 0, { 4096, 1000 } },
                                             Hosting { "NoFeaturesAtAll", BlockOption::noFeaturesAtAll, 0, { 512 } },
                                             Hosting { "BlocksLongerThanAnnounced", BlockOption::int32, 64, { 1000, 4096, 65 } }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Values a host should never send: the parameter keeps its last finite value for a
// non-number, and takes the nearer end of its range for a value outside it.
TEST (Lv2Ports, HostileValuesAreHandledAsTheParametersHandleThem)
{
    constexpr double sampleRate = 48000.0;
    const auto input = makeSignal (8192, sampleRate);

    std::string error;
    // The settings that should result from the values below: index 0 is lowGain, 5 midLowFreq and
    // 9 highGain. lowFreq is not listed, because neither infinity may move it from its default.
    const auto reference = renderReference (input, sampleRate, makeStateBlock ({ { 0, 12.0f }, { 5, 200.0f }, { 9, -6.0f } }), error);
    ASSERT_EQ (error, "");

    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    HostedInstance host (lv2, sampleRate);
    ASSERT_TRUE (host.isValid());

    host.control ("lowGain") = 1000.0f;                                 // past the top: 12 dB
    host.control ("lowFreq") = std::numeric_limits<float>::infinity();  // not finite: 110 Hz kept
    host.control ("midLowFreq") = 0.0f;                                 // below the bottom: 200 Hz
    host.control ("highGain") = -6.0f;

    // Two halves on one instance, so that values can turn bad while audio is running. Each half is
    // 16 blocks of 256 samples.
    juce::AudioBuffer<float> firstHalf (2, 4096), secondHalf (2, 4096);
    for (int ch = 0; ch < 2; ++ch)
    {
        firstHalf.copyFrom (ch, 0, input, ch, 0, 4096);
        secondHalf.copyFrom (ch, 0, input, ch, 4096, 4096);
    }

    const auto first = host.render (firstHalf, 256);
    // By now -6 dB has been in use for a whole half, so falling back to the default gain instead
    // of the last finite value would show in the second half.
    host.control ("highGain") = std::numeric_limits<float>::quiet_NaN(); // not a number: -6 dB kept
    // The opposite sign to the first half: a plug-in that clamped infinities would go to one end
    // of the range there and to the other here.
    host.control ("lowFreq") = -std::numeric_limits<float>::infinity();
    const auto second = host.render (secondHalf, 256);

    juce::AudioBuffer<float> output (2, 8192);
    for (int ch = 0; ch < 2; ++ch)
    {
        output.copyFrom (ch, 0, first, ch, 0, 4096);
        output.copyFrom (ch, 4096, second, ch, 0, 4096);
    }

    // The halves are compared as one signal, so a jump or a filter reset at sample 4096 would fail
    // as well.
    EXPECT_EQ (maxDifference (output, 0, reference, input.getNumSamples()), 0.0f);
}
} // namespace
