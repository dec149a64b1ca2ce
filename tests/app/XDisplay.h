#pragma once

#include <optional>
#include <string>

// A connection to an X server for looking at top-level windows: finding one by its
// title and reading where it is and how big it is.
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

    // Position on the screen and size; nothing once the window is gone.
    std::optional<Geometry> geometry (unsigned long window);

    bool exists (unsigned long window);

private:
    struct _XDisplay* display = nullptr;
};
