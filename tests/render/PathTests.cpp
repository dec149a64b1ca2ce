// File names as the kernel takes them: ".." after a symlink, symlinked and
// hard-linked outputs, and names that are not UTF-8, read, written and reported
// byte for byte.

#include "RenderTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// Each test starts from the same tree: real/x.wav, a 16-bit stereo file of 4410 samples, an empty
// folder real/sub, and s, a symlink to real/sub. To the kernel s/.. is therefore real/, while
// folding the dots as text would give the test folder. Paths are built by joining plain strings
// onto root, so the tests themselves never normalise one before it is used.
class RenderPaths : public RenderTool
{
protected:
    void SetUp() override
    {
        RenderTool::SetUp();
        root = folder.getFullPathName().toStdString() + "/";
        fs::create_directories (root + "real/sub");
        writeAudioFile (file ("real/x.wav"), Container::wav, makeSignal (2, 4410, 44100.0), 44100.0, 16);
        // The link text is relative, so the kernel resolves it from the folder that holds the
        // link, not from the working directory.
        ASSERT_EQ (::symlink ("real/sub", (root + "s").c_str()), 0);
    }

    // The stream is a temporary, closed at the end of the statement, so the text is in the file
    // before the caller goes on. An existing file is truncated.
    static void writeText (const std::string& name, const std::string& text) { std::ofstream (name) << text; }

    // lstat describes the link itself; stat would follow it and report the target. A name that
    // does not exist gives false.
    static bool isSymlink (const std::string& name)
    {
        struct stat status {};
        return ::lstat (name.c_str(), &status) == 0 && S_ISLNK (status.st_mode);
    }

    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with a list. Hidden files are included, so a temporary file left behind would show up.
    static std::vector<std::string> namesIn (const std::string& folderName)
    {
        std::vector<std::string> names;

        for (const auto& entry : fs::directory_iterator (folderName))
            names.push_back (entry.path().filename().string());

        std::sort (names.begin(), names.end());
        return names;
    }

    std::string root; // the test folder, with its trailing slash
};

