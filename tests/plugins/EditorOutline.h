#pragma once

// The plug-in's editor in a host's window, told from the host's own widgets by its
// colour: the editor's frame and band outlines are lime, which no host's toolkit
// (GTK, Qt) paints.

#include "XDisplay.h"

namespace plugintest
{
inline int limePixels (const XDisplay::Image& image)
{
    int count = 0;

    for (const auto pixel : image.pixels)
    {
        const int r = (int) (pixel >> 16) & 0xff, g = (int) (pixel >> 8) & 0xff, b = (int) pixel & 0xff;
        count += (g > r + 20 && g > b + 60) ? 1 : 0;
    }

    return count;
}
} // namespace plugintest
