#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Binds a Mid/Side selector (item 1 "Mid", item 2 "Side") to a band's mid/side
// parameter so that it shows the channel actually filtered: the processor
// truncates the value, so only 1 is side and anything below is mid. (The
// framework's combo-box attachment rounds, and would show 0.6 as "Side".)
// Choosing "Side" sets 1, choosing "Mid" sets 0.
class ChannelSelectorAttachment : private juce::ComboBox::Listener
{
public:
    ChannelSelectorAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                               juce::ComboBox& comboBox);
    ~ChannelSelectorAttachment() override;

    static constexpr int midItem = 1, sideItem = 2;

    // The item that shows a parameter value.
    static int itemFor (float value) noexcept { return value >= 1.0f ? sideItem : midItem; }

private:
    void showValue (float value);
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& selector;
    juce::ParameterAttachment attachment;
    bool showing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelSelectorAttachment)
};
