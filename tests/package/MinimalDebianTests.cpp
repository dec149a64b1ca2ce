// The package on a minimal Debian 12, as a new user meets it: `apt install ./<deb>`
// into a debootstrap minbase tree, then the programs used from inside it. The CI
// machine already holds every library and font, so only here does a missing
// dependency show. MinimalDebianSetUp and MinimalDebianCleanUp are CTest's set-up and
// clean-up of the OnMinimalDebian tests; no mount outlives the command it was made for.

#include "MinimalDebian.h"
#include "OpenedLibraries.h"
#include "PackageTestSupport.h"
#include "RenderTestSupport.h"

#include "AppProcess.h"
#include "XvfbServer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
using namespace packagetest;

MinimalDebian tree() { return MinimalDebian (std::string (VELMORAEQ_MINIMAL_DEBIAN_DIR) + "/root"); }

const std::string debInside = "/tmp/" + juce::File (debFile).getFileName().toStdString();

bool has (const std::vector<std::string>& names, const std::string& name)
{
    return std::find (names.begin(), names.end(), name) != names.end();
}

#define VELMORAEQ_NEED_TREE()                                                                                 \
    if (! juce::File (tree().outside ("/usr/bin/VelmoraEQ")).existsAsFile())                                  \
        FAIL() << "the package is not installed in " << tree().folder() << ": MinimalDebianSetUp failed";

TEST (MinimalDebianSetUp, AptInstallsTheDebAsAUserWould)
{
    VELMORAEQ_NEED_ROOT();
    VELMORAEQ_NEED_DEB();

    auto debian = tree();
    ASSERT_NO_THROW (debian.create());
    const auto before = debian.installedPackages();

    // Minimal indeed: what the package must bring is not there yet.
    for (const auto* absent : { "libx11-6", "fonts-dejavu-core", "libsndfile1", "libjack-jackd2-0" })
        ASSERT_FALSE (has (before, absent)) << absent << " is in the minimal tree already";

    std::filesystem::copy_file (debFile, debian.outside (debInside));
    const auto started = std::chrono::steady_clock::now();
    const auto installed = debian.apt ({ "install", "." + debInside });
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    ASSERT_EQ (installed.exitCode, 0) << describe (installed);

    std::vector<std::string> added;
    for (const auto& name : debian.installedPackages())
        if (! has (before, name) && name != packageName)
            added.push_back (name);

    std::cout << "apt install pulled in " << added.size() << " packages in " << seconds << " s:";
    for (const auto& name : added)
        std::cout << " " << name;
    std::cout << "\n";

    // The libraries the framework opens, a font, and (recommended) JACK.
    for (const auto* expected : { "libx11-6", "libxext6", "libxrandr2", "libxinerama1", "libxcursor1",
                                  "fonts-dejavu-core", "fontconfig-config", "libjack-jackd2-0" })
        EXPECT_TRUE (has (added, expected)) << expected << " was not installed with the package";

    // The LV2 host that the tests use, as a user would add one.
    const auto host = debian.apt ({ "install", "--no-install-recommends", "lilv-utils" });
    ASSERT_EQ (host.exitCode, 0) << describe (host);
}

//==============================================================================
// The value box under the low-gain knob, in editor coordinates, and the editor's height.
constexpr int lowGainBoxX = 66, lowGainBoxY = 205, lowGainBoxWidth = 72, lowGainBoxHeight = 20;
constexpr int editorHeight = 280;

// The application started inside the tree on an Xvfb outside it; its window captured
// once it has drawn, then closed.
XDisplay::Image captureWindow (const std::string& display, const std::string& work, const std::string& name,
                               const EnvironmentChanges& extra)
{
    const auto debian = tree();
    const std::string home = "/tmp/home-" + name;
    std::filesystem::create_directories (debian.outside (home));

    // No JACK server can be reached under this name: the framework falls back to ALSA.
    const AppProcess::Environment environment { home, display, "velmoraeq-none-" + std::to_string (::getpid()), "",
                                                debian.commandInside ({}), extra };

    AppProcess app ("/usr/bin/VelmoraEQ", environment, work + "/" + name + ".log");
    app.waitForWindow (std::chrono::seconds (60));
    std::this_thread::sleep_for (std::chrono::seconds (3));

    const auto image = app.display().capture (app.mainWindow());
    if (! image.has_value())
        throw std::runtime_error ("the window could not be captured");

    return *image;
}

