// The .deb itself, before anything is installed: Debian's own checkers (lintian,
// appstreamcli, desktop-file-validate, man), what it holds and what it depends on.

#include "PackageFileFixture.h"

#include <regex>
#include <set>

namespace
{
using namespace packagetest;

TEST_F (PackageFile, LintianFindsNoErrorAndNoWarning)
{
    // --info shows the overrides that no longer match anything, among others.
    const auto result = run ({ "lintian", "--fail-on", "error,warning", "--info", "--show-overrides", debFile });
    // The exit status is the verdict, since --fail-on covers errors and warnings. The loop below
    // it names the offending lines and also catches tags of a lower severity, which leave the
    // status at 0.
    EXPECT_EQ (result.exitCode, 0) << describe (result);

    for (const auto& line : linesOf (result.out))
    {
        // Searching with rfind from position 0 is a prefix test: "E: velmoraeq: ..." gives 0 and
        // fails, while an "E: " further along the line gives npos and passes.
        EXPECT_NE (line.rfind ("E: ", 0), 0u) << line;
        EXPECT_NE (line.rfind ("W: ", 0), 0u) << line;
        EXPECT_FALSE (contains (line, "unused-override") || contains (line, "mismatched-override")) << line;

        // Built and stripped as Debian's own packages are.
        EXPECT_FALSE (contains (line, " hardening-no-") || contains (line, "binary-has-unneeded-section")) << line;
    }
}

TEST_F (PackageFile, EveryLintianOverrideGivesItsReason)
{
    const juce::File overrides (unpackedPath ("/usr/share/lintian/overrides/" + packageName));

    if (! overrides.existsAsFile())
        GTEST_SKIP() << "the package overrides nothing";

    juce::StringArray lines;
    overrides.readLines (lines);
    // Blank lines go first, so that lines[i - 1] below is the nearest line with text and a gap
    // between a reason and its tag does no harm.
    lines.removeEmptyStrings();
    int tags = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        if (lines[i].startsWith ("#"))
            continue;

        ++tags;
        // The reason must stand directly above its tag and be longer than 20 characters, the "#"
        // included. Two tags in a row fail on the second, because the line above it is a tag and
        // not a comment. Of a reason that runs over several lines, the last one is measured.
        EXPECT_TRUE (i > 0 && lines[i - 1].startsWith ("#") && lines[i - 1].length() > 20)
            << "no reason given above: " << lines[i];
    }

    // Reached with 0 when the file holds nothing but comments, where the loop above would have
    // checked nothing.
    EXPECT_GT (tags, 0) << "an overrides file that overrides nothing";
}

TEST_F (PackageFile, MetainfoPassesAppstreamcli)
{
    const auto result = run ({ "appstreamcli", "validate", "--no-net", unpackedPath ("/usr/share/metainfo/com.oskerwand.velmoraeq.metainfo.xml") });
    EXPECT_EQ (result.exitCode, 0) << describe (result);
    EXPECT_TRUE (contains (result.out, "Validation was successful")) << describe (result);
}

TEST_F (PackageFile, MetainfoNamesTheDesktopEntryTheBinariesAndTheRelease)
{
    const auto xml = juce::parseXML (juce::File (unpackedPath ("/usr/share/metainfo/com.oskerwand.velmoraeq.metainfo.xml")));
    ASSERT_NE (xml, nullptr);

    const auto* launchable = xml->getChildByName ("launchable");
    ASSERT_NE (launchable, nullptr);
    // The launchable's text is a desktop entry's file name, so it must match a file that the
    // package really installs in the applications folder.
    EXPECT_TRUE (juce::File (unpackedPath ("/usr/share/applications/" + launchable->getAllSubText().toStdString())).existsAsFile());

    std::set<std::string> binaries;
    for (auto* binary : xml->getChildByName ("provides")->getChildWithTagNameIterator ("binary"))
        binaries.insert (binary->getAllSubText().toStdString());

    // Comparing whole sets fails on a missing name as well as on an extra one.
    EXPECT_EQ (binaries, (std::set<std::string> { "VelmoraEQ", "velmoraeq", "velmoraeq-render" }));

    for (const auto& binary : binaries)
        EXPECT_TRUE (juce::File (unpackedPath ("/usr/bin/" + binary)).exists()) << binary;

    // getChildByName returns the first match, so the newest release has to stand first in the
    // list; an older one above it would fail the version check.
    const auto* release = xml->getChildByName ("releases")->getChildByName ("release");
    ASSERT_NE (release, nullptr);
    EXPECT_EQ (release->getStringAttribute ("version"), VELMORAEQ_VERSION);
}

