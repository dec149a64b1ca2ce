#pragma once

#include <mutex>
#include <string>

// The progress line on stderr, shown only when stderr is a terminal: the line is
// rewritten in place and cleared before anything else is printed. Thread-safe, so
// that a batch's workers can print their own lines between updates.
class Progress
{
public:
    explicit Progress (bool shown);
    ~Progress();

    // Replaces the progress line; nothing happens when the text has not changed.
    void show (const std::string& text);

    // Prints a whole line on stderr (an error or a warning), keeping the progress line below it.
    void printLine (const std::string& line);

    // Removes the progress line.
    void clear();

    static bool stderrIsTerminal();

private:
    void eraseLocked();

    const bool enabled;
    std::mutex lock;
    std::string current;
};
