// `cmake --install` into a temporary prefix, then the installed pieces in use.

#include <gtest/gtest.h>

#include "PluginTestSupport.h"

#include <sys/stat.h>

namespace
{
using namespace plugintest;

// Follows symbolic links, and fails for a missing path, a directory or a file without the owner's
// execute bit. The mode is read only once stat has succeeded.
bool isExecutableFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

// Counts occurrences that do not overlap: the search resumes after the whole match, so "aa" is
// found twice in "aaaa". `part` must not be empty, as the search would then never advance.
int count (const std::string& text, const std::string& part)
{
    int n = 0;

    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++n;

    return n;
}

class Install : public ::testing::Test
{
protected:
    // Installs once for the whole suite, so the tests share one prefix and must leave it as they
    // found it. The exit code is only stored here and asserted in SetUp. createTempFile picks an
    // unused name without creating anything; the install makes the directory.
    static void SetUpTestSuite()
    {
        prefix = juce::File::createTempFile ("velmoraeq-prefix");
        installResult = runProcess ({ VELMORAEQ_CMAKE_COMMAND, "--install", VELMORAEQ_BUILD_DIR, "--prefix", prefix.getFullPathName().toStdString() });
    }

    static void TearDownTestSuite() { prefix.deleteRecursively(); }

    // A fatal failure here keeps the test's body from running, so a failed install is reported
    // with its output and not as a series of missing files.
    void SetUp() override { ASSERT_EQ (installResult.exitCode, 0) << installResult.out << installResult.err; }

    static juce::File installed (const char* path) { return prefix.getChildFile (path); }

