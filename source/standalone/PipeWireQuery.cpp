/*
 * Finds out whether PipeWire runs by looking for its socket, then has pw-dump describe the graph
 * as JSON and reduces that to a rate and a capture-source flag. query gives up with nothing at the
 * first step that fails; parseDump works on text alone and needs no server.
 */
#include "PipeWireQuery.h"

namespace
{
// A missing level gives a void value rather than an error, so callers can chain a further
// getProperty with its own default.
juce::var propsOf (const juce::var& object)
{
    return object.getProperty ("info", {}).getProperty ("props", {});
}
} // namespace

bool PipeWireQuery::isRunning()
{
    const auto runtime = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    const auto remote = juce::SystemStats::getEnvironmentVariable ("PIPEWIRE_REMOTE", "pipewire-0");

    if (runtime.isEmpty())
        return false;

    return juce::File (runtime).getChildFile (remote).exists();
}

std::optional<PipeWireGraph> PipeWireQuery::query()
{
    if (! isRunning())
        return std::nullopt;

    juce::ChildProcess dump;

    if (! dump.start ("pw-dump", juce::ChildProcess::wantStdOut))
        return std::nullopt;

    // Read before waiting: a dump larger than the pipe's buffer would otherwise block pw-dump, and
    // the wait would run out.
    const auto text = dump.readAllProcessOutput();

    if (! dump.waitForProcessToFinish (2000) || dump.getExitCode() != 0)
        return std::nullopt;

    return parseDump (text);
}

std::optional<PipeWireGraph> PipeWireQuery::parseDump (const juce::String& json)
{
    const auto parsed = juce::JSON::parse (json);

    // Text that is not valid JSON parses to a void value and ends here too.
    if (! parsed.isArray())
        return std::nullopt;

    PipeWireGraph graph;
    // Zero means not given. Both are collected first and weighed after the loop, so the order of
    // objects does not matter: a default of 48000 with a settings rate of 44100 gives 44100, and a
    // forced 96000 beats both.
    double settingsRate = 0, forcedRate = 0;

    for (const auto& object : *parsed.getArray())
    {
        const auto type = object.getProperty ("type", {}).toString();

        if (type.startsWith ("PipeWire:Interface:Core"))
        {
            graph.rate = (double) propsOf (object).getProperty ("default.clock.rate", 0);
        }
        else if (type.startsWith ("PipeWire:Interface:Node"))
        {
            // A monitor is a port of its sink, never a node of this class.
            if (propsOf (object).getProperty ("media.class", {}).toString() == "Audio/Source")
                graph.hasCaptureSource = true;
        }
        else if (type.startsWith ("PipeWire:Interface:Metadata")
                 && object.getProperty ("props", {}).getProperty ("metadata.name", {}).toString() == "settings")
        {
            if (auto* entries = object.getProperty ("metadata", {}).getArray())
                for (const auto& entry : *entries)
                {
                    const auto key = entry.getProperty ("key", {}).toString();

                    // The cast reads a number and numeric text alike.
                    if (key == "clock.rate")
                        settingsRate = (double) entry.getProperty ("value", 0);
                    else if (key == "clock.force-rate")
                        forcedRate = (double) entry.getProperty ("value", 0);
                }
        }
    }

    // The rate the graph runs at now: a forced one, else the settings' current one.
    if (forcedRate > 0)
        graph.rate = forcedRate;
    else if (settingsRate > 0)
        graph.rate = settingsRate;

    return graph;
}
