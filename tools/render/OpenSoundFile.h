#pragma once

#include <sndfile.h>

#include <filesystem>
#include <string>

// sf_open and sf_open_virtual, with the library's reason when they fail. libsndfile
// keeps the reason of a failed open in one global, which a batch's workers would
// overwrite for each other: opens are serialised so that each gets its own reason.
SNDFILE* openSoundFile (const std::filesystem::path& path, int mode, SF_INFO& info, std::string& failureReason);
SNDFILE* openSoundFile (SF_VIRTUAL_IO& io, void* userData, int mode, SF_INFO& info, std::string& failureReason);
SNDFILE* openSoundFile (int descriptor, int mode, SF_INFO& info, std::string& failureReason); // the descriptor stays the caller's
