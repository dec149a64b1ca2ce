/*
 * Picks the block length to prepare for in one pass over the host's options: a positive maximum
 * wins, then a positive nominal length, then the fallback. Keys and integer types are compared as
 * URIDs from the host's own map, so they are mapped before the scan. The result lies between 1 and
 * 1048576.
 */
#include "Lv2BlockLength.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace Lv2BlockLength
{
namespace
{
// A positive integer of either width, or 0. Option values need not be aligned.
int readInteger (const LV2_Options_Option& option, LV2_URID intType, LV2_URID longType) noexcept
{
    if (option.value == nullptr || (option.type != intType && option.type != longType))
        return 0;

    std::int64_t value = 0;

    // The size alone picks the width, so an atom:Int of 8 bytes is read as 64 bits. With another
    // size the value stays 0, which counts as no value.
    if (option.size == sizeof (std::int32_t))
    {
        std::int32_t narrow = 0;
        std::memcpy (&narrow, option.value, sizeof (narrow));
        value = narrow;
    }
    else if (option.size == sizeof (std::int64_t))
    {
        std::memcpy (&value, option.value, sizeof (value));
    }

    if (value <= 0)
        return 0;

    // A block longer than the processor could ever be prepared for is split anyway.
    constexpr std::int64_t largest = 1 << 20;
    // Limited while still 64 bits wide: 4294967808 gives 1048576, where a plain cast to int would
    // leave 512.
    return (int) (value < largest ? value : largest);
}
} // namespace

int fromOptions (const LV2_URID_Map* map, const LV2_Options_Option* options) noexcept
{
    if (map == nullptr || options == nullptr)
        return fallback;

    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    const auto longType = map->map (map->handle, LV2_ATOM__Long);
    const auto maxKey = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto nominalKey = map->map (map->handle, LV2_BUF_SIZE__nominalBlockLength);

    int maximum = 0, nominal = 0;

    for (const auto* option = options; option->key != 0; ++option)
    {
        if (option->key == maxKey)
            maximum = readInteger (*option, intType, longType);
        else if (option->key == nominalKey)
            nominal = readInteger (*option, intType, longType);
    }

    if (maximum > 0)
        return maximum;

    return nominal > 0 ? nominal : fallback;
}
} // namespace Lv2BlockLength
