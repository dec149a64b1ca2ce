/*
 * Edits an application's settings through one juce::PropertiesFile, which is loaded when the
 * object is made. The setters change values in memory under fixed keys, and save() then writes
 * them to disk. The readers look at the same in-memory values, so they see a change before it is
 * saved.
 */
#include "SettingsFile.h"

#include <stdexcept>

namespace
{
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    // The constructor passes an explicit file, so this name and the suffix do not decide the path;
    // locationFor() does.
    options.applicationName = "VelmoraEQ";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // saved only when asked
    return options;
}
} // namespace

SettingsFile::SettingsFile (const juce::File& home)
    : properties (std::make_unique<juce::PropertiesFile> (locationFor (home), settingsOptions()))
{
}

juce::File SettingsFile::locationFor (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile ("VelmoraEQ.settings");
}

void SettingsFile::selectJack (int sampleRate, int bufferSize)
{
    selectDevice ("JACK", "system", "system", sampleRate, bufferSize);
}

void SettingsFile::selectDevice (const juce::String& type, const juce::String& output, const juce::String& input,
                                 int sampleRate, int bufferSize)
{
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", type);
    setup.setAttribute ("audioOutputDeviceName", output);
    setup.setAttribute ("audioInputDeviceName", input);
    setup.setAttribute ("audioDeviceRate", sampleRate);

    // A size of 0 or less leaves the attribute out entirely instead of storing a zero.
    if (bufferSize > 0)
        setup.setAttribute ("audioDeviceBufferSize", bufferSize);

    properties->setValue ("audioSetup", &setup);
}

void SettingsFile::setMuteInput (bool shouldMute)
{
    properties->setValue ("shouldMuteInput", shouldMute);
}

void SettingsFile::setFilterState (const juce::String& base64Block)
{
    properties->setValue ("filterState", base64Block);
}

void SettingsFile::setLastStateFile (const juce::File& file)
{
    properties->setValue ("lastStateFile", file.getFullPathName());
}

void SettingsFile::setInterfaceScale (int percent)
{
    properties->setValue ("interfaceScale", percent);
}

// The result of creating the directory is not checked here: if it fails, the write fails too and
// the exception reports it.
void SettingsFile::save()
{
    properties->getFile().getParentDirectory().createDirectory();

    if (! properties->save())
        throw std::runtime_error ("cannot write " + properties->getFile().getFullPathName().toStdString());
}

bool SettingsFile::containsKey (const juce::String& key) const
{
    return properties->containsKey (key);
}

// A missing key reads as an empty string; containsKey() tells it from a stored empty value.
juce::String SettingsFile::value (const juce::String& key) const
{
    return properties->getValue (key);
}

std::unique_ptr<juce::XmlElement> SettingsFile::xmlValue (const juce::String& key) const
{
    return properties->getXmlValue (key);
}
