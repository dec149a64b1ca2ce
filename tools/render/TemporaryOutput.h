#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

// A hidden file next to the target that takes the target's place only once the
// whole output is written: a failed or interrupted render leaves OUTPUT as it was.
// Renaming gives the target a new inode, so other hard links to the old file keep
// the old contents.
class TemporaryOutput
{
public:
    // `target` is the real file (symlinks already followed); `displayName` the name the user gave.
    TemporaryOutput (const std::filesystem::path& target, const std::string& displayName);
    ~TemporaryOutput();

    const std::filesystem::path& getPath() const noexcept { return path; }

    // The open temporary file, read and write; it stays this object's to close.
    int getDescriptor() const noexcept { return descriptor; }

    // Closes the file and renames it over the target; throws a Failure when either fails.
    void commit();

    // Installs the handlers that remove every pending temporary file before the
    // process ends on a signal: Ctrl-C, SIGTERM, SIGHUP and SIGQUIT, and a crash or
    // abort (an encoder's assertion, say). A signal that was ignored when the
    // process started stays ignored, as under nohup or in a background job. A write
    // past the file-size limit fails as an error instead of killing the process.
    static void removePendingFilesOnSignals();

private:
    std::filesystem::path target, path;
    std::string name;
    int descriptor = -1;
    int slot = -1;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
};
