// velmoraeq-render INPUT... --output-dir DIR: many files with the same settings.

#include "RenderTestSupport.h"

#include <csignal>
#include <thread>

#include <sys/wait.h>

namespace
{
// The three inputs differ in container, sample rate and length (30000, 20000 and 10000 samples),
// so a worker that goes from one to the next has to set itself up afresh. They sit alone in the
// folder in, which lets a test pass either the folder or the three names.
class RenderBatch : public RenderTool
{
protected:
    void SetUp() override
    {
        RenderTool::SetUp();
        ASSERT_TRUE (file ("in").createDirectory());
        writeAudioFile (file ("in/a.wav"), Container::wav, makeSignal (2, 30000, 44100.0), 44100.0, 24);
        writeAudioFile (file ("in/b.flac"), Container::flac, makeSignal (2, 20000, 48000.0, 0.5f), 48000.0, 16);
        writeAudioFile (file ("in/c.aiff"), Container::aiff, makeSignal (2, 10000, 96000.0, 2.0f), 96000.0, 24);
    }

    std::vector<std::string> inputs() const { return { path ("in/a.wav"), path ("in/b.flac"), path ("in/c.aiff") }; }
};

TEST_F (RenderBatch, EveryOutputEqualsTheSingleFileRenderOfItsInput)
{
    // More files than workers: each worker's processor renders several files in turn.
    for (const auto* jobs : { "1", "2" })
    {
        // With one job a single worker takes all three files; with two, at least one worker takes
        // two. Anything carried over from the file before would show as a difference from the
        // single render.
        auto args = setArguments (shapedSettings);
        args.insert (args.end(), { "--jobs", jobs, "--output-dir", path (("out" + std::string (jobs)).c_str()) });
        const auto names = inputs();
        args.insert (args.end(), names.begin(), names.end());
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // Comparing the full list of lines also shows that a batch without failures prints nothing
        // but its summary when its output is captured.
        EXPECT_EQ (linesOf (result.err), std::vector<std::string> { "velmoraeq-render: rendered 3 of 3 files into " + path (("out" + std::string (jobs)).c_str()) });

        for (const auto* name : { "a.wav", "b.flac", "c.aiff" })
        {
            // The reference comes from a process of its own that has rendered no other file.
            auto single = setArguments (shapedSettings);
            const auto singleName = std::string ("single-") + name;
            single.insert (single.end(), { path (("in/" + std::string (name)).c_str()), path (singleName.c_str()) });
            ASSERT_EQ (run (single).exitCode, 0);

            const auto batchOutput = file (("out" + std::string (jobs) + "/" + name).c_str());
            ASSERT_TRUE (batchOutput.existsAsFile()) << name;
            // The comparison is byte for byte. b.flac stays at 16 bits, which is dithered, so the
            // dither must run the same for a file whatever was rendered before it.
            EXPECT_TRUE (batchOutput.hasIdenticalContentTo (file (singleName.c_str()))) << name << " with --jobs " << jobs;
            // Without --format each output keeps the container and sample format of its own input.
            EXPECT_EQ (readSoundFile (batchOutput).format, readSoundFile (file (("in/" + std::string (name)).c_str())).format) << name;
        }
    }
}

TEST_F (RenderBatch, FormatOptionAndFolderInputs)
{
    // The folder stands for its audio files; the text file in it is not one.
    file ("in/notes.txt").replaceWithText ("not audio");
    // The leading dot and the capitals are deliberate: .FLAC has to mean the same as flac.
    const auto result = run ({ "--format", ".FLAC", "--output-dir", path ("out"), path ("in") });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    juce::StringArray written;
    for (const auto& entry : juce::RangedDirectoryIterator (file ("out"), false, "*", juce::File::findFilesAndDirectories))
        written.add (entry.getFile().getFileName());
    // The iterator promises no order, so the names are sorted, with case respected, before the
    // comparison.
    written.sort (false);

    EXPECT_EQ (written, juce::StringArray ({ "a.flac", "b.flac", "c.flac" }));
    // The sample format comes from the input, here a 24-bit WAV; only the container changes.
    EXPECT_EQ (readSoundFile (file ("out/a.flac")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ (readSoundFile (file ("out/c.flac")).sampleRate, 96000.0);
}

// Two good files among three that fail for different reasons: three channels, content that is not
// audio, and no file at all. One failure must not stop the rest, and a failed input must leave
// nothing in the output folder.
TEST_F (RenderBatch, AFailingFileIsNamedOnOneLineAndTheOthersAreRendered)
{
    writeAudioFile (file ("in/three.wav"), Container::wav, makeSignal (3, 4410, 44100.0), 44100.0, 16);
    file ("in/text.wav").replaceWithText ("this is not audio\n");
    const auto result = run ({ "--output-dir", path ("out"), path ("in/a.wav"), path ("in/three.wav"), path ("in/b.flac"),
                               path ("in/text.wav"), path ("in/missing.wav") });

    EXPECT_EQ (result.exitCode, 6) << result.err;
    const auto errorLines = linesOf (result.err);
    // Three failures and the summary make four lines. This has to be an assertion that stops the
    // test, because the search below leaves out the last line and needs at least one to be there.
    ASSERT_EQ (errorLines.size(), 4u) << result.err;

    // Workers finish in any order: each failing file has its line, the summary comes last.
    for (const auto* name : { "three.wav", "text.wav", "missing.wav" })
        EXPECT_EQ (std::count_if (errorLines.begin(), errorLines.end() - 1,
                                  [&] (const std::string& line) { return line.rfind ("velmoraeq-render: " + path (("in/" + std::string (name)).c_str()) + ": failed: ", 0) == 0; }),
                   1) << name << "\n" << result.err;

    EXPECT_EQ (errorLines.back(), "velmoraeq-render: rendered 2 of 5 files into " + path ("out") + "; 3 failed");
    EXPECT_TRUE (file ("out/a.wav").existsAsFile());
    EXPECT_TRUE (file ("out/b.flac").existsAsFile());
    EXPECT_FALSE (file ("out/three.wav").exists());
    EXPECT_FALSE (file ("out/text.wav").exists());
}

TEST_F (RenderBatch, ProblemsOfTheWholeBatchStopItBeforeAnythingIsWritten)
{
    // This one file serves two cases: as an output folder that is not a folder, and as a state
    // file without a header.
    file ("plainfile").replaceWithText ("x");
    writeAudioFile (file ("a.flac"), Container::flac, makeSignal (2, 1000, 44100.0), 44100.0, 16);

    // Exit code 2 goes with bad arguments, 4 with an unusable state file and 5 with an unusable
    // output folder. In the first case in/a.wav and a.flac differ only in folder and extension, so
    // with --format wav both would become out/a.wav.
    const struct
    {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        { { "--output-dir", path ("out"), path ("in/a.wav"), path ("a.flac"), "--format", "wav" }, 2, "would both be written to " + path ("out/a.wav") },
        { { "--output-dir", path ("out"), "--format", "xyz", path ("in/a.wav") }, 2, "--format xyz is not a format velmoraeq-render writes" },
        { { "--output-dir", path ("out") }, 2, "--output-dir needs at least one INPUT" },
        { { "--output-dir", path ("plainfile"), path ("in/a.wav") }, 5, "it is a file, not a folder" },
        { { "--output-dir", path ("out"), "--jobs", "0", path ("in/a.wav") }, 2, "--jobs" },
        { { "--output-dir", path ("out"), "--state", path ("plainfile"), path ("in/a.wav") }, 4, "no state header" },
    };

    for (const auto& c : cases)
    {
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.err;
        // A single line means the problem was reported for the batch as a whole and not once for
        // each input.
        EXPECT_EQ (linesOf (result.err).size(), 1u) << result.err;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
        // The folder itself may have been created, but it must be empty. The cases share it, so a
        // file written by one would fail the later ones as well.
        EXPECT_TRUE (! file ("out").exists() || file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0) << result.err;
    }
}

TEST_F (RenderBatch, ShowsTheWholeBatchOnATerminal)
{
    const auto command = toolPath + " --jobs 2 --output-dir '" + path ("out") + "' '" + path ("in") + "'";
    // script runs the command on a pseudo-terminal: -q drops its own messages, -e passes on the
    // command's exit code and /dev/null takes the transcript. The terminal merges both output
    // streams, so the progress text is looked for in out.
    const auto onTerminal = runProcess ({ "script", "-qec", command, "/dev/null" });
    ASSERT_EQ (onTerminal.exitCode, 0) << onTerminal.out << onTerminal.err;
    EXPECT_NE (onTerminal.out.find (" of 3 files rendered, "), std::string::npos) << onTerminal.out;
    EXPECT_NE (onTerminal.out.find ("rendered 3 of 3 files"), std::string::npos) << onTerminal.out;

    const auto piped = run ({ "--output-dir", path ("piped"), path ("in") });
    ASSERT_EQ (piped.exitCode, 0);
    // The same words must be missing when standard error is not a terminal, or logs would fill
    // with progress lines.
    EXPECT_EQ (piped.err.find ("files rendered, "), std::string::npos) << piped.err;
}
} // namespace

namespace
{
TEST_F (RenderBatch, CtrlCRemovesTheFilesBeingWritten)
{
    // Long enough (20 minutes each) to be caught while both workers write.
    writeLongFile (file ("long1.wav"), 48000 * 1200);
    writeLongFile (file ("long2.wav"), 48000 * 1200);
    // The folder is made beforehand so that the polling below has something to look into from the
    // start.
    ASSERT_TRUE (file ("out").createDirectory());

    Subprocess::Options options;
    options.arguments = { toolPath, "--jobs", "2", "--output-dir", path ("out"), path ("long1.wav"), path ("long2.wav") };
    options.environment = toolEnvironment;
    options.logFile = path ("render.log");
    Subprocess renderer (options);

    // Interrupted once both temporary outputs exist.
    for (int wait = 0; wait < 1000 && hiddenFilesIn (file ("out")).size() < 2; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    // The polling gives up after 1000 waits of 10 ms, about ten seconds. This check does not end
    // the test, so the renderer is still interrupted and waited for when it was too slow.
    EXPECT_EQ (hiddenFilesIn (file ("out")).size(), 2) << "the renderer did not get as far as writing";
    renderer.signalGroup (SIGINT); // as Ctrl-C on a terminal

    const auto status = renderer.waitForExit (std::chrono::seconds (60));
    ASSERT_TRUE (status.has_value()) << "the renderer did not stop after SIGINT";
    // The process has to catch the signal, clean up and exit by itself; being killed by the signal
    // would leave no chance to remove the files.
    ASSERT_TRUE (WIFEXITED (*status)) << Subprocess::describeStatus (*status);
    // The shell's convention for a process ended by a signal: 128 + 2 = 130.
    EXPECT_EQ (WEXITSTATUS (*status), 128 + SIGINT);
    EXPECT_EQ (file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0)
        << hiddenFilesIn (file ("out")).joinIntoString (", ");
}
} // namespace
