/*
 * Works out the scale of the interface from the user's choice, the framework's display scale and
 * the desktop's DPI. effectiveScale gives the total, and globalFactor divides the framework's
 * share out of it again. readXftDpi supplies the DPI over an X connection of its own, asking the X
 * resources first and the XSETTINGS manager second. The arithmetic touches no display, so both
 * functions can be called with any values.
 */
#include "InterfaceScale.h"

#include <cmath>

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
 #include <X11/Xresource.h>
#endif

double InterfaceScale::roundToQuarter (double scale)
{
    // 1.3 becomes 5.2 quarters, rounded to 5, so 1.25. The lower bound keeps a tiny scale from
    // rounding to 0.
    return std::max (0.25, std::round (scale * 4.0) / 4.0);
}

int InterfaceScale::validChoice (int storedPercent)
{
    for (auto choice : choices)
        if (storedPercent == choice)
            return choice;

    return automatic;
}

double InterfaceScale::effectiveScale (int choicePercent, double frameworkScale, std::optional<double> xftDpi)
{
    if (validChoice (choicePercent) != automatic)
        return choicePercent / 100.0;

    // Any framework scale other than 1 is taken as found, so the DPI is not applied on top of it.
    if (frameworkScale != 1.0 || ! xftDpi.has_value() || *xftDpi <= 0)
        return frameworkScale;

    // 96 DPI is scale 1: 144 gives 1.5, and 100 gives 1.04, which rounds to 1.
    return roundToQuarter (*xftDpi / 96.0);
}

double InterfaceScale::globalFactor (int choicePercent, double frameworkScale, std::optional<double> xftDpi)
{
    // The framework multiplies its own scale back in: a choice of 150 on a display it scales by 2
    // needs 0.75. A scale of 0 or less divides by 1 instead.
    return effectiveScale (choicePercent, frameworkScale, xftDpi) / (frameworkScale > 0 ? frameworkScale : 1.0);
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
std::optional<double> dpiFromResources (Display* display)
{
    // The string belongs to the display connection and must not be freed here.
    const char* resources = XResourceManagerString (display);

    if (resources == nullptr)
        return std::nullopt;

    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase (resources);

    if (database == nullptr)
        return std::nullopt;

    std::optional<double> dpi;
    char* type = nullptr;
    XrmValue value {};

    if (XrmGetResource (database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr)
    {
        // The value points into the database, so it is parsed before the database is destroyed.
        const auto parsed = juce::String (value.addr).getDoubleValue();

        if (parsed > 0)
            dpi = parsed;
    }

    XrmDestroyDatabase (database);
    return dpi;
}

// XSETTINGS: the manager's window holds the settings as one binary property
// (byte order, serial, then entries of type, name, serial and value).
std::optional<double> dpiFromXSettings (Display* display)
{
    // Each screen has its own selection, _XSETTINGS_S0 for screen 0; its owner is the settings
    // manager's window.
    const auto selection = XInternAtom (display, ("_XSETTINGS_S" + juce::String (DefaultScreen (display))).toRawUTF8(), False);
    const auto owner = XGetSelectionOwner (display, selection);

    if (owner == None)
        return std::nullopt;

    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto property = XInternAtom (display, "_XSETTINGS_SETTINGS", False);

    // The length is in units of four bytes, so up to 4 MiB are read.
    if (XGetWindowProperty (display, owner, property, 0, 1 << 20, False, property,
                            &actualType, &format, &count, &remaining, &data) != Success || data == nullptr)
        return std::nullopt;

    std::optional<double> dpi;
    const bool bigEndian = data[0] != 0; // MSBFirst is 1

    const auto read32 = [&] (size_t at) -> juce::uint32
    {
        const auto* p = data + at;
        return bigEndian ? ((juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | p[3])
                         : ((juce::uint32) p[3] << 24 | (juce::uint32) p[2] << 16 | (juce::uint32) p[1] << 8 | p[0]);
    };
    const auto read16 = [&] (size_t at) -> juce::uint32
    {
        const auto* p = data + at;
        return bigEndian ? ((juce::uint32) p[0] << 8 | p[1]) : ((juce::uint32) p[1] << 8 | p[0]);
    };
    const auto padded = [] (size_t n) { return (n + 3) & ~(size_t) 3; };

    // The header takes 12 bytes, with the number of entries in the last four.
    size_t at = 12;
    const auto entries = count >= 12 ? read32 (8) : 0;

    for (juce::uint32 i = 0; i < entries && at + 8 <= count; ++i)
    {
        const auto type = data[at];
        const auto nameLength = (size_t) read16 (at + 2);

        if (at + 8 + padded (nameLength) > count)
            break;

        const juce::String name (juce::CharPointer_UTF8 ((const char*) data + at + 4), nameLength);
        // "Xft/DPI" has 7 bytes, padded to 8, so in a first entry at 12 the value starts at 28.
        at += 4 + padded (nameLength) + 4; // the name, then the entry's serial

        if (type == 0) // an integer
        {
            if (at + 4 > count)
                break;

            // Xft/DPI is in 1024ths of a dot per inch; -1 means the default.
            const auto value = (juce::int32) read32 (at);

            if (name == "Xft/DPI" && value > 0)
                dpi = value / 1024.0;

            at += 4;
        }
        else if (type == 1) // a string
        {
            if (at + 4 > count)
                break;

            at += 4 + padded ((size_t) read32 (at));
        }
        else if (type == 2) // a colour
        {
            at += 8;
        }
        else
        {
            // The size of an unknown type is unknown, so the next entry cannot be found; a DPI
            // already read is kept.
            break;
        }
    }

    XFree (data);
    return dpi;
}
} // namespace

std::optional<double> InterfaceScale::readXftDpi()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return std::nullopt;

    auto dpi = dpiFromResources (display);

    if (! dpi.has_value())
        dpi = dpiFromXSettings (display);

    XCloseDisplay (display);
    return dpi;
}
#else
std::optional<double> InterfaceScale::readXftDpi()
{
    // Without a DPI, effectiveScale falls back to the framework's scale.
    return std::nullopt;
}
#endif
