#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "NotificationStrip.h"

// The window's content: the strip (while the input is muted, or while there is news
// about the audio device) above the plug-in's editor.
class MainContent : public juce::Component,
                    private juce::Value::Listener,
                    private juce::ComponentListener
{
public:
    MainContent (juce::AudioProcessor& processor, juce::Value& inputMuted, std::function<void()> openSettings);
    ~MainContent() override;

    // What the strip says about the device; empty when there is nothing to say.
    void setDeviceNotice (const juce::String& notice);
    juce::String getStripText() const { return strip.getText(); }

    void resized() override;

private:
    void valueChanged (juce::Value&) override { updateStrip(); }
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override { if (wasResized) updateStrip(); }
    void updateStrip();

    juce::AudioProcessor& processor;
    NotificationStrip strip;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMuted;
    juce::String deviceNotice;
    bool stripShown = false;
};
