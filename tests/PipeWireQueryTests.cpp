// Reading PipeWire's rate and its capture sources from pw-dump's JSON.
#include <gtest/gtest.h>

#include "PipeWireQuery.h"

namespace
{
// Builds a small pw-dump array: a Core object with a default rate of 48000, the "settings"
// metadata and one node per comma-separated class. The entries are pasted in unescaped, so they
// must be JSON objects joined by commas; an empty string leaves the metadata array empty.
juce::String dump (const juce::String& settingsEntries, const juce::String& nodeClasses)
{
    juce::String nodes;

    for (const auto& mediaClass : juce::StringArray::fromTokens (nodeClasses, ",", {}))
        nodes << R"(, { "id": 40, "type": "PipeWire:Interface:Node", "info": { "props": { "media.class": ")" << mediaClass << R"(" } } })";

    return R"([ { "id": 0, "type": "PipeWire:Interface:Core", "info": { "props": { "default.clock.rate": 48000 } } },
                { "id": 30, "type": "PipeWire:Interface:Metadata", "props": { "metadata.name": "settings" }, "metadata": [ )"
         + settingsEntries + " ] }" + nodes + " ]";
}
} // namespace

TEST (PipeWireQuery, ReadsTheGraphsRateAndWhetherARealSourceExists)
{
    struct Case
    {
        const char* settings;
        const char* nodes;
        double rate;
        bool source;
    };

    // A forced rate wins over clock.rate, so 44100 with 96000 forced gives 96000. A forced rate of
    // 0 counts as none and falls back to the Core's 48000. A recording stream is not a capture
    // source.
    const Case cases[] = {
        { "", "Audio/Sink", 48000, false },
        { R"({ "subject": 0, "key": "clock.rate", "value": 44100 })", "Audio/Sink", 44100, false },
        { R"({ "subject": 0, "key": "clock.rate", "value": 44100 }, { "subject": 0, "key": "clock.force-rate", "value": 96000 })", "Audio/Sink", 96000, false },
        { R"({ "subject": 0, "key": "clock.force-rate", "value": 0 })", "Audio/Sink,Audio/Source", 48000, true },
        { "", "Stream/Input/Audio,Audio/Sink", 48000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.settings) + " / " + c.nodes);
        const auto graph = PipeWireQuery::parseDump (dump (c.settings, c.nodes));
        ASSERT_TRUE (graph.has_value());
        EXPECT_EQ (graph->rate, c.rate);
        EXPECT_EQ (graph->hasCaptureSource, c.source);
    }
}

TEST (PipeWireQuery, TextThatIsNoDumpGivesNothing)
{
    // The last text is valid JSON, but a lone object where a dump is an array.
    for (auto* text : { "", "not json", "{ \"type\": \"PipeWire:Interface:Core\" }" })
        EXPECT_FALSE (PipeWireQuery::parseDump (text).has_value()) << text;
}
