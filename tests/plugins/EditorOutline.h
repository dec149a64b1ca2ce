#pragma once

// The plug-in's editor in a host's window, told from the host's own widgets by its
// colour: the editor's frame and band outlines are lime, which no host's toolkit
// (GTK, Qt) paints.

#include "XDisplay.h"

#include <chrono>
#include <optional>
#include <thread>

namespace plugintest
{
// Fewer would be a stray widget; the whole editor paints several thousand.
constexpr int editorOutlineMinimum = 1000;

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

// The lime pixels in the window that findWindow() names (nothing while it is not up),
// looked at every 200 ms until the editor has painted, the host has stopped or
// `attempts` looks have passed: the editor paints once the framework's message loop
// runs in the host's idle calls.
template <typename FindWindow, typename HostRuns>
int waitForEditorOutline (XDisplay& display, FindWindow&& findWindow, HostRuns&& hostRuns, int attempts)
{
    int lime = 0;

    for (int attempt = 0; attempt < attempts && lime < editorOutlineMinimum && hostRuns(); ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        if (const std::optional<unsigned long> window = findWindow())
            if (const auto image = display.capture (*window))
                lime = limePixels (*image);
    }

    return lime;
}
} // namespace plugintest
