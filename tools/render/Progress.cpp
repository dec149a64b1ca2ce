/*
 * Keeps one status line at the bottom of stderr: the last text shown is remembered under the
 * mutex, so that printLine can erase it, print above it and draw it again.
 */
#include "Progress.h"

#include <iostream>
#include <unistd.h>

Progress::Progress (bool shown)
    : enabled (shown)
{
}

Progress::~Progress()
{
    clear();
}

bool Progress::stderrIsTerminal()
{
    return ::isatty (STDERR_FILENO) == 1;
}

void Progress::show (const std::string& text)
{
    if (! enabled)
        return;

    const std::lock_guard<std::mutex> guard (lock);

    if (text == current)
        return;

    current = text;
    // The erase code after the text removes what a longer earlier text left.
    std::cerr << "\r" << text << "\033[K" << std::flush;
}

void Progress::printLine (const std::string& line)
{
    const std::lock_guard<std::mutex> guard (lock);
    eraseLocked();
    std::cerr << line << "\n";

    if (! current.empty())
        std::cerr << current << std::flush;
}

void Progress::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    eraseLocked();
    current.clear();
}

// Callers hold `lock` already; std::mutex is not recursive.
void Progress::eraseLocked()
{
    if (enabled && ! current.empty())
        std::cerr << "\r\033[K" << std::flush;
}
