#pragma once

// In the sanitizer build every framework assertion fails the running test
// (tests/FrameworkAssertions.cpp). A test that feeds the framework a hostile value on
// purpose, as a host may, declares the assertions the framework raises about it from
// one source file: while a ScopedExpected lives, those do not fail the test.
namespace ExpectedFrameworkAssertions
{
struct ScopedExpected
{
    explicit ScopedExpected (const char* sourceFileName) noexcept;
    ~ScopedExpected() noexcept;

    ScopedExpected (const ScopedExpected&) = delete;
    ScopedExpected& operator= (const ScopedExpected&) = delete;
};

// Whether an assertion message names the file of a live ScopedExpected.
bool isExpected (const char* message) noexcept;
} // namespace ExpectedFrameworkAssertions
