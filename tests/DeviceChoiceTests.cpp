// The device the application opens when the user has not chosen one or the stored
// one is missing: never a source that carries its own output.
#include <gtest/gtest.h>

#include "DeviceChoice.h"

namespace
{
// The first flag marks a port that gives out signal, the second a physical one. Directions are
// JACK's own view, so a sound card's playback port takes signal in (false, true) while its capture
// port gives it out (true, true). A monitor port differs from a capture port only in the second
// flag.
JackPort playback (const char* name) { return { name, false, true }; }
JackPort capture (const char* name)  { return { name, true, true }; }
JackPort monitor (const char* name)  { return { name, true, false }; }

// Builds the XML in the form JUCE's AudioDeviceManager saves, with both device names given
// separately.
std::unique_ptr<juce::XmlElement> storedSetup (const char* type, const char* output, const char* input)
{
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", type);
    xml->setAttribute ("audioOutputDeviceName", output);
    xml->setAttribute ("audioInputDeviceName", input);
    // No case expects 96000, so a fallback that carried the missing device's rate over to another
    // device fails the rate check.
    xml->setAttribute ("audioDeviceRate", 96000);
    return xml;
}

// PipeWire's JACK with its null sink and no microphone: the sink's monitor ports are
// outputs like capture ports, but not physical.
const juce::Array<JackPort> pipeWireNoMicrophone {
    playback ("Dummy Output:playback_FL"), playback ("Dummy Output:playback_FR"),
    monitor ("Dummy Output:monitor_FL"), monitor ("Dummy Output:monitor_FR"),
};

// A sound card whose sink and source PipeWire names alike: one JACK client holds
// the playback ports, the monitor and the capture ports.
const juce::Array<JackPort> sharedClientName {
    playback ("Built-in Audio:playback_FL"), playback ("Built-in Audio:playback_FR"),
    monitor ("Built-in Audio:monitor_FL"), monitor ("Built-in Audio:monitor_FR"),
    capture ("Built-in Audio:capture_FL"), capture ("Built-in Audio:capture_FR"),
};

// The application's own ports are in the list too, both not physical. Its out_1 has the same flags
// as a monitor port, so it could pass for a source.
const juce::Array<JackPort> jackdWithApplication {
    capture ("system:capture_1"), capture ("system:capture_2"),
    playback ("system:playback_1"), playback ("system:playback_2"),
    { "VelmoraEQ:out_1", true, false }, { "VelmoraEQ:in_1", false, false },
};

// The ALSA lists are the same with and without a microphone. Only the flag in the PipeWire graph
// tells whether the default input has a real source behind it.
DeviceInventory alsaThroughPipeWire (bool withMicrophone)
{
    DeviceInventory inventory;
    inventory.pipeWire = PipeWireGraph { 48000.0, withMicrophone };
    inventory.alsaOutputs = { "pipewire", "default" };
    inventory.alsaInputs = { "pipewire", "default" };
    // Index 1 is "default" in both lists, so a choice that simply took the first entry would give
    // "pipewire" and fail.
    inventory.alsaDefaultOutput = inventory.alsaDefaultInput = 1;
    return inventory;
}

// One row of the table. The inventory and the stored set-up are functions because googletest
// copies its parameters and a unique_ptr can't be copied; each test builds its own when it runs.
struct ChoiceCase
{
    const char* name;
    std::function<DeviceInventory()> inventory;
    std::function<std::unique_ptr<juce::XmlElement>()> stored;
    const char* type;         // empty: the stored set-up is used as it is
    const char* output;
    const char* input;        // empty: no input
    const char* inputChannels; // the channels switched on, in the framework's binary form; empty: not set
    // Zero leaves the rate to the framework.
    double rate;
    const char* noticeNames;  // the missing device the notice names; empty: no notice
};

// Googletest finds this by its name and the argument's type, and prints the case's name instead of
// the raw bytes of the struct.
void PrintTo (const ChoiceCase& c, std::ostream* os) { *os << c.name; }

// The ALSA lists and the PipeWire graph stay at their defaults, so JACK ports are all there is to
// choose from.
DeviceInventory jackOnly (const juce::Array<JackPort>& ports)
{
    DeviceInventory inventory;
    inventory.jackPorts = ports;
    return inventory;
}

// Channel strings have the highest channel first: "1100" switches on channels 2 and 3, "11"
// channels 0 and 1, and "0" none.
const ChoiceCase choiceCases[] = {
    { "StoredJackDeviceMissingUnderPipeWireWithoutMicrophoneTakesNoInput",
      [] { return jackOnly (pipeWireNoMicrophone); }, [] { return storedSetup ("JACK", "system", "system"); },
      "JACK", "Dummy Output", "", "0", 0, "system" },
    { "StoredJackDeviceMissingTakesOnlyTheCapturePortsOfASharedClient",
      [] { return jackOnly (sharedClientName); }, [] { return storedSetup ("JACK", "system", "system"); },
      "JACK", "Built-in Audio", "Built-in Audio", "1100", 0, "system" },
    { "StoredJackDevicePresentIsKept",
      [] { return jackOnly (jackdWithApplication); }, [] { return storedSetup ("JACK", "system", "system"); },
      "", "", "", "", 0, "" },
    { "FirstStartOnJackNeverTakesTheApplicationsOwnPorts",
      [] { return jackOnly (jackdWithApplication); }, [] { return nullptr; },
      "JACK", "system", "system", "11", 0, "" },
    { "FirstStartOnAlsaThroughPipeWireWithoutSourceTakesNoInputAtTheGraphRate",
      [] { return alsaThroughPipeWire (false); }, [] { return nullptr; },
      "ALSA", "default", "", "", 48000, "" },
    { "FirstStartOnAlsaThroughPipeWireWithASourceTakesTheDefaultInput",
      [] { return alsaThroughPipeWire (true); }, [] { return nullptr; },
      "ALSA", "default", "default", "", 48000, "" },
    { "FirstStartOnAlsaWithoutPipeWireTakesTheDefaultsAtTheFrameworksRate",
      []
      {
          // The microphone flag doesn't matter here, as the graph that holds it is dropped on the
          // next line. With no graph to say that a source is missing, the default input is
          // expected after all.
          auto inventory = alsaThroughPipeWire (false);
          inventory.pipeWire.reset();
          return inventory;
      },
      [] { return nullptr; }, "ALSA", "default", "default", "", 0, "" },
    { "StoredAlsaDevicePresentKeepsItsStoredRate",
      [] { return alsaThroughPipeWire (false); }, [] { return storedSetup ("ALSA", "pipewire", "pipewire"); },
      "", "", "", "", 0, "" },
    { "StoredAlsaDeviceMissingFallsBackToTheSafeDefault",
      [] { return alsaThroughPipeWire (false); }, [] { return storedSetup ("ALSA", "hw:CARD=USB,DEV=0", "hw:CARD=USB,DEV=0"); },
      "ALSA", "default", "", "", 48000, "hw:CARD=USB,DEV=0" },
    { "StoredJackWithoutServerFallsBackToAlsa",
      [] { return alsaThroughPipeWire (false); }, [] { return storedSetup ("JACK", "system", "system"); },
      "ALSA", "default", "", "", 48000, "system" },
    { "NothingToOpenLeavesTheChoiceToTheFramework",
      [] { return DeviceInventory(); }, [] { return storedSetup ("JACK", "system", "system"); },
      "", "", "", "", 0, "" },
};

class DeviceChoiceCase : public ::testing::TestWithParam<ChoiceCase> {};
} // namespace

