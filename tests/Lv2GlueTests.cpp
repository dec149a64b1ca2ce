// The LV2 glue around the processor, without a host: its run() on the audio
// thread, the state block it stores, how it reads a host's block length, and the
// ports it derives from the processor.

#include <gtest/gtest.h>

#include "Lv2BlockLength.h"
#include "Lv2Plugin.h"
#include "Lv2PortLayout.h"
#include "Lv2Turtle.h"
#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "RealtimeGuard.h"
#include "SignalHelpers.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <map>
#include <string>

namespace
{
class UridMap
{
public:
    LV2_URID map (const char* uri) { return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second; }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };

private:
    std::map<std::string, LV2_URID> ids;
};

// An instance with its audio and control ports connected, the controls at their defaults.
struct ConnectedPlugin
{
    explicit ConnectedPlugin (int maximumBlock = 256) : plugin (48000.0, &uris.feature, maximumBlock)
    {
        for (auto& channel : audio)
            channel.assign (4096, 0.0f);

        for (uint32_t i = 0; i < 4; ++i)
            plugin.connectPort (i, audio[i].data());

        for (size_t i = 0; i < ParameterIds::parameterTable.size(); ++i)
        {
            controls[i] = ParameterIds::parameterTable[i].defaultValue;
            plugin.connectPort (Lv2PortLayout::firstParameterPort + (uint32_t) i, &controls[i]);
        }

        plugin.connectPort (plugin.getLayout().getEnabledPort(), &enabled);
        plugin.activate();
    }

    ~ConnectedPlugin() { plugin.deactivate(); }

    float& control (const char* id)
    {
        for (size_t i = 0; i < ParameterIds::parameterTable.size(); ++i)
            if (std::string (ParameterIds::parameterTable[i].id) == id)
                return controls[i];

        throw std::invalid_argument (id);
    }

    juce::MemoryBlock savedBlock()
    {
        std::string text;
        const auto status = plugin.save ([] (LV2_State_Handle h, uint32_t, const void* value, size_t, uint32_t, uint32_t)
                                         {
                                             *static_cast<std::string*> (h) = static_cast<const char*> (value);
                                             return LV2_STATE_SUCCESS;
                                         },
                                         &text);
        EXPECT_EQ (status, LV2_STATE_SUCCESS);
        juce::MemoryBlock block;
        block.fromBase64Encoding (text);
        return block;
    }

    UridMap uris;
    Lv2Plugin plugin;
    std::array<std::vector<float>, 4> audio;
    std::array<float, 12> controls {};
    float enabled = 1.0f;
};

// The stored block is the processor's own for the same values, byte for byte: the
// bytes of the application's state files.
TEST (Lv2Glue, SavesExactlyTheProcessorsStateBlock)
{
    ConnectedPlugin lv2;
    const std::vector<std::pair<const char*, float>> values { { "lowGain", 9.0f }, { "midLowMS", 1.0f }, { "highFreq", 14000.0f } };

    for (const auto& [id, value] : values)
        lv2.control (id) = value;

    lv2.plugin.run (64);
    EXPECT_EQ (lv2.savedBlock(), SignalHelpers::stateBlockFor (values));
}

// A host may save between moving a port and the next run(), as Ardour does when it
// saves a session: the stored block holds what the ports say, not what last played.
// Right after a restore, though, the restored state is what is stored.
TEST (Lv2Glue, SaveHoldsPortsMovedSinceTheLastRun)
{
    ConnectedPlugin lv2;
    lv2.plugin.run (64);

    const std::vector<std::pair<const char*, float>> values { { "lowGain", 9.0f }, { "lowFreq", 120.0f }, { "midLowMS", 1.0f } };
    for (const auto& [id, value] : values)
        lv2.control (id) = value;

    const auto saved = lv2.savedBlock();
    EXPECT_EQ (saved, SignalHelpers::stateBlockFor (values));

    // Restored into an instance whose ports still hold the defaults: its save, before
    // any run(), gives the restored block back.
    ConnectedPlugin reopened;
    struct Stored
    {
        juce::String text;
        LV2_URID type;
    } stored { saved.toBase64Encoding(), reopened.uris.map (LV2_ATOM__String) };

    const auto status = reopened.plugin.restore (
        [] (LV2_State_Handle h, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            const auto* value = static_cast<const Stored*> (h);
            *size = value->text.getNumBytesAsUTF8() + 1;
            *type = value->type;
            *flags = 0;
            return value->text.toRawUTF8();
        },
        &stored);
    ASSERT_EQ (status, LV2_STATE_SUCCESS) << "restore of the saved text";
    EXPECT_EQ (reopened.savedBlock(), saved);
}

