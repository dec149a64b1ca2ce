/*
 * Queries and changes an X server through one connection that lives as long as the object. The
 * title lookups and the title list share one walk over the root window's children, which hands the
 * viewable ones to a callback until that returns false. Queries start with XSync, so that earlier
 * requests are handled before the answers are read. Windows may vanish at any moment: a
 * process-wide handler swallows the X errors, and a failed attribute query becomes an empty result
 * or a skipped window.
 */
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

    // The length counts 32-bit units, so 1024 reads up to 4096 bytes. A property that does not
    // exist still gives Success, with type None, which is why the type is checked afterwards.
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
    // The test is on the optional, not on the text: a _NET_WM_NAME that is present but empty wins
    // over WM_NAME.
    if (auto title = textProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False)))
        return *title;

    return textProperty (display, window, XA_WM_NAME).value_or (std::string());
}
} // namespace

XDisplay::XDisplay (const std::string& displayName)
{
    // Xlib's default handler ends the process on such an error, so this must be in place before
    // any window is queried.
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

namespace
{
// XQueryTree lists children from bottom to top, so visit sees them in stacking order.
template <typename Visit>
void forEachViewableTopLevel (Display* display, Visit&& visit)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;

    XSync (display, False);

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return;

    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) != 0
            && attributes.map_state == IsViewable
            && ! visit (children[i], windowTitle (display, children[i])))
            break;
    }

    if (children != nullptr)
        XFree (children);
}

// Gives 8 for 0xff00. The test for zero keeps an empty mask from looping forever.
int lowestSetBit (unsigned long mask)
{
    int shift = 0;

    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }

    return shift;
}
} // namespace

std::vector<std::string> XDisplay::viewableWindowTitles()
{
    std::vector<std::string> titles;
    forEachViewableTopLevel (display, [&] (Window, const std::string& title)
    {
        titles.push_back (title);
        return true;
    });
    return titles;
}

std::optional<XDisplay::Image> XDisplay::capture (unsigned long window)
{
    XSync (display, False);
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return std::nullopt;

    XImage* image = XGetImage (display, window, 0, 0, (unsigned int) attributes.width,
                               (unsigned int) attributes.height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return std::nullopt;

    const unsigned long masks[] = { image->red_mask, image->green_mask, image->blue_mask };
    Image result;
    result.width = image->width;
    result.height = image->height;
    result.pixels.reserve ((size_t) (image->width * image->height));

    for (int y = 0; y < image->height; ++y)
    {
        for (int x = 0; x < image->width; ++x)
        {
            const unsigned long pixel = XGetPixel (image, x, y);
            std::uint32_t rgb = 0;

            for (const auto mask : masks)
            {
                // Each channel scaled to eight bits, whatever its width in the visual.
                const auto maximum = mask >> lowestSetBit (mask);
                // With the mask 0xf800 the shift is 11 and the maximum 31, so a channel value of
                // 16 becomes 16 * 255 / 31 = 131. Red comes first and is shifted up twice, which
                // gives 0xRRGGBB.
                const auto value = (pixel & mask) >> lowestSetBit (mask);
                rgb = (rgb << 8) | (std::uint32_t) (maximum == 0 ? 0 : value * 255 / maximum);
            }

            result.pixels.push_back (rgb);
        }
    }

    XDestroyImage (image);
    return result;
}

std::optional<unsigned long> XDisplay::findViewableWindow (const std::string& title)
{
    // When several windows share the title, the lowest in the stack is returned, since the walk
    // stops at the first match.
    std::optional<unsigned long> found;
    forEachViewableTopLevel (display, [&] (Window window, const std::string& windowName)
    {
        if (windowName == title)
            found = window;

        return ! found.has_value();
    });
    return found;
}

std::vector<unsigned long> XDisplay::findViewableWindows (const std::string& title)
{
    std::vector<unsigned long> found;
    forEachViewableTopLevel (display, [&] (Window window, const std::string& windowName)
    {
        if (windowName == title)
            found.push_back (window);

        return true;
    });
    return found;
}

void XDisplay::setResources (const std::string& resources)
{
    XChangeProperty (display, DefaultRootWindow (display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (resources.data()), (int) resources.size());
    // Xlib may hold the request in its buffer; waiting here means that a program connecting next
    // reads the new resources.
    XSync (display, False);
}

std::optional<XDisplay::Geometry> XDisplay::geometry (unsigned long window)
{
    XSync (display, False);

    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return std::nullopt;

    Window child = 0;
    int x = 0, y = 0;
    // The x and y in the attributes are relative to the parent window, so the window's own origin
    // is translated to the root instead.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);

    return Geometry { x, y, attributes.width, attributes.height };
}

bool XDisplay::exists (unsigned long window)
{
    XSync (display, False);
    XWindowAttributes attributes {};
    return XGetWindowAttributes (display, window, &attributes) != 0;
}
