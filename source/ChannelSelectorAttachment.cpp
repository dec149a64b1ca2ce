/*
 * Carries a parameter's value to a combo box and the user's choice back, with a flag that keeps
 * the first from causing the second.
 */
#include "ChannelSelectorAttachment.h"

ChannelSelectorAttachment::ChannelSelectorAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                                                      juce::ComboBox& comboBox)
    : selector (comboBox),
      attachment (*state.getParameter (parameterID), [this] (float value) { showValue (value); }, state.undoManager)
{
    attachment.sendInitialUpdate();
    selector.addListener (this);
}

ChannelSelectorAttachment::~ChannelSelectorAttachment()
{
    selector.removeListener (this);
}

void ChannelSelectorAttachment::showValue (float value)
{
    // The selection notifies synchronously, so comboBoxChanged runs under this flag; otherwise
    // showing 0.6 as Mid would write 0 to the parameter.
    const juce::ScopedValueSetter<bool> guard (showing, true);
    selector.setSelectedId (itemFor (value), juce::sendNotificationSync);
}

void ChannelSelectorAttachment::comboBoxChanged (juce::ComboBox*)
{
    if (showing)
        return;

    const auto item = selector.getSelectedId();

    // With nothing selected the id is 0, and the parameter keeps its value.
    if (item == midItem || item == sideItem)
        attachment.setValueAsCompleteGesture (item == sideItem ? 1.0f : 0.0f);
}