// run() on the audio thread while the host moves ports and the bypass switch every
// block, and splits blocks longer than prepared: nothing allocates, locks or waits.
TEST (Lv2Glue, RunNeitherAllocatesNorLocks)
{
    if (! RealtimeGuard::isAvailable())
        GTEST_SKIP() << "the allocator and lock replacements exist only in Linux builds without sanitizers";

    ConnectedPlugin lv2 (256);
    juce::Random random (3);

    for (auto& channel : lv2.audio)
        for (auto& sample : channel)
            sample = random.nextFloat() - 0.5f;

    lv2.plugin.run (256); // the first block takes every port, outside the check
    RealtimeGuard::reset();

    for (int block = 0; block < 200; ++block)
    {
        for (size_t i = 0; i < lv2.controls.size(); ++i)
        {
            const auto& row = ParameterIds::parameterTable[i];
            lv2.controls[i] = row.minimum + random.nextFloat() * (row.maximum - row.minimum);
        }

        lv2.enabled = block % 50 < 25 ? 1.0f : 0.0f;
        const RealtimeGuard::ScopedAudioCallback inCallback;
        lv2.plugin.run (block % 2 == 0 ? 256 : 1000);
    }

    EXPECT_EQ (RealtimeGuard::violations(), 0) << "last: " << RealtimeGuard::lastViolation();
}

//==============================================================================
struct BlockOption
{
    const char* name;
    const char* type;
    std::vector<char> bytes;
    const char* key;
    int expected;
};

std::vector<char> bytesOf (std::int64_t value, size_t size)
{
    std::vector<char> bytes (size);
    if (size == 4)
    {
        const auto narrow = (std::int32_t) value;
        std::memcpy (bytes.data(), &narrow, 4);
    }
    else
    {
        std::memcpy (bytes.data(), &value, size);
    }
    return bytes;
}

class BlockLengthOptions : public ::testing::TestWithParam<BlockOption>
{
};

void PrintTo (const BlockOption& option, std::ostream* os) { *os << option.name; }

TEST_P (BlockLengthOptions, ReadLeniently)
{
    UridMap uris;
    const auto& o = GetParam();
    LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, uris.map (o.key), (uint32_t) o.bytes.size(), uris.map (o.type), o.bytes.data() },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    EXPECT_EQ (Lv2BlockLength::fromOptions (&uris.feature, options), o.expected);
}

INSTANTIATE_TEST_SUITE_P (Lv2Glue, BlockLengthOptions, ::testing::Values (
    BlockOption { "Int4Bytes", LV2_ATOM__Int, bytesOf (512, 4), LV2_BUF_SIZE__maxBlockLength, 512 },
    BlockOption { "Int8BytesAsAudacitySendsIt", LV2_ATOM__Int, bytesOf (1024, 8), LV2_BUF_SIZE__maxBlockLength, 1024 },
    BlockOption { "Long", LV2_ATOM__Long, bytesOf (2048, 8), LV2_BUF_SIZE__maxBlockLength, 2048 },
    BlockOption { "NominalOnly", LV2_ATOM__Int, bytesOf (128, 4), LV2_BUF_SIZE__nominalBlockLength, 128 },
    BlockOption { "Zero", LV2_ATOM__Int, bytesOf (0, 4), LV2_BUF_SIZE__maxBlockLength, Lv2BlockLength::fallback },
    BlockOption { "Negative", LV2_ATOM__Long, bytesOf (-5, 8), LV2_BUF_SIZE__maxBlockLength, Lv2BlockLength::fallback },
    BlockOption { "OddSize", LV2_ATOM__Int, bytesOf (512, 2), LV2_BUF_SIZE__maxBlockLength, Lv2BlockLength::fallback },
    BlockOption { "FloatType", LV2_ATOM__Float, bytesOf (512, 4), LV2_BUF_SIZE__maxBlockLength, Lv2BlockLength::fallback },
    BlockOption { "Huge", LV2_ATOM__Long, bytesOf (std::int64_t (1) << 40, 8), LV2_BUF_SIZE__maxBlockLength, 1 << 20 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (Lv2Glue, BlockLengthFallsBackWithoutMapOrOptions)
{
    UridMap uris;
    EXPECT_EQ (Lv2BlockLength::fromOptions (nullptr, nullptr), Lv2BlockLength::fallback);
    EXPECT_EQ (Lv2BlockLength::fromOptions (&uris.feature, nullptr), Lv2BlockLength::fallback);
}

//==============================================================================
// The ports are the processor's parameters in its own order, never its bypass, and
// the data files describe exactly those.
TEST (Lv2Glue, PortsAndDataFollowTheProcessorsParameters)
{
    VelmoraEqAudioProcessor processor;
    const Lv2PortLayout layout (processor);
    ASSERT_EQ (layout.getParameters().size(), ParameterIds::parameterTable.size());
    EXPECT_EQ (layout.getEnabledPort(), Lv2PortLayout::firstParameterPort + 12u);

    const auto dsp = Lv2Turtle (processor, "urn:test", "test.so").dsp();
    int previous = -1;

    for (size_t i = 0; i < ParameterIds::parameterTable.size(); ++i)
    {
        const juce::String id = ParameterIds::parameterTable[i].id;
        EXPECT_EQ (layout.getParameters()[i]->getParameterID(), id);
        EXPECT_NE (layout.getParameters()[i], processor.getBypassParameter());

        const auto at = dsp.indexOf ("lv2:index " + juce::String (Lv2PortLayout::firstParameterPort + i) + " ;\n\t\tlv2:symbol \"" + id + "\"");
        EXPECT_GT (at, previous) << id;
        previous = at;
    }
}
} // namespace
