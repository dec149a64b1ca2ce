/*
 * Opens the processor's editor in the host's window and carries parameter changes both ways.
 * idle() passes port changes on to the editor, while the listener callback writes the editor's
 * changes to the host's ports. A flag held during idle() tells the two directions apart, so
 * nothing is echoed.
 */
#include "Lv2PluginUi.h"

#include "Lv2Plugin.h"

Lv2PluginUi::Lv2PluginUi (Lv2Plugin& p, void* parentWindow, LV2UI_Write_Function writeFunction,
                          LV2UI_Controller c, const LV2UI_Resize* resize)
    : plugin (p), write (writeFunction), controller (c)
{
    editor.reset (plugin.getProcessor().createEditorIfNeeded());

    if (editor == nullptr)
        return;

    editor->setOpaque (true);
    editor->addToDesktop (0, parentWindow);
    editor->setVisible (true);

    if (resize != nullptr && resize->ui_resize != nullptr)
        resize->ui_resize (resize->handle, editor->getWidth(), editor->getHeight());

    plugin.getProcessor().addListener (this);
}

Lv2PluginUi::~Lv2PluginUi()
{
    plugin.getProcessor().removeListener (this);

    // The processor must forget its active editor before the editor is destroyed.
    if (editor != nullptr)
        plugin.getProcessor().editorBeingDeleted (editor.get());

    editor.reset();
}

LV2UI_Widget Lv2PluginUi::getWidget() const
{
    return editor != nullptr ? (LV2UI_Widget) editor->getWindowHandle() : nullptr;
}

int Lv2PluginUi::idle()
{
    // Port changes reach the knobs through the parameters' listeners.
    const juce::ScopedValueSetter<bool> publishing (publishingPortChanges, true);
    plugin.publishPortChanges();
    return 0;
}

void Lv2PluginUi::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    // Only the editor's own changes: a change that came from the host's port would
    // only be repeated back to it.
    if (publishingPortChanges || ! juce::MessageManager::getInstance()->isThisTheMessageThread() || write == nullptr)
        return;

    const auto& parameters = plugin.getLayout().getParameters();
    auto* changed = plugin.getProcessor().getParameters()[parameterIndex];

    // The callback's index counts the bypass and parameters without a range too, so the port is
    // found by pointer: with the bypass at index 0, index 1 is position 0 here and goes to port 4.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i] == changed)
        {
            const auto value = parameters[i]->convertFrom0to1 (parameters[i]->getValue());
            write (controller, Lv2PortLayout::firstParameterPort + (std::uint32_t) i, sizeof (float), 0, &value);
        }
}