TEST (OnMinimalDebian, ApplicationDrawsTheLowGainValueWithThePackagesFont)
{
    VELMORAEQ_NEED_TREE();
    const auto work = juce::File::createTempFile ("velmoraeq-minimal-app");
    work.createDirectory();
    const auto workPath = work.getFullPathName().toStdString();

    XvfbServer xvfb (workPath + "/xvfb.log", 1280, 800);

    // The same window with no font at all (the framework's own variable points it at an
    // empty folder): what the box shows when the package brings no font.
    XDisplay::Image withFont, withoutFont;
    ASSERT_NO_THROW (withFont = captureWindow (xvfb.display(), workPath, "with-font", {}));
    ASSERT_NO_THROW (withoutFont = captureWindow (xvfb.display(), workPath, "without-font", { { "JUCE_FONT_PATH", "/nonexistent" } }));

    ASSERT_EQ (withFont.width, withoutFont.width);
    ASSERT_EQ (withFont.height, withoutFont.height);

    // The editor fills the window's bottom, inside a 1-pixel border.
    const int left = 1 + lowGainBoxX, top = withFont.height - 1 - editorHeight + lowGainBoxY;
    int textPixels = 0;

    for (int y = top; y < top + lowGainBoxHeight; ++y)
    {
        for (int x = left; x < left + lowGainBoxWidth; ++x)
        {
            const auto a = withFont.at (x, y), b = withoutFont.at (x, y);
            int difference = 0;

            for (int shift : { 0, 8, 16 })
                difference = std::max (difference, std::abs ((int) ((a >> shift) & 0xff) - (int) ((b >> shift) & 0xff)));

            textPixels += difference > 64 ? 1 : 0;
        }
    }

    // "0.00" in the look's 15-pixel font covers some 60 pixels; an empty box none.
    EXPECT_GE (textPixels, 30) << "the low-gain value box shows no text: no font was found\n"
                               << readWholeFile (workPath + "/with-font.log");
    work.deleteRecursively();
}

TEST (OnMinimalDebian, RendererWritesTheSameBitsAsTheBuildsRenderer)
{
    VELMORAEQ_NEED_TREE();
    const auto debian = tree();
    const std::string folder = "/tmp/render";
    std::filesystem::create_directories (debian.outside (folder));

    const juce::File input (debian.outside (folder + "/in.wav"));
    ASSERT_TRUE (writeSoundFile (input, SF_FORMAT_WAV | SF_FORMAT_FLOAT, makeSignal (2, 48000, 48000.0), 48000.0));

    auto inside = setArguments (shapedSettings);
    inside.insert (inside.begin(), "/usr/bin/velmoraeq-render");
    inside.insert (inside.end(), { folder + "/in.wav", folder + "/installed.wav" });
    const auto installed = debian.run (inside);
    ASSERT_EQ (installed.exitCode, 0) << describe (installed);

    auto outside = setArguments (shapedSettings);
    outside.insert (outside.begin(), VELMORAEQ_BUILD_RENDER);
    outside.insert (outside.end(), { input.getFullPathName().toStdString(), debian.outside (folder + "/built.wav") });
    const auto built = run (outside);
    ASSERT_EQ (built.exitCode, 0) << describe (built);

    const juce::File installedOutput (debian.outside (folder + "/installed.wav"));
    EXPECT_GT (installedOutput.getSize(), 1000);
    EXPECT_TRUE (installedOutput.hasIdenticalContentTo (juce::File (debian.outside (folder + "/built.wav"))));
}

TEST (OnMinimalDebian, Lv2InfoFindsThePluginByUri)
{
    VELMORAEQ_NEED_TREE();
    const auto result = tree().run ({ "lv2info", VELMORAEQ_LV2_URI }, { { "LV2_PATH", std::nullopt }, { "HOME", "/tmp" } });
    ASSERT_EQ (result.exitCode, 0) << describe (result);
    EXPECT_TRUE (contains (result.out, "/usr/lib/lv2/VelmoraEQ.lv2/libVelmoraEQ.so")) << result.out;
}

//==============================================================================
struct BinaryCase
{
    const char* name;
    const char* path;
};

void PrintTo (const BinaryCase& c, std::ostream* os) { *os << c.name; }

class MinimalDebianBinary : public ::testing::TestWithParam<BinaryCase> {};

TEST_P (MinimalDebianBinary, EveryLibraryItLinksOrOpensIsThere)
{
    VELMORAEQ_NEED_TREE();
    const auto debian = tree();
    const std::string binary = GetParam().path;

    const auto ldd = debian.run ({ "ldd", binary });
    ASSERT_EQ (ldd.exitCode, 0) << describe (ldd);
    EXPECT_FALSE (contains (ldd.out, "not found")) << ldd.out;

    const auto cache = debian.run ({ "ldconfig", "-p" });
    ASSERT_EQ (cache.exitCode, 0) << describe (cache);

    // Recommends are installed by default, so JACK's library is there too.
    for (const auto& name : OpenedLibraries::namesIn (debian.outside (binary)))
        EXPECT_TRUE (contains (cache.out, "\t" + name + " (")) << binary << " opens " << name << ", which is not installed";
}

INSTANTIATE_TEST_SUITE_P (OnMinimalDebian, MinimalDebianBinary,
    ::testing::Values (BinaryCase { "Application", "/usr/bin/VelmoraEQ" },
                       BinaryCase { "Renderer", "/usr/bin/velmoraeq-render" },
                       BinaryCase { "Lv2Plugin", "/usr/lib/lv2/VelmoraEQ.lv2/libVelmoraEQ.so" },
                       BinaryCase { "Vst3Plugin", "/usr/lib/vst3/VelmoraEQ.vst3/Contents/x86_64-linux/VelmoraEQ.so" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (MinimalDebianCleanUp, RemovesTheTree)
{
    VELMORAEQ_NEED_ROOT();
    auto debian = tree();
    ASSERT_NO_THROW (debian.remove());
    EXPECT_FALSE (std::filesystem::exists (debian.folder()));
}
} // namespace
