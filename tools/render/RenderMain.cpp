// velmoraeq-render: runs mono and stereo audio files through VelmoraEQ's own processor
// (the same processBlock as the application and the plug-ins) and writes the results.

#include "Batch.h"
#include "CommandLine.h"
#include "Failure.h"
#include "FileRenderer.h"
#include "PluginProcessor.h"
#include "Progress.h"
#include "TemporaryOutput.h"

#include <juce_events/juce_events.h>

#include <iostream>

#if defined(__GLIBC__)
    #include <malloc.h>
#endif

namespace
{
int renderOneFile (const Options& options, const juce::MemoryBlock* state)
{
    VelmoraEqAudioProcessor processor;
    applySettings (processor, state, options.settings);

    Progress progress (Progress::stderrIsTerminal());
    const RenderRequest request { options.inputs.front(), options.output, options.sampleFormat, options.dither };

    const auto warnings = renderFile (processor, request, [&progress] (double fraction, double lengthInSeconds)
    {
        // Only worth a line for files that take a moment.
        if (lengthInSeconds > 30.0)
            progress.show (std::string (toolName) + ": rendering " + std::to_string ((int) (100.0 * fraction)) + "%");
    });
    progress.clear();

    for (const auto& warning : warnings)
        std::cerr << toolName << ": warning: " << warning << "\n";

    return exitOk;
}
} // namespace

int main (int argc, char** argv)
{
#if defined(__GLIBC__)
    // A render's threads (reading, writing, batch workers) allocate next to nothing, yet
    // glibc would give each an arena whose pages stay resident to the end: one for all.
    mallopt (M_ARENA_MAX, 1);
#endif

    TemporaryOutput::removePendingFilesOnSignals();

    try
    {
        const auto options = parseCommandLine (argc, argv);

        if (! options.has_value())
            return exitOk;

        std::optional<juce::MemoryBlock> state;

        if (options->stateFile.has_value())
            state = readStateFile (*options->stateFile);

        // The processor's parameter state needs the framework's message manager (no display).
        juce::ScopedJuceInitialiser_GUI framework;

        const auto* stateBlock = state.has_value() ? &*state : nullptr;
        return options->outputFolder.has_value() ? renderBatch (*options, stateBlock) : renderOneFile (*options, stateBlock);
    }
    catch (const Failure& failure)
    {
        std::cerr << toolName << ": " << failure.message << "\n";
        return failure.exitCode;
    }
    catch (const std::exception& error)
    {
        std::cerr << toolName << ": " << error.what() << "\n";
        return exitRenderFailed;
    }
}
