// A disk that fills up, or a file-size limit, part-way through a render: every
// format must fail with one line and exit 1, leave the old OUTPUT as it was and
// leave no temporary file behind, lossy formats included.

#include "RenderTestSupport.h"
#include "FlacComments.h"
#include "SmallDisk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace
{
const char* const writableExtensions[] = { "wav", "rf64", "w64", "aiff", "flac", "caf", "au", "ogg", "opus", "mp3" };

class RenderWriteFailures : public RenderTool, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        RenderTool::SetUp();
        // 10 s at 48 kHz (a rate every format takes): more than the room left, even as Opus.
        writeAudioFile (file ("in.wav"), Container::wav, makeSignal (2, 48000 * 10, 48000.0), 48000.0, 16);
    }

    std::vector<std::string> filesIn (const std::string& folderName) const
    {
        std::vector<std::string> names;

        for (const auto& entry : std::filesystem::directory_iterator (folderName))
            names.push_back (entry.path().filename().string());

        std::sort (names.begin(), names.end());
        return names;
    }

    static constexpr const char* oldContents = "the good old file\n";

    static void writeOldOutput (const std::string& name) { std::ofstream (name) << oldContents; }

    void expectCleanFailure (const ProcessResult& result, const std::string& output, const char* reason) const
    {
        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_EQ (linesOf (result.err).size(), 1u) << result.err;
        EXPECT_EQ (result.err.rfind ("velmoraeq-render: writing " + output + " failed: " + reason, 0), 0u) << result.err;
        EXPECT_EQ (readWholeFile (output), oldContents) << "the old output was replaced";
    }
};

TEST_P (RenderWriteFailures, FullDiskFailsAndKeepsTheOldOutput)
{
    const std::string extension = GetParam();
    SmallDisk disk (path ("disk"), "1m");

    if (! disk.isMounted())
        GTEST_SKIP() << "cannot mount a tmpfs (needs root): " << disk.getMountError();

    const auto output = disk.getFolder() + "/y." + extension;
    writeOldOutput (output);
    ASSERT_TRUE (disk.leaveFree (16 * 1024));

    const auto result = run ({ "--set", "lowGain=3", path ("in.wav"), output });
    expectCleanFailure (result, output, "No space left on device");
    EXPECT_EQ (filesIn (disk.getFolder()), (std::vector<std::string> { "filler", "y." + extension }));
}

TEST_P (RenderWriteFailures, FileSizeLimitFailsAndKeepsTheOldOutput)
{
    // Past RLIMIT_FSIZE the kernel sends SIGXFSZ, which would end the process without a word.
    if (! isProgramOnPath ("prlimit"))
        GTEST_SKIP() << "prlimit (util-linux) is not installed";

    const std::string extension = GetParam();
    const auto output = path (("y." + extension).c_str());
    writeOldOutput (output);

    auto result = runUnder ({ "prlimit", "--fsize=40000" }, { "--set", "lowGain=3", path ("in.wav"), output });
    expectCleanFailure (result, output, "File too large");
    EXPECT_EQ (filesIn (folder.getFullPathName().toStdString()), (std::vector<std::string> { "in.wav", "y." + extension }));
}

INSTANTIATE_TEST_SUITE_P (EveryFormat, RenderWriteFailures, ::testing::ValuesIn (writableExtensions),
                          [] (const auto& info) { return std::string (info.param); });

// The Vorbis comments are written into the finished temporary file, after the audio.
class RenderCommentWriteFailures : public RenderWriteFailures {};

TEST_P (RenderCommentWriteFailures, CommentsPastAFileSizeLimitFailAndKeepTheOldOutput)
{
    if (! isProgramOnPath ("prlimit"))
        GTEST_SKIP() << "prlimit (util-linux) is not installed";

    const std::string extension = GetParam();
    const auto bare = path (("bare." + extension).c_str()), output = path (("y." + extension).c_str());
    writeAudioFile (file ("in.flac"), Container::flac, makeSignal (2, 48000, 48000.0), 48000.0, 16);

    ASSERT_EQ (run ({ path ("in.flac"), bare }).exitCode, 0);
    const auto bareSize = std::filesystem::file_size (bare);
    std::filesystem::remove (bare);

    // Room for the audio, not for the long comment on top of it.
    FlacComments::replace (path ("in.flac"), { "TITLE=short", "LYRICS=" + std::string (200000, 'x') }, "in.flac");
    writeOldOutput (output);

    const auto result = runUnder ({ "prlimit", "--fsize=" + std::to_string (bareSize + 100000) }, { path ("in.flac"), output });
    EXPECT_EQ (result.exitCode, 1) << result.err;
    EXPECT_EQ (linesOf (result.err).size(), 1u) << result.err;
    EXPECT_EQ (result.err.rfind ("velmoraeq-render: writing the tags of " + output + " failed: ", 0), 0u) << result.err;
    EXPECT_TRUE (readWholeFile (output) == oldContents) << "the old output was replaced"; // not printed: it is long
    EXPECT_EQ (filesIn (folder.getFullPathName().toStdString()), (std::vector<std::string> { "in.flac", "in.wav", "y." + extension }));
}

INSTANTIATE_TEST_SUITE_P (CommentFormats, RenderCommentWriteFailures, ::testing::Values ("flac", "ogg", "opus"),
                          [] (const auto& info) { return std::string (info.param); });
} // namespace
