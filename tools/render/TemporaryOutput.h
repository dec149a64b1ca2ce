#pragma once

#include <juce_core/juce_core.h>

// A hidden file next to the target that takes the target's place only once the
// whole output is written: a failed or interrupted render leaves OUTPUT as it was.
class TemporaryOutput
{
public:
    explicit TemporaryOutput (const juce::File& target);
    ~TemporaryOutput();

    const juce::File& getFile() const noexcept { return file; }

    // Renames the temporary file over the target; throws a Failure when it cannot.
    void commit();

    // Installs the handlers that remove every pending temporary file on Ctrl-C,
    // SIGTERM and SIGHUP before the process ends.
    static void removePendingFilesOnSignals();

private:
    juce::File target, file;
    int slot = -1;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (TemporaryOutput)
};
