#include "OpenSoundFile.h"

#include <mutex>

SNDFILE* openSoundFile (const juce::File& file, int mode, SF_INFO& info, juce::String& failureReason)
{
    static std::mutex openLock;
    const std::lock_guard<std::mutex> guard (openLock);

    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), mode, &info);

    if (handle == nullptr)
        failureReason = juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".");

    return handle;
}