TEST_P (DeviceChoiceCase, ChoosesTheExpectedDevice)
{
    const auto& c = GetParam();
    const auto stored = c.stored();
    // The stored pointer is null on a first start. The last argument is the client name whose own
    // ports must not be chosen.
    const auto result = DeviceChoice::choose (stored.get(), c.inventory(), "VelmoraEQ");

    EXPECT_EQ (result.deviceType, juce::String (c.type));

    // With an empty type nothing is replaced, so there is no set-up to compare and nothing to tell
    // the user.
    if (result.deviceType.isEmpty())
    {
        EXPECT_TRUE (result.notice.isEmpty()) << result.notice;
        return;
    }

    EXPECT_EQ (result.setup.outputDeviceName, juce::String (c.output));
    EXPECT_EQ (result.setup.inputDeviceName, juce::String (c.input));
    EXPECT_EQ (result.setup.sampleRate, c.rate);

    const auto xml = DeviceChoice::toXml (result);
    ASSERT_TRUE (xml->hasTagName ("DEVICESETUP"));
    EXPECT_EQ (xml->getStringAttribute ("deviceType"), juce::String (c.type));
    // An attribute that was never written reads as an empty string, which is how the ALSA rows
    // check that no channels were set.
    EXPECT_EQ (xml->getStringAttribute ("audioDeviceInChans"), juce::String (c.inputChannels));

    if (juce::String (c.noticeNames).isEmpty())
    {
        EXPECT_TRUE (result.notice.isEmpty()) << result.notice;
    }
    else
    {
        EXPECT_TRUE (result.notice.contains (c.noticeNames)) << result.notice;
        EXPECT_TRUE (result.notice.contains (c.output)) << "the notice says what is used now: " << result.notice;
    }
}

INSTANTIATE_TEST_SUITE_P (Standalone, DeviceChoiceCase, ::testing::ValuesIn (choiceCases),
                          [] (const auto& info) { return std::string (info.param.name); });

// Takes the channel mask through its text form and back, so a wrong base or bit order in the
// writing shows up here.
TEST (DeviceChoice, ChannelsWrittenAreTheChannelsTheFrameworkReadsBack)
{
    auto xml = storedSetup ("JACK", "system", "system");
    const auto result = DeviceChoice::choose (xml.get(), jackOnly (sharedClientName), "VelmoraEQ");

    juce::BigInteger parsed;
    parsed.parseString (DeviceChoice::toXml (result)->getStringAttribute ("audioDeviceInChans"), 2);
    EXPECT_EQ (parsed, result.setup.inputChannels);
    // Channels count only the client's ports that give out signal. The two playback ports come
    // first in the list but take no number, so the monitors are 0 and 1 and the captures 2 and 3.
    EXPECT_TRUE (parsed[2] && parsed[3] && ! parsed[0] && ! parsed[1]) << "the capture ports follow the two monitor ports";
}
