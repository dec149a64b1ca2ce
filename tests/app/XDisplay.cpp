#include "XDisplay.h"

#include <stdexcept>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// A window can vanish between listing and asking about it; such errors are expected.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

std::optional<std::string> textProperty (Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, property, 0, 1024, False, AnyPropertyType,
                            &type, &format, &count, &remaining, &data) != Success)
        return std::nullopt;

    std::optional<std::string> text;

    // Latin-1 (STRING) or UTF-8 (UTF8_STRING): either way eight bits a unit.
    if (data != nullptr && type != None && format == 8)
        text = std::string (reinterpret_cast<const char*> (data), count);

    if (data != nullptr)
        XFree (data);

    return text;
}

// The framework names its windows with WM_NAME of type UTF8_STRING; others use _NET_WM_NAME.
std::string windowTitle (Display* display, Window window)
{
    if (auto title = textProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False)))
        return *title;

    return textProperty (display, window, XA_WM_NAME).value_or (std::string());
}
} // namespace

XDisplay::XDisplay (const std::string& displayName)
{
    XSetErrorHandler (ignoreErrors);
    display = XOpenDisplay (displayName.c_str());

    if (display == nullptr)
        throw std::runtime_error ("cannot open X display " + displayName);
}

XDisplay::~XDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

std::optional<unsigned long> XDisplay::findViewableWindow (const std::string& title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    XSync (display, False);

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return std::nullopt;

    std::optional<unsigned long> found;

    for (unsigned int i = 0; i < count && ! found.has_value(); ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) != 0
            && attributes.map_state == IsViewable
            && windowTitle (display, children[i]) == title)
        {
            found = children[i];
        }
    }

    if (children != nullptr)
        XFree (children);

    return found;
}

std::optional<XDisplay::Geometry> XDisplay::geometry (unsigned long window)
{
    XSync (display, False);

    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return std::nullopt;

    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);

    return Geometry { x, y, attributes.width, attributes.height };
}

bool XDisplay::exists (unsigned long window)
{
    XSync (display, False);
    XWindowAttributes attributes {};
    return XGetWindowAttributes (display, window, &attributes) != 0;
}
