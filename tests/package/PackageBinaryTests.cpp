// What the package's binaries need and hold: the libraries they open at run time
// among the dependencies, Debian's hardening, no trace of the build's folders, and
// a copyright paragraph for every library compiled into them.

#include "OpenedLibraries.h"
#include "PackageFileFixture.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>

namespace
{
using namespace packagetest;

const char* const packagedBinaries[] = {
    "/usr/bin/VelmoraEQ",
    "/usr/bin/velmoraeq-render",
    "/usr/lib/lv2/VelmoraEQ.lv2/libVelmoraEQ.so",
    "/usr/lib/vst3/VelmoraEQ.vst3/Contents/x86_64-linux/VelmoraEQ.so",
};

// The package names in a relation field: "a (>= 1), b | c" gives a, b and c.
std::set<std::string> packagesIn (const std::string& relations)
{
    std::set<std::string> names;
    const std::regex name ("(^|[,|])\\s*([a-z0-9][a-z0-9+.-]+)");

    for (std::sregex_iterator it (relations.begin(), relations.end(), name), end; it != end; ++it)
        names.insert ((*it)[2]);

    return names;
}

TEST_F (PackageFile, EveryLibraryTheProgramsOpenIsADependencyOrRecommended)
{
    const auto depends = packagesIn (controlField ("Depends"));
    const auto recommends = packagesIn (controlField ("Recommends"));
    std::set<std::string> opened;
    for (const auto* binary : packagedBinaries)
        for (const auto& name : OpenedLibraries::namesIn (unpackedPath (binary)))
            opened.insert (name);

    auto owners = OpenedLibraries::owningPackages (opened); // library name -> package

    for (const auto& name : opened)
    {
        ASSERT_EQ (owners.count (name), 1u) << "the programs open " << name << ", which no installed package holds";
        EXPECT_TRUE (depends.count (owners[name]) + recommends.count (owners[name]) > 0)
            << "the programs open " << name << " (" << owners[name] << "), which is neither a dependency nor recommended";
    }

    // What the framework opens on Linux: the X libraries, needed for any window, and
    // JACK's, one of two audio back-ends.
    for (const auto* name : { "libX11.so.6", "libXext.so.6", "libXrandr.so.2", "libXinerama.so.1", "libXcursor.so.1" })
    {
        ASSERT_EQ (owners.count (name), 1u) << name << " is not read from the binaries";
        EXPECT_EQ (depends.count (owners[name]), 1u) << owners[name];
    }

    ASSERT_EQ (owners.count ("libjack.so.0"), 1u);
    EXPECT_EQ (recommends.count (owners["libjack.so.0"]), 1u);
    EXPECT_EQ (depends.count (owners["libjack.so.0"]), 0u) << "JACK is optional: ALSA plays without it";

    // Text needs a font that the framework finds through fontconfig's configuration.
    EXPECT_EQ (depends.count ("fonts-dejavu-core"), 1u);
    EXPECT_EQ (depends.count ("fontconfig-config"), 1u);
}

TEST_F (PackageFile, BinariesAreHardenedAndStrippedAsDebianBuildsThem)
{
    for (const auto* binary : packagedBinaries)
    {
        const auto headers = run ({ "readelf", "--wide", "--sections", "--program-headers", "--dynamic", "--dyn-syms", unpackedPath (binary) });
        ASSERT_EQ (headers.exitCode, 0) << describe (headers);

        EXPECT_TRUE (contains (headers.out, "GNU_RELRO")) << binary << ": no read-only relocations";
        EXPECT_TRUE (std::regex_search (headers.out, std::regex ("\\(FLAGS\\)\\s+BIND_NOW|\\(FLAGS_1\\)\\s+Flags:.* NOW"))) << binary << ": not bound at once";
        EXPECT_TRUE (contains (headers.out, "__stack_chk_fail")) << binary << ": no stack protector";
        EXPECT_TRUE (std::regex_search (headers.out, std::regex ("__[a-z]+_chk\\b"))) << binary << ": no fortified function";
        EXPECT_FALSE (contains (headers.out, " .comment ")) << binary << ": .comment kept";
        EXPECT_FALSE (contains (headers.out, " .symtab ")) << binary << ": not stripped";
    }
}

TEST_F (PackageFile, NoBuildFolderIsNamedInsideTheShippedFiles)
{
    const std::string folders[] = { VELMORAEQ_SOURCE_DIR, VELMORAEQ_BINARY_DIR };
    int files = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
    {
        if (entry.getFile().isSymbolicLink())
            continue;

        ++files;
        juce::MemoryBlock content;
        ASSERT_TRUE (entry.getFile().loadFileAsData (content));
        const std::string bytes (static_cast<const char*> (content.getData()), content.getSize());

        for (const auto& folder : folders)
            EXPECT_FALSE (contains (bytes, folder)) << entry.getFile().getFullPathName() << " names " << folder;
    }

    EXPECT_GT (files, 15);
}

//==============================================================================
// The copyright file's paragraphs: each Files: paragraph's patterns and licence, and
// the licences that have a paragraph of their own (with the licence's text).
struct Copyright
{
    std::vector<std::pair<std::vector<std::string>, std::string>> files;
    std::set<std::string> licenceTexts;

