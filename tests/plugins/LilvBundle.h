#pragma once

// The built LV2 bundle as lilv reads it: lilv is the library that jalv and most
// other LV2 hosts read and instantiate plug-ins with.

#include <juce_core/juce_core.h>

#include <lilv/lilv.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace plugintest
{
class LilvWorldOfBundle
{
public:
    LilvWorldOfBundle()
    {
        auto* bundleUri = lilv_new_file_uri (world, nullptr, (juce::File (VELMORAEQ_LV2_BUNDLE).getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node (VELMORAEQ_LV2_URI));

        // A plug-in's data files are read on first use, as a host does.
        if (plugin != nullptr)
            lilv_world_load_resource (world, node (VELMORAEQ_LV2_URI));
    }

    ~LilvWorldOfBundle()
    {
        for (auto* n : nodes)
            lilv_node_free (n);

        lilv_world_free (world);
    }

    const LilvNode* node (const std::string& nodeUri)
    {
        nodes.push_back (lilv_new_uri (world, nodeUri.c_str()));
        return nodes.back();
    }

    // The one value of `property` of `subject`, as text; empty if there is not exactly one.
    std::string value (const std::string& subject, const std::string& property)
    {
        auto* found = lilv_world_find_nodes (world, node (subject), node (property), nullptr);
        std::string text;

        if (lilv_nodes_size (found) == 1)
            text = lilv_node_as_string (lilv_nodes_get_first (found));

        lilv_nodes_free (found);
        return text;
    }

    float number (const std::string& subject, const std::string& property)
    {
        const auto text = value (subject, property);
        return text.empty() ? std::numeric_limits<float>::quiet_NaN() : juce::String (text).getFloatValue();
    }

    std::vector<std::string> values (const std::string& subject, const std::string& property)
    {
        auto* found = lilv_world_find_nodes (world, node (subject), node (property), nullptr);
        std::vector<std::string> result;

        LILV_FOREACH (nodes, i, found)
            result.emplace_back (lilv_node_as_string (lilv_nodes_get (found, i)));

        lilv_nodes_free (found);
        std::sort (result.begin(), result.end());
        return result;
    }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;

private:
    std::vector<LilvNode*> nodes;
};
} // namespace plugintest
