/*
 * Loads the plug-in through lilv and plays the host's part towards it. HostFeatures builds the
 * feature list given at instantiation and keeps the URI numbering that the plug-in and the state
 * callbacks share. HostedInstance owns that object, the plug-in instance and the memory its ports
 * point to, connects the ports once and then activates. Audio goes through run(), which copies
 * into and out of the connected buffers, and render() cuts longer input into such calls. State
 * leaves and enters as URIs and bytes, so it can move between instances.
 */
#pragma once

// The LV2 plug-in in a minimal host of our own, built on lilv as jalv and most other
// LV2 hosts are: URID mapping, the block-length options in whichever form a host
// sends them (or none), and a buffer for every port.

#include "LilvBundle.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace plugintest
{
// How a host sends the maximum block length.
enum class BlockOption { int32, int64, long64, none, noFeaturesAtAll };

// The LV2 structs here hold pointers to one another and to this object's own fields, so it must
// stay at one address for as long as the plug-in may use the features.
class HostFeatures
{
public:
    // Both widths of the maximum are kept as members because the option stores only a pointer to
    // its value.
    HostFeatures (BlockOption form, std::int64_t maximumBlock) : value (maximumBlock), narrow ((std::int32_t) maximumBlock)
    {
        const auto key = map (LV2_BUF_SIZE__maxBlockLength);

        // The size and the type are set apart: int32 is four bytes typed Int, int64 is eight bytes
        // still typed Int, and long64 is eight bytes typed Long.
        switch (form)
        {
            case BlockOption::int32:  options[0] = { LV2_OPTIONS_INSTANCE, 0, key, sizeof (std::int32_t), map (LV2_ATOM__Int), &narrow }; break;
            case BlockOption::int64:  options[0] = { LV2_OPTIONS_INSTANCE, 0, key, sizeof (std::int64_t), map (LV2_ATOM__Int), &value }; break;
            case BlockOption::long64: options[0] = { LV2_OPTIONS_INSTANCE, 0, key, sizeof (std::int64_t), map (LV2_ATOM__Long), &value }; break;
            case BlockOption::none:
            case BlockOption::noFeaturesAtAll: break;
        }

        withFeatures = form != BlockOption::noFeaturesAtAll;
    }

    // A copy's feature structs would still point into the original.
    HostFeatures (const HostFeatures&) = delete;
    HostFeatures& operator= (const HostFeatures&) = delete;

    // Numbers URIs from 1 in the order they are first seen, since LV2 reserves 0 for no URID. With
    // two URIs known, a new one gets 3; a known one keeps its number, because emplace then changes
    // nothing.
    LV2_URID map (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);

        if (added)
            uris[it->second] = it->first;

        return it->second;
    }

    // The returned text belongs to the map and stays valid as long as this object, since entries
    // are not removed. An unknown number gives null.
    const char* unmap (LV2_URID id) const
    {
        const auto found = uris.find (id);
        return found == uris.end() ? nullptr : found->second.c_str();
    }

    // A null list stands for a host that passes no features; with BlockOption::none the list is
    // still passed, with an options feature that holds no options.
    const LV2_Feature* const* list() const { return withFeatures ? featureList : nullptr; }

private:
    static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<HostFeatures*> (handle)->map (uri); }
    static const char* unmapCallback (LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<HostFeatures*> (handle)->unmap (id); }

    std::map<std::string, LV2_URID> ids;
    std::map<LV2_URID, std::string> uris;
    std::int64_t value;
    std::int32_t narrow;
    bool withFeatures = true;
    // LV2 ends an option array with a zeroed entry. The second entry stays zeroed for that, and
    // when no form fills the first, the array is empty.
    LV2_Options_Option options[2] {};
    LV2_URID_Map uridMap { this, mapCallback };
    LV2_URID_Unmap uridUnmap { this, unmapCallback };
    const LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    const LV2_Feature unmapFeature { LV2_URID__unmap, &uridUnmap };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    // This feature carries no data: its presence in the list is the message.
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The closing null ends the list for the plug-in.
    const LV2_Feature* const featureList[5] { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };
};

// An activated instance with a buffer for each port: the audio ports of up to
// `bufferLength` samples, the control ports at their defaults.
class HostedInstance
{
public:
    // If instantiation fails, the constructor returns early with no ports listed; check isValid()
    // before running or using the state.
    HostedInstance (LilvWorldOfBundle& lv2, double sampleRate, BlockOption form = BlockOption::int32,
                    std::int64_t maximumBlock = 256, int bufferLength = 4096)
        : features (form, maximumBlock)
    {
        for (auto& channel : audio)
            channel.resize ((size_t) bufferLength);

        instance = lilv_plugin_instantiate (lv2.plugin, sampleRate, features.list());

        if (instance == nullptr)
            return;

        const auto numPorts = lilv_plugin_get_num_ports (lv2.plugin);
        // Sized once, before any address is handed out: growing it later could move the floats and
        // leave the ports pointing at freed memory.
        controls.resize (numPorts, 0.0f);

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (lv2.plugin, i);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (lv2.plugin, port));
            portIndex[symbol] = i;