TEST_F (PackageFile, DesktopEntryPassesDesktopFileValidate)
{
    const auto result = run ({ "desktop-file-validate", unpackedPath ("/usr/share/applications/velmoraeq.desktop") });
    EXPECT_EQ (result.exitCode, 0) << describe (result);
    // The validator can print warnings and hints and still exit with 0, so both of its output
    // streams must be empty too.
    EXPECT_EQ (result.out + result.err, "");
}

TEST_F (PackageFile, HoldsEveryPieceWhereLinuxLooksForItOwnedByRoot)
{
    // Owners are read from the archive's own listing, because files unpacked by an ordinary user
    // belong to that user and no longer show what the package records.
    const auto result = run ({ "dpkg-deb", "--contents", debFile });
    ASSERT_EQ (result.exitCode, 0) << describe (result);

    // "-rwxr-xr-x root/root  1234 2026-12-16 12:00 ./usr/bin/VelmoraEQ"
    std::set<std::string> paths;
    for (const auto& line : linesOf (result.out))
    {
        EXPECT_TRUE (contains (line, " root/root ")) << line;
        const auto start = line.find (" ./");
        ASSERT_NE (start, std::string::npos) << line;
        // Skips the space and the dot: " ./usr/bin/VelmoraEQ" becomes "/usr/bin/VelmoraEQ". The
        // rest of the line stays, so a symbolic link keeps its " -> target" and the list below
        // checks where it points.
        paths.insert (line.substr (start + 2));
    }

    const char* const expected[] = {
        "/usr/bin/VelmoraEQ",
        "/usr/bin/velmoraeq -> VelmoraEQ",
        "/usr/bin/velmoraeq-render",
        "/usr/lib/lv2/VelmoraEQ.lv2/manifest.ttl",
        "/usr/lib/lv2/VelmoraEQ.lv2/dsp.ttl",
        "/usr/lib/lv2/VelmoraEQ.lv2/libVelmoraEQ.so",
        "/usr/lib/vst3/VelmoraEQ.vst3/Contents/x86_64-linux/VelmoraEQ.so",
        "/usr/share/applications/velmoraeq.desktop",
        "/usr/share/icons/hicolor/scalable/apps/velmoraeq.svg",
        "/usr/share/icons/hicolor/48x48/apps/velmoraeq.png",
        "/usr/share/icons/hicolor/128x128/apps/velmoraeq.png",
        "/usr/share/icons/hicolor/256x256/apps/velmoraeq.png",
        "/usr/share/metainfo/com.oskerwand.velmoraeq.metainfo.xml",
        "/usr/share/man/man1/VelmoraEQ.1.gz",
        "/usr/share/man/man1/velmoraeq.1.gz -> VelmoraEQ.1.gz",
        "/usr/share/man/man1/velmoraeq-render.1.gz",
        "/usr/share/doc/velmoraeq/copyright",
        "/usr/share/doc/velmoraeq/changelog.gz",
    };

    for (const auto* path : expected)
        EXPECT_EQ (paths.count (path), 1u) << path << " is not in the package:\n" << result.out;

    // Nothing the tests or the benchmarks build.
    for (const auto& path : paths)
        EXPECT_FALSE (contains (path, "Test") || contains (path, "Benchmark") || contains (path, "/include/")) << path;
}

TEST_F (PackageFile, ControlFieldsAndDependenciesComputedFromTheBinaries)
{
    // A pointer to the fixture's static function, to keep the lines below short. Each call runs
    // dpkg-deb again.
    const auto field = controlField;

    const auto architecture = run ({ "dpkg", "--print-architecture" });
    EXPECT_EQ (field ("Package"), packageName);
    EXPECT_EQ (field ("Version"), VELMORAEQ_VERSION);
    EXPECT_EQ (field ("Architecture"), juce::String (architecture.out).trim().toStdString());
    EXPECT_EQ (field ("Section"), "sound");

    // dpkg-shlibdeps writes each library's package with the lowest version whose
    // symbols the binaries use: a hand-written list would lack the versions.
    const auto depends = field ("Depends");
    // The open "(>= " is part of the match: "libsndfile1 (>= 1.0.20)" passes, a bare "libsndfile1"
    // does not.
    for (const auto* library : { "libc6 (>= ", "libstdc++6 (>= ", "libsndfile1 (>= ", "libfreetype6 (>= ", "libasound2 (>= " })
        EXPECT_TRUE (contains (depends, library)) << library << " in: " << depends;

    const auto description = field ("Description");
    // controlField trims the output, so the newline that ends it cannot count; one is left only
    // when more text follows the synopsis line.
    EXPECT_TRUE (contains (description, "\n")) << "no long description: " << description;
}

