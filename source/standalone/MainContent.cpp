/*
 * Stacks the strip over the plug-in's editor and keeps the component just large enough for both. A
 * change of the mute value, the device notice or the editor's size ends in updateStrip, which sets
 * the strip's text, its visibility and the new size.
 */
#include "MainContent.h"

MainContent::MainContent (juce::AudioProcessor& p, juce::Value& muted, std::function<void()> openSettings)
    : processor (p), strip (std::move (openSettings))
{
    editor.reset (processor.hasEditor() ? processor.createEditorIfNeeded()
                                        : new juce::GenericAudioProcessorEditor (processor));
    addAndMakeVisible (editor.get());
    addChildComponent (strip);

    inputMuted.referTo (muted);
    inputMuted.addListener (this);
    editor->addComponentListener (this);
    updateStrip();
}

MainContent::~MainContent()
{
    // The processor has to hear of the editor's end before the deletion, or it would keep a
    // dangling pointer.
    editor->removeComponentListener (this);
    processor.editorBeingDeleted (editor.get());
    editor = nullptr;
}

void MainContent::setDeviceNotice (const juce::String& notice)
{
    deviceNotice = notice;
    updateStrip();
}

void MainContent::updateStrip()
{
    const bool muted = inputMuted.getValue();
    stripShown = muted || deviceNotice.isNotEmpty();

    if (deviceNotice.isEmpty())
        strip.setText ("Audio input is muted to avoid feedback loop");
    else
        strip.setText (deviceNotice + (muted ? " (input muted)" : ""));

    strip.setVisible (stripShown);

    // Taken through getLocalArea so that a transform on the editor counts: 800 x 500 becomes 800 x
    // 530 with the strip.
    const auto editorArea = getLocalArea (editor.get(), editor->getLocalBounds());
    setSize (editorArea.getWidth(), editorArea.getHeight() + (stripShown ? NotificationStrip::height : 0));
    // setSize lays out only when the size changes, so this covers the other case.
    resized();
}

void MainContent::resized()
{
    auto r = getLocalBounds();

    if (stripShown)
        strip.setBounds (r.removeFromTop (NotificationStrip::height));

    editor->setTopLeftPosition (r.getTopLeft());
}
