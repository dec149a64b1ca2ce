#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>

#include "GUIEditor.h"

namespace juce
{
// The Linux message loop's single step (juce_linux_Messaging.cpp); the library is built
// without modal loops, so the tests drive the queue through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace editortest
{
inline constexpr float pi = juce::MathConstants<float>::pi;

// Runs the message loop (timers, repaints, X events) for the given time.
inline void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Largest difference of red, green and blue.
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (colourDistance (actual, expected) <= tolerance && actual.getAlpha() == expected.getAlpha())
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true)
                                         << " is not within " << tolerance << " of "
                                         << expected.toDisplayString (true);
}

inline juce::Component* findChildNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;

    return nullptr;
}

// The editor's own children: everything but the framework's "Made with JUCE" splash screen,
// which lies over the editor's lower right during its first seconds on screen.
inline int countOwnChildren (juce::Component& editor)
{
    int count = 0;

    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::JUCESplashScreen*> (child) == nullptr)
            ++count;

    return count;
}

inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// Only the editor's own paint (the background), without any child on top.
inline juce::Image paintOnly (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paint (g);
    return image;
}

// Writes an image next to the test run when VELMORAEQ_SNAPSHOT_DIR is set, for looking at it.
inline void saveIfRequested (const juce::Image& image, const juce::String& fileName)
{
    const auto dir = juce::SystemStats::getEnvironmentVariable ("VELMORAEQ_SNAPSHOT_DIR", {});

    if (dir.isEmpty())
        return;

    const auto file = juce::File (dir).getChildFile (fileName);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace editortest