            if (lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_AUDIO_PORT)))
            {
                const auto input = lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_INPUT_PORT));
                auto& channels = input ? audioInPorts : audioOutPorts;
                // Inputs take buffers 0 and 1, outputs 2 and 3, in port order: the second output
                // finds one symbol already listed, so it gets 2 + 1 = 3. The symbol is added only
                // afterwards, or the index would be one too high.
                lilv_instance_connect_port (instance, i, audio[(input ? 0 : 2) + channels.size()].data());
                channels.push_back (symbol);
            }
            else if (lilv_port_is_a (lv2.plugin, port, lv2.node (LILV_URI_CONTROL_PORT)))
            {
                // lilv hands over ownership of the default's node, so it is freed here; a port
                // without a default starts at 0.
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (lv2.plugin, port, &defaultValue, nullptr, nullptr);
                controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else
            {
                // A port that is neither audio nor control is left unconnected and recorded by its
                // symbol, so that a caller can see it.
                unknownPorts.push_back (symbol);
            }
        }

        lilv_instance_activate (instance);
    }

    ~HostedInstance()
    {
        if (instance != nullptr)
        {
            // The instance goes before the members are destroyed, while its features and port
            // buffers still exist.
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool isValid() const { return instance != nullptr; }

    // The control port of that symbol; throws if there is none.
    float& control (const std::string& symbol) { return controls.at (portIndex.at (symbol)); }

    // Runs `in` (left, right) in one call of run() and returns what the output ports held.
    std::array<std::vector<float>, 2> run (const std::array<std::vector<float>, 2>& in)
    {
        // The left channel sets the length, so the right must be as long, and neither may exceed
        // the constructor's `bufferLength`.
        const auto numSamples = in[0].size();

        for (size_t ch = 0; ch < 2; ++ch)
        {
            std::copy (in[ch].begin(), in[ch].end(), audio[ch].begin());
            // Samples that the plug-in fails to write come back as NaN instead of as leftovers of
            // the previous block.
            std::fill (audio[ch + 2].begin(), audio[ch + 2].end(), std::numeric_limits<float>::quiet_NaN());
        }

        lilv_instance_run (instance, (uint32_t) numSamples);

        return { std::vector<float> (audio[2].begin(), audio[2].begin() + (long) numSamples),
                 std::vector<float> (audio[3].begin(), audio[3].begin() + (long) numSamples) };
    }

    // Runs a whole buffer in blocks of `blockLength`.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, int blockLength)
    {
        juce::AudioBuffer<float> output (2, input.getNumSamples());

        // `blockLength` must be above 0 or the loop would not advance. The last block takes what
        // remains: 1000 samples in blocks of 256 run as 256, 256, 256 and 232.
        for (int start = 0; start < input.getNumSamples(); start += blockLength)
        {
            const auto n = std::min (blockLength, input.getNumSamples() - start);
            std::array<std::vector<float>, 2> block;

            for (int ch = 0; ch < 2; ++ch)
                block[(size_t) ch].assign (input.getReadPointer (ch, start), input.getReadPointer (ch, start) + n);

            const auto out = run (block);

            for (int ch = 0; ch < 2; ++ch)
                std::copy (out[(size_t) ch].begin(), out[(size_t) ch].end(), output.getWritePointer (ch, start));
        }

        return output;
    }

    // What the plug-in stores through its state interface: key, type and bytes of each value.
    struct StoredValue
    {
        // Kept as URIs, not numbers, because another instance's HostFeatures may number the same
        // URIs differently.
        std::string key, type;
        std::vector<char> bytes;
    };

    std::vector<StoredValue> save()
    {
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        std::vector<StoredValue> stored;

        // Without a state interface the result is empty and `saveStatus` is left as it was, which
        // tells this from a save that stored nothing.
        if (state == nullptr)
            return stored;

        struct Context
        {
            HostFeatures& features;
            std::vector<StoredValue>& stored;
        } context { features, stored };

        const auto status = state->save (lilv_instance_get_handle (instance),
                                         [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
                                         {
                                             auto& c = *static_cast<Context*> (h);
                                             const auto* bytes = static_cast<const char*> (value);
                                             // The bytes are copied during the call, since the
                                             // plug-in need not keep its value alive after the
                                             // callback returns.
                                             c.stored.push_back ({ c.features.unmap (key), c.features.unmap (type), std::vector<char> (bytes, bytes + size) });
                                             return LV2_STATE_SUCCESS;
                                         },
                                         &context, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        saveStatus = status;
        return stored;
    }

    LV2_State_Status restore (const std::vector<StoredValue>& values)
    {
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

        if (state == nullptr)
            return LV2_STATE_ERR_UNKNOWN;

        struct Context
        {
            HostFeatures& features;
            const std::vector<StoredValue>& values;
        } context { features, values };

        return state->restore (lilv_instance_get_handle (instance),
                               [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
                               {
                                   auto& c = *static_cast<Context*> (h);

                                   // Stored URIs are mapped through this instance's numbering
                                   // before comparing with the key asked for; the first match
                                   // wins.
                                   for (const auto& v : c.values)
                                       if (c.features.map (v.key.c_str()) == key)
                                       {
                                           *size = v.bytes.size();
                                           *type = c.features.map (v.type.c_str());
                                           *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                                           // Points into the caller's `values`, which outlive the
                                           // restore call.
                                           return v.bytes.data();
                                       }

                                   // Null tells the plug-in that no value was stored under this
                                   // key.
                                   return nullptr;
                               },
                               &context, 0, nullptr);
    }

    std::vector<std::string> audioInPorts, audioOutPorts, unknownPorts;
    LV2_State_Status saveStatus = LV2_STATE_ERR_UNKNOWN;

private:
    // Declared before the instance because its list must be ready when the constructor
    // instantiates the plug-in.
    HostFeatures features;
    LilvInstance* instance = nullptr;
    std::array<std::vector<float>, 4> audio; // in 1, in 2, out 1, out 2
    std::vector<float> controls;
    std::map<std::string, uint32_t> portIndex;
};
} // namespace plugintest
