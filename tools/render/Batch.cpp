#include "Batch.h"

#include "AudioFormats.h"
#include "Failure.h"
#include "FileRenderer.h"
#include "PluginProcessor.h"
#include "Progress.h"

#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace
{
// A folder stands for the audio files directly in it, by name, hidden files left out.
std::vector<juce::File> expandInputs (const std::vector<juce::File>& inputs)
{
    std::vector<juce::File> files;

    for (const auto& input : inputs)
    {
        if (! input.isDirectory())
        {
            files.push_back (input);
            continue;
        }

        auto children = input.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
        children.sort();

        for (const auto& child : children)
            if (! child.isHidden() && hasAudioFileExtension (child))
                files.push_back (child);
    }

    return files;
}

struct Job
{
    RenderRequest request;
    std::atomic<double> done { 0.0 };
};
} // namespace

int renderBatch (const Options& options, const juce::MemoryBlock* state)
{
    const auto folder = *options.outputFolder;

    const auto inputs = expandInputs (options.inputs);

    if (inputs.empty())
        throw Failure { exitUsage, "no audio files in the given folder(s)" };

    std::vector<std::unique_ptr<Job>> jobs;
    std::map<juce::String, juce::String> claimedOutputs;

    for (const auto& input : inputs)
    {
        const auto extension = options.format.value_or (input.getFileExtension().fromFirstOccurrenceOf (".", false, false));
        const auto output = folder.getChildFile (input.getFileNameWithoutExtension() + "." + extension);
        const auto [previous, isNew] = claimedOutputs.emplace (output.getFullPathName(), input.getFullPathName());

        if (! isNew)
            throw Failure { exitUsage, previous->second + " and " + input.getFullPathName() + " would both be written to " + output.getFullPathName() };

        auto job = std::make_unique<Job>();
        job->request = { input, output, options.sampleFormat, options.dither };
        jobs.push_back (std::move (job));
    }

    if (folder.existsAsFile())
        throw Failure { exitBadOutput, "cannot write into " + folder.getFullPathName() + ": it is a file, not a folder" };

    if (! folder.isDirectory() && ! folder.createDirectory())
        throw Failure { exitBadOutput, "cannot make the output folder " + folder.getFullPathName() };

    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto workerCount = juce::jlimit (1, (int) jobs.size(), options.jobs > 0 ? options.jobs : cores);

    // Every processor is made and set on this thread, before any worker runs.
    std::vector<std::unique_ptr<VelmoraEqAudioProcessor>> processors;

    for (int i = 0; i < workerCount; ++i)
    {
        processors.push_back (std::make_unique<VelmoraEqAudioProcessor>());
        applySettings (*processors.back(), state, options.settings);
    }

    Progress progress (Progress::stderrIsTerminal());
    std::atomic<size_t> nextJob { 0 };
    std::atomic<int> finished { 0 }, failed { 0 };

    const auto work = [&] (VelmoraEqAudioProcessor& processor)
    {
        for (auto index = nextJob++; index < jobs.size(); index = nextJob++)
        {
            auto& job = *jobs[index];
            const auto name = job.request.input.getFullPathName();

            try
            {
                const auto warnings = renderFile (processor, job.request, [&job] (double fraction, double) { job.done = fraction; });

                for (const auto& warning : warnings)
                    progress.printLine (juce::String (toolName) + ": " + name + ": warning: " + warning);
            }
            catch (const Failure& failure)
            {
                ++failed;
                progress.printLine (juce::String (toolName) + ": " + name + ": failed: " + failure.message);
            }
            catch (const std::exception& error)
            {
                // Out of memory, say: this file fails, the others go on.
                ++failed;
                progress.printLine (juce::String (toolName) + ": " + name + ": failed: " + error.what());
            }

            job.done = 1.0;
            ++finished;
        }
    };

    const auto total = (int) jobs.size();
    const auto showProgress = [&]
    {
        double done = 0;

        for (const auto& job : jobs)
            done += job->done;

        progress.show (juce::String (toolName) + ": " + juce::String (finished.load()) + " of " + juce::String (total)
                       + " files rendered, " + juce::String ((int) (100.0 * done / total)) + "%");
    };

    showProgress();
    std::vector<std::thread> workers;

    for (auto& processor : processors)
        workers.emplace_back (work, std::ref (*processor));

    while (finished < total)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        showProgress();
    }

    for (auto& worker : workers)
        worker.join();

    progress.clear();

    const auto failures = failed.load();
    progress.printLine (juce::String (toolName) + ": rendered " + juce::String (total - failures) + " of " + juce::String (total)
                        + " files into " + folder.getFullPathName() + (failures > 0 ? "; " + juce::String (failures) + " failed" : juce::String()));

    return failures == 0 ? exitOk : exitSomeFilesFailed;
}
