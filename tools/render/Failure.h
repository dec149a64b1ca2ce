#pragma once

#include <string>

// Exit codes, documented in --help and the README.
enum ExitCode
{
    exitOk = 0,
    exitRenderFailed = 1, // reading or writing failed part-way
    exitUsage = 2,        // command line, parameter ID or value, output format or rate
    exitBadInput = 3,     // input missing, unreadable, not audio, more than two channels
    exitBadState = 4,     // state file unreadable or not a VelmoraEQ state
    exitBadOutput = 5,    // output would replace the input, or cannot be written
    exitSomeFilesFailed = 6 // with --output-dir: at least one file was not rendered
};

constexpr const char* toolName = "velmoraeq-render";

// A failure that ends the run (or, in a batch, one file): one line on stderr and an
// exit code. The message is bytes, not text: it carries file names as they are.
struct Failure
{
    int exitCode;
    std::string message;
};
