#pragma once

#include <string>
#include <vector>

// A program's widgets on a private X display, read and worked through the
// accessibility bus by velmoraeq-accessibility-probe (each call runs it once, so no
// accessibility connection outlives a call or leaks into the test process).
class AccessibleDesktop
{
public:
    struct Widget
    {
        int depth;
        std::string role, name;
    };

    AccessibleDesktop (std::string probeProgram, std::string display, std::string application, std::string workFolder);

    // Activates the widget ITEM inside the menu or window CONTAINER: chooses a menu
    // item, presses a button. False when there is no such widget (yet).
    bool activate (const std::string& container, const std::string& item) const;

    // The widgets of the top-level window with this title, depth first; empty while
    // there is none.
    std::vector<Widget> window (const std::string& title) const;

private:
    bool runProbe (const std::vector<std::string>& arguments, std::string& output) const;

    std::string probe, display, application, work;
};
