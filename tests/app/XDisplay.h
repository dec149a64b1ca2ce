#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A connection to an X server for looking at top-level windows: finding one by its
// title, reading where it is and how big it is, and reading its pixels.
class XDisplay
{
public:
    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Throws when the display cannot be opened.
    explicit XDisplay (const std::string& displayName);
    ~XDisplay();

    XDisplay (const XDisplay&) = delete;
    XDisplay& operator= (const XDisplay&) = delete;

    // A mapped top-level window whose title is exactly this text (UTF-8 or Latin-1 name).
    std::optional<unsigned long> findViewableWindow (const std::string& title);
    // All of them, bottom to top.
    std::vector<unsigned long> findViewableWindows (const std::string& title);

    // Replaces the screen's X resources (what xrdb loads, e.g. "Xft.dpi:\t192\n"), which
    // programs read when they connect.
    void setResources (const std::string& resources);

    // Position on the screen and size; nothing once the window is gone.
    std::optional<Geometry> geometry (unsigned long window);

    bool exists (unsigned long window);

    // The titles of all mapped top-level windows, for messages about a window that did not appear.
    std::vector<std::string> viewableWindowTitles();

    // A window's pixels as the server holds them (no compositing under Xvfb: where another
    // window overlaps it, that window's pixels), as 0xRRGGBB.
    struct Image
    {
        int width = 0, height = 0;
        std::vector<std::uint32_t> pixels; // row by row

        std::uint32_t at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
    };

    // Nothing once the window is gone or unmapped.
    std::optional<Image> capture (unsigned long window);

private:
    struct _XDisplay* display = nullptr;
};
