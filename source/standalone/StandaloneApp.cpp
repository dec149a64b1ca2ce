#include "StandaloneApp.h"

#include <chrono>
#include <cstdlib>
#include <thread>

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
        applyScale (scaleChoice);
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
    // A display's scale includes the global factor; the framework's own is the rest.
    const double frameworkScale = primary != nullptr ? primary->scale / desktop.getGlobalScaleFactor() : 1.0;

    desktop.setGlobalScaleFactor ((float) InterfaceScale::globalFactor (percent, frameworkScale, InterfaceScale::readXftDpi()));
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
