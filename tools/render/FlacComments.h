#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The Vorbis comments of FLAC files, all of them: libsndfile copies only the few it
// names (title, artist...) and drops ALBUMARTIST, DESCRIPTION and the rest.
namespace FlacComments
{
// The comments of a FLAC file as "NAME=value" entries, in order; empty when the file
// has none.
std::vector<std::string> read (const std::filesystem::path& file);

// Makes `entries` the comments of a FLAC file already written (its vendor string
// kept). Throws a Failure (exit 1) when the file cannot be rewritten.
void replace (const std::filesystem::path& file, const std::vector<std::string>& entries, const std::string& displayName);
} // namespace FlacComments
