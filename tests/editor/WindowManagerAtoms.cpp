// The framework's X11 windows set the WM_PROTOCOLS property without checking that the atom
// exists; a window manager normally defines it, but a bare Xvfb has none, and the first window
// then fails with BadAtom. This defines the atoms before the framework connects and keeps the
// connection open, so that the server does not reset and forget them.
#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE" })
            XInternAtom (display, name, False);

        XSync (display, False);
    }

    ~WindowManagerAtoms()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    WindowManagerAtoms (const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator= (const WindowManagerAtoms&) = delete;

    Display* display = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;
} // namespace
