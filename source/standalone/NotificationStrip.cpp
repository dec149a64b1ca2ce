/*
 * Draws a one-line message and a settings button on a yellow band with a darker bottom edge, and
 * hands clicks to the callback given at construction.
 */
#include "NotificationStrip.h"

NotificationStrip::NotificationStrip (std::function<void()> openSettings)
{
    // Holds because paint fills the full bounds: the bottom line first, then what remains.
    setOpaque (true);
    message.setColour (juce::Label::textColourId, juce::Colours::black);
    message.setMinimumHorizontalScale (0.6f);
    settingsButton.onClick = std::move (openSettings);

    addAndMakeVisible (message);
    addAndMakeVisible (settingsButton);
}

void NotificationStrip::setText (const juce::String& text)
{
    message.setText (text, juce::dontSendNotification);
    // The label squeezes long text to 60 % of its width and then cuts it; the tooltip still shows
    // it whole.
    message.setTooltip (text);
}

void NotificationStrip::paint (juce::Graphics& g)
{
    auto r = getLocalBounds();

    g.setColour (juce::Colours::darkgoldenrod);
    g.fillRect (r.removeFromBottom (1));

    g.setColour (juce::Colours::lightgoldenrodyellow);
    g.fillRect (r);
}

void NotificationStrip::resized()
{
    auto r = getLocalBounds().reduced (5);

    settingsButton.setBounds (r.removeFromRight (70));
    message.setBounds (r);
}