    static inline juce::File prefix;
    static inline ProcessResult installResult;
};

TEST_F (Install, PutsEachPieceWhereLinuxLooksForIt)
{
    EXPECT_TRUE (isExecutableFile (installed ("bin/VelmoraEQ")));
    EXPECT_TRUE (isExecutableFile (installed ("bin/velmoraeq-render")));
    EXPECT_TRUE (installed ("share/applications/velmoraeq.desktop").existsAsFile());
    EXPECT_TRUE (installed ("share/icons/hicolor/scalable/apps/velmoraeq.svg").existsAsFile());

    for (const auto* size : { "48x48", "128x128", "256x256" })
    {
        const auto icon = installed ((juce::String ("share/icons/hicolor/") + size + "/apps/velmoraeq.png").toRawUTF8());
        // Stops before decoding, so a missing icon is reported as missing and not as a wrong size.
        ASSERT_TRUE (icon.existsAsFile()) << size;
        const auto image = juce::ImageFileFormat::loadFrom (icon);
        // Checks the decoded pixels against the directory's name: a 48 by 48 image gives "48x48".
        EXPECT_EQ (juce::String (image.getWidth()) + "x" + juce::String (image.getHeight()), size);
    }

#ifdef VELMORAEQ_LV2_BUNDLE
    for (const auto* file : { "manifest.ttl", "dsp.ttl", "libVelmoraEQ.so" })
        EXPECT_TRUE (installed ((juce::String ("lib/lv2/VelmoraEQ.lv2/") + file).toRawUTF8()).existsAsFile()) << file;
#endif

#ifdef VELMORAEQ_VST3_BUNDLE
    EXPECT_TRUE (installed ("lib/vst3/VelmoraEQ.vst3/Contents/x86_64-linux/VelmoraEQ.so").existsAsFile());
#endif
}

TEST_F (Install, DesktopEntryIsValidAndStartsTheInstalledProgram)
{
    const auto entry = installed ("share/applications/velmoraeq.desktop");
    const auto result = runProcess ({ "desktop-file-validate", entry.getFullPathName().toStdString() });
    EXPECT_EQ (result.exitCode, 0) << result.out << result.err;
    // The validator can exit with 0 and still print warnings or hints, so silence is required as
    // well.
    EXPECT_EQ (result.out + result.err, "");

    const auto text = entry.loadFileAsString();
    // The leading newline ties the key to the start of a line, so "TryExec=" does not match.
    // Everything up to the line's end is taken as the program's name, so an argument after it
    // would fail the check below. Without the key the text is empty and the path is the bin
    // directory itself, which isExecutableFile rejects.
    const auto exec = text.fromFirstOccurrenceOf ("\nExec=", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto icon = text.fromFirstOccurrenceOf ("\nIcon=", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (isExecutableFile (installed ("bin").getChildFile (exec))) << exec;
    // The entry names its icon without an extension, as icon themes expect, so ".png" is added
    // here.
    EXPECT_TRUE (installed ("share/icons/hicolor/256x256/apps").getChildFile (icon + ".png").existsAsFile()) << icon;
}

TEST_F (Install, InstalledRendererRuns)
{
    const auto renderer = installed ("bin/velmoraeq-render").getFullPathName().toStdString();
    const auto help = runProcess ({ renderer, "--help" });
    EXPECT_EQ (help.exitCode, 0) << help.err;
    EXPECT_NE (help.out.find ("Usage: velmoraeq-render"), std::string::npos) << help.out;

    // And renders, like the one in the build tree.
    const auto folder = juce::File::createTempFile ("velmoraeq-installed-render");
    // createTempFile only chose a name; the directory must exist before the input is written into
    // it.
    folder.createDirectory();
    const auto input = makeSignal (4800, 48000.0);
    ASSERT_TRUE (writeFloatWav (folder.getChildFile ("in.wav"), input, 48000.0));
    const auto render = runProcess ({ renderer, "--set", "lowGain=6", folder.getChildFile ("in.wav").getFullPathName().toStdString(),
                                      folder.getChildFile ("out.wav").getFullPathName().toStdString() });
    EXPECT_EQ (render.exitCode, 0) << render.err;
    // The output must be as long as the input: 4800 frames, a tenth of a second at 48 kHz.
    EXPECT_EQ (readWav (folder.getChildFile ("out.wav")).getNumSamples(), 4800);
    folder.deleteRecursively();
}

#ifdef VELMORAEQ_LV2_BUNDLE
TEST_F (Install, InstalledLv2IsFoundAndDescribedByLv2Tools)
{
    // lilv's tools search LV2_PATH in place of their default directories, so a copy installed
    // elsewhere on the system cannot satisfy the test.
    const EnvironmentChanges lv2Path { { "LV2_PATH", installed ("lib/lv2").getFullPathName().toStdString() } };

    const auto list = runProcess ({ "lv2ls" }, lv2Path);
    ASSERT_EQ (list.exitCode, 0) << list.err;
    // lv2ls prints one URI per line. The newline keeps a longer URI that starts with this one from
    // matching.
    EXPECT_NE (list.out.find (std::string (VELMORAEQ_LV2_URI) + "\n"), std::string::npos) << list.out;

    const auto info = runProcess ({ "lv2info", VELMORAEQ_LV2_URI }, lv2Path);
    ASSERT_EQ (info.exitCode, 0) << info.err;
    EXPECT_NE (info.out.find (installed ("lib/lv2/VelmoraEQ.lv2").getFullPathName().toStdString()), std::string::npos)
        << "lv2info should name the installed bundle\n" << info.out;

    // Two inputs and two outputs, each naming its port class once.
    EXPECT_EQ (count (info.out, "lv2core#AudioPort"), 4) << info.out;

    // Each parameter is a control port, in lv2info's Turtle description of the installed plug-in.
    const auto description = prefix.getSiblingFile ("velmoraeq-installed-description.ttl");
    // The file has a fixed name beside the prefix, so one left by an earlier run is removed first
    // and cannot pass for this run's output.
    description.deleteFile();
    const auto described = runProcess ({ "lv2info", "-p", description.getFullPathName().toStdString(), VELMORAEQ_LV2_URI }, lv2Path);
    ASSERT_EQ (described.exitCode, 0) << described.err;
    const auto turtle = description.loadFileAsString().toStdString();
    description.deleteFile();

    // The closing quote makes the match exact: "lowGain" is not found in a longer symbol that
    // begins with it. A count of 1 rules out both a missing and a duplicated port.
    for (const auto& p : expectedParameters)
        EXPECT_EQ (count (turtle, "lv2:symbol \"" + std::string (p.id) + "\""), 1) << p.id << " in\n" << turtle;
}
#endif

#ifdef VELMORAEQ_VST3_BUNDLE
TEST_F (Install, InstalledVst3Loads)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, installed ("lib/vst3/VelmoraEQ.vst3").getFullPathName());
    // Must be fatal, since the lines below dereference the first entry, which is null in an empty
    // array.
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "VelmoraEQ");
    EXPECT_EQ (found[0]->manufacturerName, "Oskerwand");
}
#endif
} // namespace
