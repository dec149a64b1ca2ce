#pragma once

#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

// The largest block a host will pass to run(), from its options. Hosts disagree on
// how they send it: an atom:Int of 4 bytes (the letter of the rules), an atom:Int of
// 8 bytes (Audacity 3.2), an atom:Long, or nothing at all. Every integer form is read;
// without one, the fallback is used and longer blocks are split.
namespace Lv2BlockLength
{
inline constexpr int fallback = 4096;

// `map` may be null (then there is nothing to read); `options` is the host's
// zero-terminated list, or null.
int fromOptions (const LV2_URID_Map* map, const LV2_Options_Option* options) noexcept;
} // namespace Lv2BlockLength
