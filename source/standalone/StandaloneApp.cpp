#include "StandaloneApp.h"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "DeviceChoice.h"
#include "InterfaceScale.h"
#include "PipeWireQuery.h"
#include "StandaloneHolder.h"

namespace
{
// Once the settings are on disk, closing the device is all that is left; a device
// stuck in I/O (an ALSA capture stream that gets no data blocks its thread for good)
// must not keep the window from closing, nor end the application with an error.
constexpr auto exitDeadline = std::chrono::milliseconds (1000);
} // namespace

StandaloneApp::StandaloneApp()
{
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
   #else
    options.folderName = "";
   #endif
    appProperties.setStorageParameters (options);
}

void StandaloneApp::initialise (const juce::String&)
{
    auto& settings = *appProperties.getUserSettings();

    scaleChoice = InterfaceScale::validChoice (settings.getIntValue (InterfaceScale::settingsKey, InterfaceScale::automatic));
    applyScale (scaleChoice);
    prepareDeviceSetup();

    MainWindow::Actions actions;
    actions.quit = [this] { quitSafely(); };
    actions.currentScale = [this] { return scaleChoice; };
    actions.setScale = [this] (int percent)
    {
        scaleChoice = InterfaceScale::validChoice (percent);
        appProperties.getUserSettings()->setValue (InterfaceScale::settingsKey, scaleChoice);

        // Once the menu that chose it has gone.
        juce::MessageManager::callAsync ([this] { applyScale (scaleChoice); });
    };

    mainWindow = std::make_unique<MainWindow> (settings, std::move (actions));
    mainWindow->setDeviceNotice (startNotice);
    const bool pipeWireRuns = PipeWireQuery::isRunning();
    deviceWatch = std::make_unique<DeviceWatch> (mainWindow->holder().deviceManager,
                                                 [this, pipeWireRuns] (const juce::String& type)
                                                 {
                                                     if (type == "JACK")
                                                         return jack.serverMayBeRunning();

                                                     // ALSA's default goes through PipeWire where it runs.
                                                     return ! (type == "ALSA" && pipeWireRuns) || PipeWireQuery::isRunning();
                                                 },
                                                 [this] (const juce::String& report) { showDeviceNews (report); });
    mainWindow->setVisible (true);
}

void StandaloneApp::prepareDeviceSetup()
{
    auto& settings = *appProperties.getUserSettings();
    const auto stored = settings.getXmlValue ("audioSetup");

    DeviceInventory inventory;
    inventory.jackPorts = jack.listPorts();
    inventory.pipeWire = PipeWireQuery::query();

    // Scanning ALSA opens every device; a stored JACK set-up with its server running needs none of it.
    const bool storedJack = stored != nullptr && stored->getStringAttribute ("deviceType") == "JACK";

    if (! (storedJack && inventory.jackPorts.has_value()))
    {
        if (std::unique_ptr<juce::AudioIODeviceType> alsa { juce::AudioIODeviceType::createAudioIODeviceType_ALSA() })
        {
            alsa->scanForDevices();
            inventory.alsaOutputs = alsa->getDeviceNames (false);
            inventory.alsaInputs = alsa->getDeviceNames (true);
            inventory.alsaDefaultOutput = alsa->getDefaultDeviceIndex (false);
            inventory.alsaDefaultInput = alsa->getDefaultDeviceIndex (true);
        }
    }

    const auto choice = DeviceChoice::choose (stored.get(), inventory, JucePlugin_Name);

    // The holder opens whatever the settings name.
    if (choice.deviceType.isNotEmpty())
        settings.setValue ("audioSetup", DeviceChoice::toXml (choice).get());

    startNotice = choice.notice;
}

void StandaloneApp::applyScale (int percent)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* primary = desktop.getDisplays().getPrimaryDisplay();
    const auto oldFactor = desktop.getGlobalScaleFactor();
    // A display's scale includes the global factor; the framework's own is the rest.
    const double frameworkScale = primary != nullptr ? primary->scale / oldFactor : 1.0;

    // The framework keeps open windows at their size in pixels when the factor changes;
    // they should keep their size in their own units instead, where they stand.
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::Rectangle<int>>> openWindows;

    // Menus and pop-ups are made anew each time they open.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::TopLevelWindow*> (desktop.getComponent (i)))
            openWindows.emplace_back (window, window->getBounds());

    desktop.setGlobalScaleFactor ((float) InterfaceScale::globalFactor (percent, frameworkScale, InterfaceScale::readXftDpi()));
    const auto change = oldFactor / desktop.getGlobalScaleFactor();

    for (auto& [window, bounds] : openWindows)
    {
        if (window == nullptr)
            continue;

        // Where it stood, as far as the screen allows at its new size.
        auto moved = bounds.withPosition ((bounds.getPosition().toFloat() * change).roundToInt());

        if (const auto* display = desktop.getDisplays().getDisplayForRect (moved))
            moved = moved.constrainedWithin (display->userArea);

        window->setBounds (moved);
    }
}

void StandaloneApp::showDeviceNews (const juce::String& lossReport)
{
    if (mainWindow != nullptr)
        mainWindow->setDeviceNotice (lossReport.isNotEmpty() ? lossReport : startNotice);
}

void StandaloneApp::quitSafely()
{
    if (quitting)
        return;

    quitting = true;

    if (mainWindow != nullptr)
        mainWindow->storeSettings();

    appProperties.saveIfNeeded();

    std::thread ([]
    {
        std::this_thread::sleep_for (exitDeadline);
        std::_Exit (0);
    }).detach();

    deviceWatch = nullptr;

    if (mainWindow != nullptr)
        mainWindow->holder().deviceManager.closeAudioDevice();

    quit();
}

void StandaloneApp::shutdown()
{
    deviceWatch = nullptr;
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void StandaloneApp::systemRequestedQuit()
{
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quitSafely();
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new StandaloneApp();
}
