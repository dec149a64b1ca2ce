#pragma once

#include "PackageTestSupport.h"

namespace packagetest
{
// The package's files unpacked into a scratch folder, once for the whole suite.
class PackageFile : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        root = juce::File::createTempFile ("velmoraeq-deb");
        root.createDirectory();

        if (juce::File (debFile).existsAsFile())
            unpacked = run ({ "dpkg-deb", "-x", debFile, root.getFullPathName().toStdString() });
    }

    static void TearDownTestSuite() { root.deleteRecursively(); }

    void SetUp() override
    {
        VELMORAEQ_NEED_DEB();
        ASSERT_EQ (unpacked.exitCode, 0) << describe (unpacked);
    }

    // A field of the package's control file, as dpkg-deb gives it.
    static std::string controlField (const char* name)
    {
        const auto result = run ({ "dpkg-deb", "--field", debFile, name });
        EXPECT_EQ (result.exitCode, 0) << describe (result);
        return juce::String (result.out).trim().toStdString();
    }

    static std::string unpackedPath (const std::string& path) { return root.getFullPathName().toStdString() + path; }

    static inline juce::File root;
    static inline ProcessResult unpacked;
};
} // namespace packagetest