//==============================================================================
struct PageCase
{
    // Also becomes the end of the test's name, where GoogleTest accepts letters, digits and
    // underscores but no spaces or hyphens.
    const char* name;
    const char* path;
    std::vector<const char*> words; // each must appear in the page as man shows it
};

// GoogleTest finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo (const PageCase& c, std::ostream* os) { *os << c.name; }

// Being a suite of its own, it runs the inherited SetUpTestSuite again and unpacks the package
// into a fresh folder.
class ManualPage : public PackageFile, public ::testing::WithParamInterface<PageCase> {};

TEST_P (ManualPage, RendersWithManAndNoGroffWarning)
{
    const auto& c = GetParam();
    const auto page = unpackedPath (c.path);
    ASSERT_TRUE (juce::File (page).existsAsFile()) << page;

    // --warnings passes groff's -ww: every warning it knows.
    const auto result = run ({ "man", "--warnings", "-l", page }, { { "MANWIDTH", "80" } });
    EXPECT_EQ (result.exitCode, 0) << describe (result);
    // Warnings from groff go to the error stream and need not change the exit status, so that
    // stream must be empty.
    EXPECT_EQ (result.err, "");

    // Rendered again with wide lines, since at 80 columns a phrase such as "Save current state"
    // could be broken across two lines and not be found.
    const auto wide = run ({ "man", "-l", page }, { { "MANWIDTH", "400" } });
    for (const auto* word : c.words)
        EXPECT_TRUE (contains (wide.out, word)) << "\"" << word << "\" is not in " << c.path << ":\n" << wide.out;
}

INSTANTIATE_TEST_SUITE_P (PackageFile, ManualPage,
    ::testing::Values (
        PageCase { "Application", "/usr/share/man/man1/VelmoraEQ.1.gz",
                   { "NAME", "VelmoraEQ, velmoraeq", "JACK", "ALSA", "MUTED INPUT", "Mute audio input", "STATE FILES",
                     "Save current state", "~/.config/VelmoraEQ.settings", "velmoraeq-render(1)" } },
        PageCase { "Renderer", "/usr/share/man/man1/velmoraeq-render.1.gz",
                   { "NAME", "velmoraeq-render - render audio files", "SYNOPSIS", "EXIT STATUS", "EXAMPLES",
                     "mono", "VelmoraEQ(1)" } }),
    [] (const auto& info) { return std::string (info.param.name); });

// The renderer's page is made from its --help: every option, exit status and
// format that --help names is in the page.
TEST_F (PackageFile, RendererPageSaysWhatHelpSays)
{
    const auto help = run ({ VELMORAEQ_BUILD_RENDER, "--help" });
    ASSERT_EQ (help.exitCode, 0) << describe (help);

    const auto page = run ({ "man", "-l", unpackedPath ("/usr/share/man/man1/velmoraeq-render.1.gz") }, { { "MANWIDTH", "400" } });
    ASSERT_EQ (page.exitCode, 0) << describe (page);

    // Samples of what matches: "  -h, --help" gives "--help", "  0  Done" gives the status text
    // "Done", and "  .wav" gives ".wav". After the two spaces comes a hyphen, a digit or a dot, so
    // a line fits at most one pattern.
    const std::regex option ("^  (-h, )?(--[a-z-]+)"), status ("^  ([0-9])  (.*)$"), format ("^  (\\.[a-z0-9]+)");
    int options = 0, statuses = 0, formats = 0;

    for (const auto& line : linesOf (help.out))
    {
        std::smatch match;

        if (std::regex_search (line, match, option))
        {
            ++options;
            EXPECT_TRUE (contains (page.out, match[2].str())) << match[2];
        }
        else if (std::regex_search (line, match, status))
        {
            ++statuses;
            // The wording is compared, not the number: the page must repeat the help line's text
            // unchanged.
            EXPECT_TRUE (contains (page.out, match[2].str())) << line;
        }
        else if (std::regex_search (line, match, format))
        {
            ++formats;
            EXPECT_TRUE (contains (page.out, match[1].str())) << line;
        }
    }

    // Without these counts, a new layout of the help text that matches no pattern would pass with
    // nothing compared. Statuses are counted exactly, so adding one means changing this number;
    // options and formats may grow freely.
    EXPECT_EQ (statuses, 7);
    EXPECT_GE (options, 11);
    EXPECT_GE (formats, 5);
}
} // namespace