    explicit Copyright (const std::string& text)
    {
        for (size_t start = 0; start < text.size();)
        {
            auto end = text.find ("\n\n", start);
            if (end == std::string::npos)
                end = text.size();

            const auto fields = juce::String (text.substr (start, end - start)).trim();
            start = end + 2;
            const auto licence = fields.fromFirstOccurrenceOf ("License:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim().toStdString();

            if (fields.startsWith ("Files:"))
            {
                std::vector<std::string> patterns;
                for (const auto& pattern : juce::StringArray::fromTokens (fields.fromFirstOccurrenceOf ("Files:", false, false)
                                                                              .upToFirstOccurrenceOf ("Copyright:", false, false), true))
                    patterns.push_back (pattern.toStdString());

                files.emplace_back (patterns, licence);
            }
            else if (fields.startsWith ("License:") && fields.containsChar ('\n'))
            {
                licenceTexts.insert (licence);
            }
        }
    }
};

// Where each library that CMake links into the shipped binaries comes from: compiled
// in (a copyright paragraph, by its Files: pattern) or only linked as a shared library
// (a dependency from dpkg-shlibdeps, which carries its own copyright).
struct LibrarySource
{
    const char* cmakeName; // a regular expression over CMake's name for it
    const char* compiledIn; // the Files: pattern; null when nothing of it is compiled in
    const char* package;    // the package that dpkg-shlibdeps names; null for none
};

const LibrarySource librarySources[] = {
    { "VelmoraEQ|VelmoraEQBinaryData|velmoraeq_render_core|velmoraeq_link_juce|velmoraeq_standalone_logic", "*", nullptr },
    { "juce::juce_recommended_(config|warning)_flags|juce::juce_atomic_wrapper", nullptr, nullptr }, // compiler flags
    { "(juce::)?juce_[A-Za-z0-9_]+", "juce/modules/*", nullptr },
    { "hwy::hwy", "highway/*", "libhwy1" },
    { "velmoraeq_lv2", "lv2/*", nullptr }, // the LV2 plug-in's glue, on the LV2 headers
    { "CLI11::CLI11", "CLI11/*", nullptr },
    { "PkgConfig::SNDFILE", nullptr, "libsndfile1" },
    { "PkgConfig::FLAC", nullptr, "libflac12" },
    { "PkgConfig::TAGLIB", nullptr, "libtag1v5" },
    { "X11::X11", nullptr, "libx11-6" },
    { "juce::pkgconfig_JUCE_IMG_LINUX_DEPS|.*/libpng16\\.so", nullptr, "libpng16-16" },
    { ".*/libjpeg\\.so", nullptr, "libjpeg62-turbo" },
    { "juce::pkgconfig_juce_audio_devices_LINUX_DEPS|.*/libasound\\.so", nullptr, "libasound2" },
    { "juce::pkgconfig_juce_graphics_LINUX_DEPS|.*/libfreetype\\.so", nullptr, "libfreetype6" },
    { "z", nullptr, "zlib1g" },
    { "rt|dl|pthread|Threads::Threads", nullptr, "libc6" },
};

// The compiler's own run-time libraries, which every C++ program links.
const std::set<std::string> toolchainPackages { "libc6", "libgcc-s1", "libstdc++6" };

TEST_F (PackageFile, CopyrightNamesEveryLibraryCompiledIntoTheBinaries)
{
    const Copyright copyright (juce::File (unpackedPath ("/usr/share/doc/" + packageName + "/copyright")).loadFileAsString().toStdString());
    ASSERT_GT (copyright.files.size(), 3u);

    std::set<std::string> claimedPatterns, claimedPackages = toolchainPackages;
    const auto linked = linesOf (readWholeFile (VELMORAEQ_LINKED_LIBRARIES_FILE));
    ASSERT_GT (linked.size(), 5u);

    for (const auto& library : linked)
    {
        const auto* source = std::find_if (std::begin (librarySources), std::end (librarySources),
                                           [&] (const auto& s) { return std::regex_match (library, std::regex (s.cmakeName)); });
        ASSERT_NE (source, std::end (librarySources)) << "the binaries link " << library
                                                      << ": say above whether it is compiled in or only linked";
        if (source->compiledIn != nullptr)
            claimedPatterns.insert (source->compiledIn);
        if (source->package != nullptr)
            claimedPackages.insert (source->package);
    }

    // Every library compiled in has its paragraph, whose licence has its text ...
    for (const auto& pattern : claimedPatterns)
    {
        const auto paragraph = std::find_if (copyright.files.begin(), copyright.files.end(), [&] (const auto& files)
                                             { return std::find (files.first.begin(), files.first.end(), pattern) != files.first.end(); });
        ASSERT_NE (paragraph, copyright.files.end()) << "no Files: " << pattern << " paragraph";
        EXPECT_TRUE (paragraph->second == "public-domain" || copyright.licenceTexts.count (paragraph->second) > 0)
            << "no License: " << paragraph->second << " paragraph with its text";
    }

    // ... and no paragraph speaks of something that is not in the binaries.
    for (const auto& [patterns, licence] : copyright.files)
    {
        for (const auto& pattern : patterns)
        {
            const auto inside = std::any_of (claimedPatterns.begin(), claimedPatterns.end(), [&] (const auto& claimed)
                                             { return pattern == claimed || (claimed.back() == '*' && pattern.rfind (claimed.substr (0, claimed.size() - 1), 0) == 0); });
            EXPECT_TRUE (inside) << "Files: " << pattern << " is not compiled into the binaries";
        }

        EXPECT_TRUE (licence == "public-domain" || copyright.licenceTexts.count (licence) > 0) << licence;
    }

    // dpkg-shlibdeps names exactly the shared libraries above. It wants a source
    // package's control file to work in.
    const auto scratch = juce::File::createTempFile ("velmoraeq-shlibdeps");
    ASSERT_TRUE (scratch.getChildFile ("debian").createDirectory());
    ASSERT_TRUE (scratch.getChildFile ("debian/control").replaceWithText ("Source: velmoraeq\n\nPackage: velmoraeq\nArchitecture: any\n"));

    std::vector<std::string> command { "sh", "-c", "cd \"$0\" && exec dpkg-shlibdeps -O \"$@\"", scratch.getFullPathName().toStdString() };
    for (const auto* binary : packagedBinaries)
        command.push_back (unpackedPath (binary));

    const auto shlibdeps = run (command);
    scratch.deleteRecursively();
    ASSERT_EQ (shlibdeps.exitCode, 0) << describe (shlibdeps);
    const auto computed = packagesIn (juce::String (shlibdeps.out).fromFirstOccurrenceOf ("shlibs:Depends=", false, false).trim().toStdString());

    EXPECT_EQ (computed, claimedPackages) << "the shared libraries that dpkg-shlibdeps finds differ from the ones CMake links";
}
} // namespace
