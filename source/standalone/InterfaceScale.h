#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The interface's scale: the user's choice from the Options menu, or, when set to
// Automatic, the desktop's. The framework finds GNOME's scale itself but never reads
// Xft.dpi, which KDE and most other desktops set; where it reports 1, that DPI over
// 96 is taken, rounded to a quarter.
class InterfaceScale
{
public:
    static constexpr const char* settingsKey = "interfaceScale";

    // The menu's choices in percent; 0 is Automatic.
    static constexpr int automatic = 0;
    static constexpr int choices[] = { 100, 125, 150, 175, 200 };

    // The total scale the interface is drawn at.
    // frameworkScale: what the framework found for the display; xftDpi: the desktop's
    // Xft.dpi, when set.
    static double effectiveScale (int choicePercent, double frameworkScale, std::optional<double> xftDpi);

    // The factor given to juce::Desktop::setGlobalScaleFactor, which multiplies the
    // framework's own display scale.
    static double globalFactor (int choicePercent, double frameworkScale, std::optional<double> xftDpi);

    // A stored choice, or Automatic for anything that is not one of the choices.
    static int validChoice (int storedPercent);

    static double roundToQuarter (double scale);

    // The desktop's Xft.dpi: the X resources' value, else XSETTINGS' Xft/DPI.
    static std::optional<double> readXftDpi();
};
