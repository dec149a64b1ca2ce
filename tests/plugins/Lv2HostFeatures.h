/*
 * Builds the null-terminated feature array that an LV2 host passes at instantiation, with its data
 * held in one object. The option value and the map handle point back into that object, so it must
 * outlive whatever uses the list. The constructor and the plug-in's map callback share one URI
 * table, so both see the same numbers.
 */
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>

namespace plugintest
{
// The features the framework's wrapper requires: URID mapping, bounded block
// lengths and the maximum block length as an option.
class HostFeatures
{
public:
    explicit HostFeatures (int32_t maximumBlock) : maxBlock (maximumBlock)
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
    }

    HostFeatures (const HostFeatures&) = delete;
    HostFeatures& operator= (const HostFeatures&) = delete;

    LV2_URID map (const char* uri)
    {
        // The size is read before the insertion: the first URI gets 1, the next 2, and 0 stays
        // free as LV2's invalid URID. A known URI keeps its number.
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }

    const LV2_Feature* const* list() const { return featureList; }
    LV2_URID_Map* urids() { return &uridMap; }

private:
    static LV2_URID mapCallback (LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<HostFeatures*> (handle)->map (uri);
    }

    std::map<std::string, LV2_URID> ids;
    int32_t maxBlock;
    LV2_Options_Option options[2] {};
    LV2_URID_Map uridMap { this, mapCallback };
    const LV2_Feature mapFeature { LV2_URID__map, &uridMap };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* const featureList[4] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
};

} // namespace plugintest
