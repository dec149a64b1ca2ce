// The LV2 plug-in's state, through its state interface as a host calls it: the
// stored value is the application's state-file block, a restore brings back the
// sound, and a restored state is not overwritten by ports the host has not moved.

#include <gtest/gtest.h>

#include "HostedLv2.h"
#include "PluginTestSupport.h"

namespace
{
using namespace plugintest;

constexpr double sampleRate = 48000.0;
const std::string stateKey = std::string (VELMORAEQ_LV2_URI) + ":StateString";

// Sets the ports, runs a block so that the plug-in takes them, and saves.
std::vector<HostedInstance::StoredValue> saveAfterSetting (HostedInstance& host, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        host.control (expectedParameters[s.index].id) = s.value;

    host.render (makeSignal (256, sampleRate), 256);
    return host.save();
}

juce::MemoryBlock decoded (const HostedInstance::StoredValue& value)
{
    juce::MemoryBlock block;
    block.fromBase64Encoding (juce::String::fromUTF8 (value.bytes.data(), (int) strnlen (value.bytes.data(), value.bytes.size())));
    return block;
}

// The block is a state file's (magic, text length, text, terminator) and holds the
// setting. The values went through the parameters' normalised form, so they are
// compared to within that rounding.
void expectStateOf (const juce::MemoryBlock& block, const std::vector<Setting>& settings)
{
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto values = readStateBlock (block.getData(), (int) block.getSize());
    const auto expected = readStateBlock (makeStateBlock (settings).getData(), (int) makeStateBlock (settings).getSize());
    ASSERT_EQ (values.size(), expected.size()) << block.toString();

    for (const auto& [id, value] : expected)
        EXPECT_NEAR (values.at (id), value, 1.0e-6 * std::max (1.0, std::abs (value))) << id;
}

// The ports a host has set are taken at the next run(); the state saved after it is
// a state file's block for the same setting (the processor's own, checked byte for
// byte in the unit tests), stored as text under the key earlier builds used, so that
// their sessions still open.
TEST (Lv2State, SavesTheApplicationsStateBlockForThePortsSet)
{
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);
    HostedInstance host (lv2, sampleRate);
    ASSERT_TRUE (host.isValid());

    const auto stored = saveAfterSetting (host, shapedSettings);
    ASSERT_EQ (host.saveStatus, LV2_STATE_SUCCESS);
    ASSERT_EQ (stored.size(), 1u);
    EXPECT_EQ (stored[0].key, stateKey);
    EXPECT_EQ (stored[0].type, LV2_ATOM__String);
    expectStateOf (decoded (stored[0]), shapedSettings);
}

// A second instance restored from the first's state sounds as the first does, although
// its ports still hold their defaults: the state wins until the host moves a port.
TEST (Lv2State, RestoredStateSoundsAsSavedAndWinsOverUnmovedPorts)
{
    const auto input = makeSignal (8192, sampleRate);
    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    HostedInstance first (lv2, sampleRate);
    ASSERT_TRUE (first.isValid());
    const auto stored = saveAfterSetting (first, shapedSettings);
    ASSERT_EQ (stored.size(), 1u);

    std::string error;
    const auto reference = renderReference (input, sampleRate, makeStateBlock (shapedSettings), error);
    ASSERT_EQ (error, "");

    HostedInstance second (lv2, sampleRate);
    ASSERT_TRUE (second.isValid());
    ASSERT_EQ (second.restore (stored), LV2_STATE_SUCCESS);
    const auto restored = second.render (input, 256);
    EXPECT_EQ (maxDifference (restored, 0, reference, input.getNumSamples()), 0.0f);
    EXPECT_GT (maxDifference (restored, 0, input, input.getNumSamples()), 0.02f) << "the state did not reach the processor";

    // A port the host moves after the restore takes over its parameter.
    auto moved = shapedSettings;
    moved[0].value = -12.0f;
    const auto after = saveAfterSetting (second, { moved[0] });
    ASSERT_EQ (after.size(), 1u);
    expectStateOf (decoded (after[0]), moved);
}

// What a host may hand back: the block as text (as stored), the block as raw bytes,
// or a value of a type the plug-in never stores.
TEST (Lv2State, RestoreTakesTextOrRawBlocksAndRefusesOtherTypes)
{
    const auto block = makeStateBlock (shapedSettings);
    const auto text = block.toBase64Encoding().toStdString();

    struct Case
    {
        const char* name;
        HostedInstance::StoredValue value;
        LV2_State_Status status;
    };

    const Case cases[] = {
        { "text", { stateKey, LV2_ATOM__String, std::vector<char> (text.c_str(), text.c_str() + text.size() + 1) }, LV2_STATE_SUCCESS },
        { "chunk", { stateKey, LV2_ATOM__Chunk, std::vector<char> ((const char*) block.getData(), (const char*) block.getData() + block.getSize()) }, LV2_STATE_SUCCESS },
        { "integer", { stateKey, LV2_ATOM__Int, std::vector<char> (4, 0) }, LV2_STATE_ERR_BAD_TYPE },
        { "other key", { stateKey + "X", LV2_ATOM__String, std::vector<char> (text.c_str(), text.c_str() + text.size() + 1) }, LV2_STATE_ERR_NO_PROPERTY },
    };

    LilvWorldOfBundle lv2;
    ASSERT_NE (lv2.plugin, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostedInstance host (lv2, sampleRate);
        ASSERT_TRUE (host.isValid());
        EXPECT_EQ (host.restore ({ c.value }), c.status);

        const auto saved = host.save();
        ASSERT_EQ (saved.size(), 1u);
        expectStateOf (decoded (saved[0]), c.status == LV2_STATE_SUCCESS ? shapedSettings : std::vector<Setting> {});
    }
}
} // namespace
