#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The yellow strip above the editor: why the input is muted, or what happened to
// the audio device, with a button that opens the audio settings.
class NotificationStrip : public juce::Component
{
public:
    static constexpr int height = 30;

    explicit NotificationStrip (std::function<void()> openSettings);

    void setText (const juce::String& text);
    juce::String getText() const { return message.getText(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::Label message;
    juce::TextButton settingsButton { "Settings..." };
};