TEST_F (RenderPaths, DotDotAfterASymlinkMeansWhatItMeansToOpen)
{
    // s/.. is real/, not the test folder: for the input and for the output.
    writeText (root + "victim.wav", "not to be touched\n");
    const auto result = run ({ "--set", "lowGain=3", root + "s/../x.wav", root + "s/../victim.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    // Had the dots been folded as text, the output would have landed on this file in the test
    // folder.
    EXPECT_EQ (readWholeFile (root + "victim.wav"), "not to be touched\n");
    EXPECT_EQ (readSoundFile (file ("real/victim.wav")).samples.getNumSamples(), 4410);
}

TEST_F (RenderPaths, InputIsRefusedAsOutputByEveryName)
{
    ASSERT_EQ (::symlink ("real/x.wav", (root + "link.wav").c_str()), 0);
    const auto before = readWholeFile (root + "real/x.wav");

    // Four spellings of one file. The last goes s to real/sub, up to real, up to the test folder,
    // and then through link.wav to real/x.wav. Comparing path strings would miss them.
    for (const auto& output : { root + "s/../x.wav", root + "real/sub/../x.wav", root + "link.wav", root + "s/../../link.wav" })
    {
        const auto result = run ({ root + "real/x.wav", output });
        EXPECT_EQ (result.exitCode, 5) << output << ": " << result.err;
        EXPECT_NE (result.err.find ("is the input file itself"), std::string::npos) << result.err;
    }

    EXPECT_EQ (readWholeFile (root + "real/x.wav"), before);
    // The refusal must also leave no partial or temporary file beside the input.
    EXPECT_EQ (namesIn (root + "real"), (std::vector<std::string> { "sub", "x.wav" }));
}

TEST_F (RenderPaths, SymlinkedOutputIsWrittenThroughToItsTarget)
{
    writeText (root + "real/target.wav", "old\n");
    ASSERT_EQ (::symlink ("real/target.wav", (root + "out.wav").c_str()), 0);
    // A link to a file still to be made, through a link to a folder.
    ASSERT_EQ (::symlink ("s/../new.wav", (root + "dangling.wav").c_str()), 0);

    // The links are read from the test folder: out.wav leads to real/target.wav, and dangling.wav
    // goes through s to real/sub, up to real, and so to real/new.wav.
    for (const auto* output : { "out.wav", "dangling.wav" })
    {
        const auto result = run ({ root + "real/x.wav", root + output });
        ASSERT_EQ (result.exitCode, 0) << output << ": " << result.err;
        EXPECT_TRUE (isSymlink (root + output)) << output << " was replaced by a file";
    }

    EXPECT_EQ (readSoundFile (file ("real/target.wav")).samples.getNumSamples(), 4410);
    EXPECT_EQ (readSoundFile (file ("real/new.wav")).samples.getNumSamples(), 4410);
    // The exact list shows that both outputs landed in real/ and that no temporary file stayed
    // there.
    EXPECT_EQ (namesIn (root + "real"), (std::vector<std::string> { "new.wav", "sub", "target.wav", "x.wav" }));
}

TEST_F (RenderPaths, SymlinkLoopIsRefused)
{
    ASSERT_EQ (::symlink ("loop2.wav", (root + "loop1.wav").c_str()), 0);
    ASSERT_EQ (::symlink ("loop1.wav", (root + "loop2.wav").c_str()), 0);

    const auto result = run ({ root + "real/x.wav", root + "loop1.wav" });
    EXPECT_EQ (result.exitCode, 5) << result.err;
    // This is the system's own text for ELOOP, so the reason has to survive into the tool's
    // message.
    EXPECT_NE (result.err.find ("Too many levels of symbolic links"), std::string::npos) << result.err;
}

// Both names share one inode. Writing into it in place would change other.wav too, so the output
// has to arrive as a new file that takes over only the name out.wav. A symlink is treated the
// other way: it stays, and its target gets the sound.
TEST_F (RenderPaths, HardLinkedOutputBecomesANewFileAndItsOtherNamesKeepTheOld)
{
    writeText (root + "out.wav", "old\n");
    ASSERT_EQ (::link ((root + "out.wav").c_str(), (root + "other.wav").c_str()), 0);

    const auto result = run ({ root + "real/x.wav", root + "out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readSoundFile (file ("out.wav")).samples.getNumSamples(), 4410);
    EXPECT_EQ (readWholeFile (root + "other.wav"), "old\n");
}

TEST_F (RenderPaths, NamesThatAreNotUtf8AreKeptByteForByte)
{
    // Latin-1 é, and a byte that is never UTF-8.
    const std::string input = root + "caf\xe9.wav", output = root + "sortie\xff.flac";
    // The file is made under an ASCII name and then renamed by the system call, which takes the
    // bytes as they are.
    ASSERT_EQ (::rename ((root + "real/x.wav").c_str(), input.c_str()), 0);

    const auto result = run ({ "--set", "lowGain=3", input, output });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (fs::is_regular_file (output));

    const auto missing = run ({ root + "absent\xe9.wav", root + "out.wav" });
    EXPECT_EQ (missing.exitCode, 3);
    // The whole message is compared, so the lone byte must come out raw, neither escaped nor
    // replaced.
    EXPECT_EQ (missing.err, "velmoraeq-render: cannot read " + root + "absent\xe9.wav: no such file\n");
}

// Three inputs: a good file whose name is not UTF-8, a good file whose name is, and a file that is
// not audio and has a name that is not UTF-8. The first two must render although the third fails,
// which makes the exit code 6 and the summary 2 of 3.
TEST_F (RenderPaths, BatchRendersAndNamesEveryFileWhateverItsName)
{
    fs::create_directories (root + "in");
    ASSERT_EQ (::rename ((root + "real/x.wav").c_str(), (root + "in/caf\xe9.wav").c_str()), 0);
    writeAudioFile (file ("in/ok.wav"), Container::wav, makeSignal (2, 4410, 44100.0), 44100.0, 16);
    ASSERT_EQ (::rename ((root + "in/ok.wav").c_str(), (root + "in/ok-\xc3\xa9.wav").c_str()), 0);
    writeText (root + "in/bad\xe9.wav", "not audio\n");

    const auto result = run ({ "--format", "flac", "--output-dir", root + "out", root + "in" });
    EXPECT_EQ (result.exitCode, 6) << result.err;
    EXPECT_NE (result.err.find ("velmoraeq-render: " + root + "in/bad\xe9.wav: failed: "), std::string::npos) << result.err;
    EXPECT_EQ (linesOf (result.err).back(), "velmoraeq-render: rendered 2 of 3 files into " + root + "out; 1 failed");
    EXPECT_EQ (namesIn (root + "out"), (std::vector<std::string> { "caf\xe9.flac", "ok-\xc3\xa9.flac" }));
}
} // namespace
