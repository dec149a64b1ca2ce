// The LV2 entry points: the plug-in and its X11 UI.

// The framework's plug-in message thread needs its X11 declarations.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Lv2Plugin.h"
#include "Lv2PluginUi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/instance-access/instance-access.h>

#include <cstring>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#endif

namespace
{
const auto uiUri = juce::String (JucePlugin_LV2URI) + ":UI";

// The framework started, and on Linux its message thread running, for as long as
// the plug-in lives: the processor's parameters and the editor rely on both.
struct Lv2Instance
{
    juce::ScopedJuceInitialiser_GUI framework;
#if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
#endif
    std::unique_ptr<Lv2Plugin> plugin;
};

Lv2Plugin& pluginOf (LV2_Handle handle) { return *static_cast<Lv2Instance*> (handle)->plugin; }

const void* pluginExtensionData (const char* uri)
{
    static const LV2_State_Interface state {
        [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle sh, uint32_t, const LV2_Feature* const*)
        { return pluginOf (h).save (store, sh); },
        [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle sh, uint32_t, const LV2_Feature* const*)
        { return pluginOf (h).restore (retrieve, sh); },
    };

    return std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

const LV2_Descriptor pluginDescriptor {
    JucePlugin_LV2URI,
    [] (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        auto instance = std::make_unique<Lv2Instance>();
        instance->plugin = Lv2Plugin::create (sampleRate, features);
        return instance.release();
    },
    [] (LV2_Handle h, uint32_t port, void* data) { pluginOf (h).connectPort (port, data); },
    [] (LV2_Handle h) { pluginOf (h).activate(); },
    [] (LV2_Handle h, uint32_t numSamples) { pluginOf (h).run (numSamples); },
    [] (LV2_Handle h) { pluginOf (h).deactivate(); },
    [] (LV2_Handle h) { delete static_cast<Lv2Instance*> (h); },
    pluginExtensionData,
};

//==============================================================================
// While a UI is open the host's UI thread is the framework's message thread.
struct Lv2UiInstance
{
#if JUCE_LINUX || JUCE_BSD
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
#endif
    std::unique_ptr<Lv2PluginUi> ui;
};

int uiIdle (LV2UI_Handle handle)
{
    auto& instance = *static_cast<Lv2UiInstance*> (handle);
#if JUCE_LINUX || JUCE_BSD
    instance.eventLoop->processPendingEvents();
#endif
    return instance.ui->idle();
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { uiIdle };
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idle : nullptr;
}

const LV2UI_Descriptor uiDescriptor {
    uiUri.toRawUTF8(),
    [] (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
        LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        auto* instance = static_cast<Lv2Instance*> (const_cast<void*> (Lv2Plugin::findFeature (features, LV2_INSTANCE_ACCESS_URI)));
        auto* parent = const_cast<void*> (Lv2Plugin::findFeature (features, LV2_UI__parent));

        if (instance == nullptr || parent == nullptr)
            return nullptr;

        auto ui = std::make_unique<Lv2UiInstance>();
        ui->ui = std::make_unique<Lv2PluginUi> (*instance->plugin, parent, write, controller,
                                                static_cast<const LV2UI_Resize*> (Lv2Plugin::findFeature (features, LV2_UI__resize)));
        *widget = ui->ui->getWidget();
        return *widget != nullptr ? ui.release() : nullptr;
    },
    [] (LV2UI_Handle handle) { delete static_cast<Lv2UiInstance*> (handle); },
    // The editor is bound to the parameters themselves: a port's new value reaches
    // it through the plug-in, so the host's port events need nothing here.
    [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
    uiExtensionData,
};
} // namespace

extern "C"
{
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &pluginDescriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &uiDescriptor : nullptr;
}
}
