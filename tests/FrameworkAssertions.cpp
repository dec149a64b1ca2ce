// Builds with JUCE_LOG_ASSERTIONS (the sanitizer build) send the framework's assertions to
// the logger instead of stopping. Here each one fails the running test: deleting the
// look-and-feel while a component still uses it, or loading a value outside a parameter's
// range, for example, is only reported that way.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "ExpectedFrameworkAssertions.h"

#include <atomic>
#include <cstring>

namespace
{
std::atomic<const char*> expectedSourceFile { nullptr };
} // namespace

ExpectedFrameworkAssertions::ScopedExpected::ScopedExpected (const char* sourceFileName) noexcept
{
    expectedSourceFile = sourceFileName;
}

ExpectedFrameworkAssertions::ScopedExpected::~ScopedExpected() noexcept
{
    expectedSourceFile = nullptr;
}

bool ExpectedFrameworkAssertions::isExpected (const char* message) noexcept
{
    const auto* file = expectedSourceFile.load();
    return file != nullptr && std::strstr (message, file) != nullptr;
}

namespace
{
class FailingLogger : public juce::Logger
{
public:
    explicit FailingLogger (juce::Logger* previousLogger) : previous (previousLogger) {}

    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure") && ! ExpectedFrameworkAssertions::isExpected (message.toRawUTF8()))
            ADD_FAILURE() << message;

        if (previous != nullptr)
            previous->writeToLog (message);
        else
            juce::Logger::outputDebugString (message);
    }

private:
    juce::Logger* previous;
};

class FailOnFrameworkAssertions : public ::testing::Environment
{
public:
    void SetUp() override
    {
        previous = juce::Logger::getCurrentLogger();
        logger = std::make_unique<FailingLogger> (previous);
        juce::Logger::setCurrentLogger (logger.get());
    }

    void TearDown() override
    {
        juce::Logger::setCurrentLogger (previous);
        logger.reset();
    }

private:
    juce::Logger* previous = nullptr;
    std::unique_ptr<FailingLogger> logger;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new FailOnFrameworkAssertions);
} // namespace
