// `apt-get install ./<deb>`, the installed pieces used from their installed paths as
// a user's hosts and desktop use them, and `apt-get purge`. PackageInstall and
// PackagePurge are CTest's set-up and clean-up of the `Installed` tests: the purge
// runs whatever the checks in between found, and takes away exactly what the
// install added (the package, and any package apt brought in for it).

#include "PackageTestSupport.h"
#include "RenderTestSupport.h"
#include "SystemFiles.h"

#include "AppProcess.h"
#include "SettingsFile.h"
#include "TestServers.h"

#include <filesystem>

namespace
{
using namespace packagetest;

// The install and the purge share nothing in memory: what one must tell the other goes through the
// files in this folder, so they can run as separate processes.
const std::string stateFolder = VELMORAEQ_PACKAGE_STATE_DIR;
const std::string filesBefore = stateFolder + "/files-before";
const std::string addedPackages = stateFolder + "/added-packages";

const EnvironmentChanges aptEnvironment { { "DEBIAN_FRONTEND", "noninteractive" } };

bool isInstalled() { return SystemFiles::installedPackages().count (packageName) > 0; }

// Gives one indented line per entry, and an empty text for an empty set.
std::string joinLines (const std::set<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += "  " + line + "\n";
    return text;
}

TEST (PackageInstall, InstallsWithAptFromTheDebFile)
{
    VELMORAEQ_NEED_ROOT();
    VELMORAEQ_NEED_DEB();
    // Records of an earlier run must go before the check below. If that check stops the test, the
    // purge finds no `filesBefore` and skips; with a stale one it would purge the copy that the
    // user had installed.
    juce::File (stateFolder).deleteRecursively();

    // A copy that is already installed is the user's: these tests neither replace nor purge it.
    const auto packagesBefore = SystemFiles::installedPackages();
    ASSERT_EQ (packagesBefore.count (packageName), 0u) << packageName << " is installed already; remove it before running these tests";

    // Saved before apt runs, because the purge takes this file's existence as the sign that an
    // install was attempted. An install that fails halfway is therefore purged too.
    SystemFiles::save (SystemFiles::listPaths(), filesBefore);

    const auto result = run ({ "apt-get", "install", "-y", "--no-install-recommends", debFile }, aptEnvironment);
    // Worked out and saved ahead of the exit code check, which returns on failure: packages
    // brought in by a failed install still reach the purge. If apt adds the package and one
    // library, the difference holds both, and the erase leaves the library, since the purge names
    // the package itself.
    auto added = SystemFiles::difference (SystemFiles::installedPackages(), packagesBefore);
    added.erase (packageName);
    SystemFiles::save (added, addedPackages);

    ASSERT_EQ (result.exitCode, 0) << describe (result);
    EXPECT_TRUE (isInstalled());

    if (! added.empty())
        std::cout << "apt installed these for " << packageName << " too (the purge removes them):\n" << joinLines (added);
}

//==============================================================================
TEST (Installed, Lv2InfoFindsThePluginByUriWhereHostsLook)
{
    // No LV2_PATH: lilv's own search path, as in a host. A HOME of its own, so that
    // no bundle in the user's ~/.lv2 answers instead.
    const auto home = juce::File::createTempFile ("velmoraeq-home");
    home.createDirectory();
    const auto result = run ({ "lv2info", VELMORAEQ_LV2_URI }, { { "LV2_PATH", std::nullopt }, { "HOME", home.getFullPathName().toStdString() } });
    // Deleted before the assertion, which would leave the test and the folder behind.
    home.deleteRecursively();

    ASSERT_EQ (result.exitCode, 0) << describe (result);
    EXPECT_TRUE (contains (result.out, "/usr/lib/lv2/VelmoraEQ.lv2/")) << result.out;
    EXPECT_TRUE (contains (result.out, "/usr/lib/lv2/VelmoraEQ.lv2/libVelmoraEQ.so")) << result.out;
}

TEST (Installed, ManualPagesAreFoundByName)
{
    // man looks names up regardless of case; velmoraeq's page is a link to VelmoraEQ's.
    const std::pair<std::string, std::string> pages[] = { { "VelmoraEQ", "VelmoraEQ" }, { "velmoraeq", "VelmoraEQ" },
                                                          { "velmoraeq-render", "velmoraeq-render" } };

    for (const auto& [name, page] : pages)
    {
        // With -w, man prints the path of the page instead of showing it.
        const auto result = run ({ "man", "-w", name });
        ASSERT_EQ (result.exitCode, 0) << name << "\n" << describe (result);
        const auto found = juce::File (juce::String (result.out).trim());
        // The folder is checked on the path as man reports it, and the file name only after links
        // are followed. For "velmoraeq" the second check must therefore end at VelmoraEQ.1.gz.
        // `canonical` throws when the link leads nowhere, which fails the test as well.
        EXPECT_EQ (found.getParentDirectory().getFullPathName(), "/usr/share/man/man1") << name;
        EXPECT_EQ (std::filesystem::canonical (found.getFullPathName().toStdString()).string(), "/usr/share/man/man1/" + page + ".1.gz") << name;
    }
}

//==============================================================================
struct RenderCase
{
    // `name` becomes part of the test's name, so it must be unique and hold only letters, digits
    // and underscores. `format` joins libsndfile's container and sample type flags, and
    // `extension` includes its dot.
    const char* name;
    int channels;
    int format;
    const char* extension;
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo (const RenderCase& c, std::ostream* os) { *os << c.name; }

class InstalledRenderer : public RenderTool, public ::testing::WithParamInterface<RenderCase> {};

TEST_P (InstalledRenderer, WritesTheSameBitsAsTheBuildsRenderer)
{
    const auto& c = GetParam();
    const auto input = file ((juce::String ("in") + c.extension).toRawUTF8());
    ASSERT_TRUE (writeSoundFile (input, c.format, makeSignal (c.channels, 48000, 48000.0), 48000.0));

    std::vector<std::string> outputs;

    for (const auto& renderer : { std::string ("/usr/bin/velmoraeq-render"), toolPath })
    {
        // The number is taken before the push, so the installed renderer writes out-0 and the
        // build's own writes out-1. The comparison below relies on that order.
        outputs.push_back (path (("out-" + std::to_string (outputs.size()) + c.extension).c_str()));
        auto args = setArguments (shapedSettings);
        // The settings end up between the program, put in front, and the two paths, input then
        // output, put at the end.
        args.insert (args.begin(), renderer);
        args.insert (args.end(), { input.getFullPathName().toStdString(), outputs.back() });
        const auto result = packagetest::run (args);
        ASSERT_EQ (result.exitCode, 0) << renderer << "\n" << describe (result);
    }

    const juce::File installed (outputs[0]), built (outputs[1]);
    // Two empty outputs would be identical too, so the size is checked as well.
    EXPECT_GT (installed.getSize(), 1000);
    EXPECT_TRUE (installed.hasIdenticalContentTo (built)) << c.name;
    EXPECT_EQ (readSoundFile (installed).samples.getNumChannels(), c.channels);
}

// The prefix gives names such as
// Installed/InstalledRenderer.WritesTheSameBitsAsTheBuildsRenderer/StereoFloatWav.
INSTANTIATE_TEST_SUITE_P (Installed, InstalledRenderer,
    ::testing::Values (RenderCase { "StereoFloatWav", 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, ".wav" },
                       RenderCase { "StereoDithered16BitWav", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav" },
                       RenderCase { "Mono24BitFlac", 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, ".flac" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
class InstalledApp : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name. Creating `home` below makes its parent `work`
        // along with it.
        work = juce::File::createTempFile ("velmoraeq-installed-app");
        home = work.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory().wasOk());
    }

    void TearDown() override
    {
        // The logs are printed before the folder that holds them is deleted. A log that was never
        // written prints as empty text.
        if (HasFailure())
            for (const auto* name : { "app.log", "xvfb.log", "jackd.log" })
                std::cerr << "---- " << name << "\n" << work.getChildFile (name).loadFileAsString() << "\n";

        work.deleteRecursively();
    }

    juce::File work, home;
};

TEST_P (InstalledApp, StartsUnderXvfbAndQuitsFromItsCloseButton)
{
    const auto program = std::string ("/usr/bin/") + GetParam();
    // Declared before the application, so it is destroyed after it: the display and the JACK
    // server outlast the program that uses them, even when an assertion leaves the test early.
    TestServers servers (work.getFullPathName().toStdString());

    // The settings must be on disk before the program starts, so that it finds the test server's
    // sample rate and period there.
    SettingsFile settings (home);
    settings.selectJack (TestServers::sampleRate, TestServers::periodFrames);
    settings.save();

    AppProcess app (program, { home.getFullPathName().toStdString(), servers.display(), servers.jackServerName(), "", {}, {} },
                    work.getChildFile ("app.log").getFullPathName().toStdString());
    ASSERT_NO_THROW (app.waitForWindow());

    // The installed program itself, whichever name started it.
    EXPECT_EQ (juce::File ("/proc/" + juce::String (app.pid()) + "/exe").getLinkedTarget().getFullPathName(), "/usr/bin/VelmoraEQ");

    app.clickCloseButton();
    const auto status = app.waitForExit();
    // An empty status means that the program had not exited when the wait ended, which is a
    // different failure from a non-zero exit.
    ASSERT_TRUE (status.has_value()) << "the application did not quit after its close button was clicked";
    EXPECT_EQ (*status, 0) << Subprocess::describeStatus (*status);
    EXPECT_TRUE (SettingsFile::locationFor (home).existsAsFile()) << "no settings written on quitting";
}

INSTANTIATE_TEST_SUITE_P (Installed, InstalledApp, ::testing::Values ("VelmoraEQ", "velmoraeq"));

//==============================================================================
TEST (PackagePurge, LeavesNoneOfItsFilesBehind)
{
    VELMORAEQ_NEED_ROOT();

    if (! juce::File (filesBefore).existsAsFile())
        GTEST_SKIP() << "the package tests installed nothing, so there is nothing to purge";

    std::vector<std::string> command { "apt-get", "purge", "-y", packageName };
    // This list is missing if the install test stopped before saving it; then the package alone is
    // purged.
    if (juce::File (addedPackages).existsAsFile())
        for (const auto& added : SystemFiles::load (addedPackages))
            command.push_back (added);

    const auto result = run (command, aptEnvironment);
    // A failed purge stops here and keeps the records, so that the purge can be run again with the
    // same lists.
    ASSERT_EQ (result.exitCode, 0) << describe (result);
    EXPECT_FALSE (isInstalled());

    const auto before = SystemFiles::load (filesBefore);
    const auto after = SystemFiles::listPaths();
    // Both directions are compared. With {a, b} before and {a, c} after, c is left over and b is
    // lost.
    const auto leftovers = SystemFiles::difference (after, before);
    const auto lost = SystemFiles::difference (before, after);
    EXPECT_TRUE (leftovers.empty()) << "left behind by the purge:\n" << joinLines (leftovers);
    EXPECT_TRUE (lost.empty()) << "gone since before the install:\n" << joinLines (lost);

    // Once the records are gone, another purge skips instead of removing anything.
    juce::File (stateFolder).deleteRecursively();
}
} // namespace
