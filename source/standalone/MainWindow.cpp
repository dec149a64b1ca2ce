/*
 * Puts the Options button, the framework's plug-in holder and the content together in one window.
 * The holder owns the processor, and the content holds that processor's editor, so content is
 * built after the processor and cleared before it, at a reset as at the end. Menu choices go to
 * the holder or, for quitting and scaling, out through the actions. State and position reach the
 * settings only through storeSettings.
 */
#include "MainWindow.h"

#include "InterfaceScale.h"
#include "StandaloneHolder.h"

MainWindow::MainWindow (juce::PropertiesFile& settingsToUse, Actions actionsToUse)
    : DocumentWindow (JucePlugin_Name,
                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton),
      settings (settingsToUse), actions (std::move (actionsToUse))
{
    // The last argument keeps these buttons on the right, which leaves the left end of the title
    // bar to Options.
    setTitleBarButtonsRequired (DocumentWindow::minimiseButton | DocumentWindow::closeButton, false);

    // Called on Component because the button belongs to the window itself, not to its content, and
    // so outlives each change of content.
    Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };

    juce::StandalonePluginHolder::PluginInOuts channels[] = { JucePlugin_PreferredChannelConfigurations };
    // The first false leaves the settings with the caller, who must keep them alive as long as the
    // window; the last one turns off the automatic opening of MIDI devices.
    pluginHolder = std::make_unique<juce::StandalonePluginHolder> (&settings, false, juce::String(), nullptr,
                                                                   juce::Array<juce::StandalonePluginHolder::PluginInOuts> (channels, juce::numElementsInArray (channels)),
                                                                   false);
    // The content gives the window its size, which placeWindow needs to centre or confine it.
    updateContent();
    placeWindow();
    setResizable (false, false);
}

MainWindow::~MainWindow()
{
    // Audio stops first, then the editor goes, and only then the holder with the processor that
    // the editor refers to.
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder = nullptr;
}

void MainWindow::placeWindow()
{
    const auto width = getWidth(), height = getHeight();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Stands for "nothing stored"; if either coordinate has this value, the window is centred on
    // the primary display.
    constexpr int unset = -100;
    const auto x = settings.getIntValue ("windowX", unset), y = settings.getIntValue ("windowY", unset);

    if (x != unset && y != unset)
    {
        const auto limits = displays.getDisplayForRect ({ x, y, width, height })->userArea;
        // Keeps the whole window on the display nearest its stored place: with a user area from 0
        // to 1920 and a width of 800, a stored x of 1500 becomes 1120. The jmax keeps the upper
        // limit from falling below the lower one when the window is larger than the area; it then
        // starts at the left or top edge.
        setBoundsConstrained ({ juce::jlimit (limits.getX(), juce::jmax (limits.getX(), limits.getRight() - width), x),
                                juce::jlimit (limits.getY(), juce::jmax (limits.getY(), limits.getBottom() - height), y),
                                width, height });
        return;
    }

    const auto area = displays.getPrimaryDisplay()->userArea;
    setBoundsConstrained ({ area.getCentreX() - width / 2, area.getCentreY() - height / 2, width, height });
}

void MainWindow::updateContent()
{
    auto* content = new MainContent (*pluginHolder->processor, pluginHolder->getMuteInputValue(),
                                     [this] { pluginHolder->showAudioSettingsDialog(); });
    // Set before the window takes the content, so that the first fit already includes the strip.
    // The true below makes the window follow the content's later changes of size.
    content->setDeviceNotice (deviceNotice);
    setContentOwned (content, true);
}

void MainWindow::setDeviceNotice (const juce::String& notice)
{
    // Kept here as well, because a reset builds new content that has to show the same notice.
    deviceNotice = notice;

    if (auto* content = dynamic_cast<MainContent*> (getContentComponent()))
        content->setDeviceNotice (notice);
}

void MainWindow::storeSettings()
{
    pluginHolder->savePluginState();
    pluginHolder->saveAudioDeviceState();
    settings.setValue ("windowX", getX());
    settings.setValue ("windowY", getY());
}

void MainWindow::closeButtonPressed()
{
    actions.quit();
}

void MainWindow::resized()
{
    DocumentWindow::resized();
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

void MainWindow::resetToDefaultState()
{
    // The order matters: no audio may run while the processor is replaced, and the old editor must
    // go before its processor. updateContent then needs the new processor, and playing resumes
    // last.
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder->deletePlugin();
    settings.removeValue ("filterState");
    pluginHolder->createPlugin();
    updateContent();
    pluginHolder->startPlaying();
}

void MainWindow::showOptionsMenu()
{
    // Scale items carry their percentage above scaleBase, clear of the action ids: 150 % is 250,
    // and Automatic, which is 0, becomes 100. A bare 0 would read as a dismissed menu.
    enum { audioSettings = 1, saveState, loadState, resetState, scaleBase = 100 };

    juce::PopupMenu scaleMenu;
    const auto current = actions.currentScale();
    scaleMenu.addItem (scaleBase + InterfaceScale::automatic, "Automatic", true, current == InterfaceScale::automatic);

    for (auto percent : InterfaceScale::choices)
        scaleMenu.addItem (scaleBase + percent, juce::String (percent) + " %", true, current == percent);

    juce::PopupMenu menu;
    menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveState, TRANS ("Save current state..."));
    menu.addItem (loadState, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetState, TRANS ("Reset to default state"));
    menu.addSeparator();
    menu.addSubMenu ("Interface scale", scaleMenu);

    // The menu returns at once and answers later, so the window may be gone by then; the
    // SafePointer is null in that case.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (optionsButton),
                        [safe = juce::Component::SafePointer<MainWindow> (this)] (int result)
                        {
                            if (safe == nullptr || result == 0)
                                return;

                            switch (result)
                            {
                                case audioSettings: safe->pluginHolder->showAudioSettingsDialog(); break;
                                case saveState:     safe->pluginHolder->askUserToSaveState(); break;
                                case loadState:     safe->pluginHolder->askUserToLoadState(); break;
                                case resetState:    safe->resetToDefaultState(); break;
                                default:
                                    if (result >= scaleBase)
                                        safe->actions.setScale (result - scaleBase);
                                    break;
                            }
                        });
}
