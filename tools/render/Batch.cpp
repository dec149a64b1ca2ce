/*
 * Turns the inputs into render jobs and runs them on a pool of threads. Folders are expanded to
 * file names, each input is paired with an output name, and two inputs claiming one output stop
 * the batch before the output folder is made. The workers draw jobs from a shared atomic counter,
 * each reusing one processor from file to file, while the calling thread shows the progress.
 * Failures of single files and folders are counted, not thrown, and decide the exit status.
 */
#include "Batch.h"

#include "AudioFormats.h"
#include "Failure.h"
#include "FilePaths.h"
#include "FileRenderer.h"
#include "PluginProcessor.h"
#include "Progress.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
struct Inputs
{
    std::vector<std::string> files;
    std::vector<std::string> failures; // folders that could not be listed, each a line
};

// A slash is added only where one is needed: "takes" and "takes/" both give "takes/a.wav", "/"
// gives "/a.wav", and an empty folder leaves the bare name.
std::string childName (const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A folder stands for the audio files directly in it, by name (bytes, whatever
// their encoding), hidden files left out. Every other argument is an input itself.
Inputs expandInputs (const std::vector<std::string>& arguments)
{
    Inputs inputs;

    for (const auto& argument : arguments)
    {
        const auto path = FilePaths::fromArgument (argument);

        if (! FilePaths::isFolder (path))
        {
            inputs.files.push_back (argument);
            continue;
        }

        std::vector<std::string> names;
        std::error_code error;

        // Both the constructor and increment report through `error` instead of throwing, so one
        // unreadable folder cannot end the batch.
        for (std::filesystem::directory_iterator entry (path, error), end; ! error && entry != end; entry.increment (error))
        {
            const auto name = entry->path().filename().string();
            const auto extension = entry->path().extension().string();

            // The empty test has to come before substr (1), which throws on an empty string;
            // substr drops the dot, so ".wav" is looked up as "wav".
            if (name[0] != '.' && FilePaths::isRegularFile (entry->path()) && ! extension.empty() && isAudioFileExtension (extension.substr (1)))
                names.push_back (name);
        }

        // Names read before the error are dropped: the folder counts as one failure rather than
        // being rendered in part.
        if (error)
        {
            inputs.failures.push_back (std::string (toolName) + ": " + argument + ": failed: cannot list the folder: " + error.message());
            continue;
        }

        std::sort (names.begin(), names.end());

        for (const auto& name : names)
            inputs.files.push_back (childName (argument, name));
    }

    return inputs;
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
    const auto folderPath = FilePaths::fromArgument (folder);
    const auto inputs = expandInputs (options.inputs);

    if (inputs.files.empty() && inputs.failures.empty())
        throw Failure { exitUsage, "no audio files in the given folder(s)" };

    // The atomic member makes a Job impossible to move, so the vector holds pointers.
    std::vector<std::unique_ptr<Job>> jobs;
    std::map<std::string, std::string> claimedOutputs;

    for (const auto& input : inputs.files)
    {
        const std::filesystem::path inputPath (input);
        const auto extension = options.format.value_or (inputPath.extension().string().substr (inputPath.has_extension() ? 1 : 0));
        // stem() cuts just the last extension: "mix.v2.wav" with --format flac becomes
        // "mix.v2.flac".
        const auto output = childName (folder, inputPath.stem().string() + "." + extension);
        // emplace leaves an existing entry alone, so on a clash `previous` still names the first
        // input: a/x.wav and b/x.wav both claim x.wav. The same file given twice is refused as
        // well.
        const auto [previous, isNew] = claimedOutputs.emplace (output, input);

        if (! isNew)
            throw Failure { exitUsage, previous->second + " and " + input + " would both be written to " + output };

        auto job = std::make_unique<Job>();
        // The workers keep the cores busy: each renders its file on its own thread.
        job->request = { input, output, options.sampleFormat, options.dither, false };
        jobs.push_back (std::move (job));
    }

    if (FilePaths::exists (folderPath) && ! FilePaths::isFolder (folderPath))
        throw Failure { exitBadOutput, "cannot write into " + folder + ": it is a file, not a folder" };

    std::error_code folderError;

    if (! FilePaths::isFolder (folderPath) && ! std::filesystem::create_directories (folderPath, folderError))
        throw Failure { exitBadOutput, "cannot make the output folder " + folder + ": " + folderError.message() };

    Progress progress (Progress::stderrIsTerminal());

    for (const auto& failure : inputs.failures)
        progress.printLine (failure);

    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    // Never more workers than files: 3 files on 8 cores get 3, and --jobs 2 brings that to 2. When
    // no folder could be listed there are no jobs, yet one worker starts and ends at once.
    const auto workerCount = juce::jlimit (1, juce::jmax (1, (int) jobs.size()), options.jobs > 0 ? options.jobs : cores);

    // Every processor is made and set on this thread, before any worker runs.
    std::vector<std::unique_ptr<VelmoraEqAudioProcessor>> processors;

    for (int i = 0; i < workerCount; ++i)
    {
        processors.push_back (std::make_unique<VelmoraEqAudioProcessor>());
        applySettings (*processors.back(), state, options.settings);
    }

    std::atomic<size_t> nextJob { 0 };
    // `finished` counts jobs alone, while `failed` starts with the folders that could not be
    // listed.
    std::atomic<int> finished { 0 }, failed { (int) inputs.failures.size() };
    std::mutex finishing;
    std::condition_variable jobFinished;

    const auto work = [&] (VelmoraEqAudioProcessor& processor)
    {
        for (auto index = nextJob++; index < jobs.size(); index = nextJob++)
        {
            auto& job = *jobs[index];
            const auto& name = job.request.input;

            // An exception leaving a thread's function would end the whole program. Failure is not
            // a std::exception, so it needs its own handler.
            try
            {
                const auto warnings = renderFile (processor, job.request, [&job] (double fraction, double) { job.done = fraction; });

                for (const auto& warning : warnings)
                    progress.printLine (std::string (toolName) + ": " + name + ": warning: " + warning);
            }
            catch (const Failure& failure)
            {
                ++failed;
                progress.printLine (std::string (toolName) + ": " + name + ": failed: " + failure.message);
            }
            catch (const std::exception& error)
            {
                // Out of memory, say: this file fails, the others go on.
                ++failed;
                progress.printLine (std::string (toolName) + ": " + name + ": failed: " + error.what());
            }

            job.done = 1.0;

            {
                // Counted under the mutex, so the waiting thread cannot test `finished`, miss this
                // change and its notification, and then sleep out the 100 ms.
                const std::lock_guard<std::mutex> guard (finishing);
                ++finished;
            }

            jobFinished.notify_one();
        }
    };

    // Cannot be 0, which showProgress divides by: a batch with neither files nor failures has
    // thrown above.
    const auto total = (int) (jobs.size() + inputs.failures.size());
    const auto showProgress = [&]
    {
        double done = 0;

        for (const auto& job : jobs)
            done += job->done;

        progress.show (std::string (toolName) + ": " + std::to_string (finished.load()) + " of " + std::to_string (total)
                       + " files rendered, " + std::to_string ((int) (100.0 * done / total)) + "%");
    };

    showProgress();
    std::vector<std::thread> workers;

    for (auto& processor : processors)
        workers.emplace_back (work, std::ref (*processor));

    // Woken by the last file as soon as it is done (a batch of short files is over in
    // a fraction of a second), else every 100 ms to show how far the workers are.
    for (std::unique_lock<std::mutex> guard (finishing); finished < (int) jobs.size();)
    {
        jobFinished.wait_for (guard, std::chrono::milliseconds (100));
        // Drawing happens without the mutex, so a slow terminal does not hold up workers that are
        // finishing a file.
        guard.unlock();
        showProgress();
        guard.lock();
    }

    // The workers use this function's locals by reference, and the last one may still be in
    // notify_one when the loop above ends.
    for (auto& worker : workers)
        worker.join();

    progress.clear();

    const auto failures = failed.load();
    progress.printLine (std::string (toolName) + ": rendered " + std::to_string (total - failures) + " of " + std::to_string (total)
                        + " files into " + folder + (failures > 0 ? "; " + std::to_string (failures) + " failed" : std::string()));

    return failures == 0 ? exitOk : exitSomeFilesFailed;
}
