/*
 * Writes the Turtle files of an LV2 bundle from a live processor: the manifest points to dsp.ttl
 * and ui.ttl, which describe the plug-in with its ports and the X11 UI. Port numbers come from the
 * same Lv2PortLayout that the running plug-in uses to connect its ports, so both sides agree as
 * long as they are built from the same parameters. writeTo() generates the three texts and stores
 * them under the names that the manifest refers to.
 */
#include "Lv2Turtle.h"

#include "Lv2PortLayout.h"

namespace
{
// Put at the head of each of the three files, since Turtle prefixes hold only within their own
// document.
const char* const prefixes =
    "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle decimal: always with a point, never an integer literal.
juce::String decimal (float value)
{
    // Text that already has a point or an exponent stays as it is, because \"1e-05\" with \".0\"
    // added would no longer be a number; \"20\" becomes \"20.0\".
    auto text = juce::String (value);
    return text.containsAnyOf (".e") ? text : text + ".0";
}

juce::String quoted (const juce::String& text)
{
    // Backslashes are doubled first. The other way round, the backslash put before a quote would
    // itself be doubled, and the quote would end the literal early.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String audioPort (std::uint32_t index, bool input, int channel)
{
    // The direction also builds the group's name: \"in\" + \"put\" gives <#input>, which dsp()
    // declares. Channels count from 0 here but from 1 in symbols, so channel 0 of the input is
    // audio_in_1 and is designated left.
    const auto direction = input ? juce::String ("in") : juce::String ("out");
    return "[\n"
           "\t\ta lv2:" + juce::String (input ? "InputPort" : "OutputPort") + " , lv2:AudioPort ;\n"
           "\t\tlv2:index " + juce::String (index) + " ;\n"
           "\t\tlv2:symbol \"audio_" + direction + "_" + juce::String (channel + 1) + "\" ;\n"
           "\t\tlv2:name \"Audio " + juce::String (input ? "In " : "Out ") + juce::String (channel + 1) + "\" ;\n"
           "\t\tpg:group <#" + direction + "put> ;\n"
           "\t\tlv2:designation pg:" + juce::String (channel == 0 ? "left" : "right") + " ;\n"
           "\t]";
}
} // namespace

Lv2Turtle::Lv2Turtle (juce::AudioProcessor& p, juce::String pluginUri, juce::String binaryName)
    : processor (p), uri (std::move (pluginUri)), binary (std::move (binaryName))
{
}

// The UI's URI, the plug-in's with \":UI\" added, must match the one in the UI descriptor, or the
// host finds no UI under the name listed here. One binary serves both entries.
juce::String Lv2Turtle::manifest() const
{
    // No presets: the plug-in has no named programs to offer.
    return juce::String (prefixes)
           + "<" + uri + ">\n\ta lv2:Plugin ;\n\tlv2:binary <" + binary + "> ;\n\trdfs:seeAlso <dsp.ttl> .\n\n"
           + "<" + uri + ":UI>\n\ta ui:X11UI ;\n\tlv2:binary <" + binary + "> ;\n\trdfs:seeAlso <ui.ttl> .\n";
}

juce::String Lv2Turtle::controlPort (std::uint32_t index, const juce::RangedAudioParameter& parameter) const
{
    // The ID becomes the port's symbol, so it has to follow the LV2 rules for symbols, and
    // renaming it changes the port for hosts that store values by symbol. The case-sensitive
    // endings tested below decide the unit; an ID with none of them gets no unit or port property.
    const auto id = parameter.getParameterID();
    const auto& range = parameter.getNormalisableRange();

    // Control ports carry plain values. The default is held as 0 to 1 and has to be converted,
    // while the range's ends are plain already: in a linear range from -20 to 20, a default of 0.5
    // is written as 0.0.
    auto text = "[\n"
                "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
                "\t\tlv2:index " + juce::String (index) + " ;\n"
                "\t\tlv2:symbol " + quoted (id) + " ;\n"
                "\t\tlv2:name " + quoted (parameter.getName (64)) + " ;\n"
                "\t\tlv2:default " + decimal (range.convertFrom0to1 (parameter.getDefaultValue())) + " ;\n"
                "\t\tlv2:minimum " + decimal (range.start) + " ;\n"
                "\t\tlv2:maximum " + decimal (range.end) + " ;\n";

    // The IDs name what a parameter is: a band's gain, frequency or mid/side choice.
    if (id.endsWith ("Gain"))
        text << "\t\tunits:unit units:db ;\n";
    else if (id.endsWith ("Freq"))
        text << "\t\tunits:unit units:hz ;\n";
    else if (id.endsWith ("MS"))
        text << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
                "\t\tlv2:scalePoint [ rdfs:label \"Mid\" ; rdf:value " << decimal (range.start) << " ] ,\n"
                "\t\t\t[ rdfs:label \"Side\" ; rdf:value " << decimal (range.end) << " ] ;\n";

    return text + "\t]";
}

juce::String Lv2Turtle::dsp() const
{
    const Lv2PortLayout layout (processor);
    const auto enabled = layout.getEnabledPort();

    juce::StringArray ports {
        audioPort (Lv2PortLayout::audioInLeft, true, 0), audioPort (Lv2PortLayout::audioInRight, true, 1),
        audioPort (Lv2PortLayout::audioOutLeft, false, 0), audioPort (Lv2PortLayout::audioOutRight, false, 1),
    };

    // Three parameters would take ports 4 to 6 and leave 7 for the enabled switch, the numbers
    // that connectPort() expects.
    for (size_t i = 0; i < layout.getParameters().size(); ++i)
        ports.add (controlPort (Lv2PortLayout::firstParameterPort + (std::uint32_t) i, *layout.getParameters()[i]));

    // The host's bypass switch: 1 processes, 0 bypasses.
    ports.add ("[\n"
               "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
               "\t\tlv2:index " + juce::String (enabled) + " ;\n"
               "\t\tlv2:symbol \"enabled\" ;\n"
               "\t\tlv2:name \"Enabled\" ;\n"
               "\t\tlv2:designation lv2:enabled ;\n"
               "\t\tlv2:default 1.0 ;\n"
               "\t\tlv2:minimum 0.0 ;\n"
               "\t\tlv2:maximum 1.0 ;\n"
               "\t\tlv2:portProperty lv2:toggled , pprop:notOnGUI ;\n"
               "\t]");

    const auto name = quoted (processor.getName());

    // The features are optional because the plug-in also runs without them: it falls back to a
    // default block length, splits longer blocks and, without a URID map, saves no state. The
    // ports are joined by commas as objects of a single lv2:port statement.
    return juce::String (prefixes)
           + "<#input>\n\ta pg:StereoGroup , pg:InputGroup ;\n\tlv2:symbol \"input\" ;\n\tlv2:name \"Input\" .\n\n"
           + "<#output>\n\ta pg:StereoGroup , pg:OutputGroup ;\n\tlv2:symbol \"output\" ;\n\tlv2:name \"Output\" .\n\n"
           + "<#project>\n\ta doap:Project ;\n\tdoap:name " + name + " ;\n"
           + "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"" JucePlugin_Manufacturer "\" ;\n"
           + "\t\tfoaf:homepage <" JucePlugin_ManufacturerWebsite ">\n\t] .\n\n"
           + "<" + uri + ">\n"
           + "\ta lv2:Plugin , lv2:EQPlugin ;\n"
           + "\tdoap:name " + name + " ;\n"
           + "\tlv2:project <#project> ;\n"
           + "\tlv2:minorVersion 0 ;\n\tlv2:microVersion 0 ;\n"
           + "\tlv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufs:boundedBlockLength ;\n"
           + "\topts:supportedOption bufs:maxBlockLength , bufs:nominalBlockLength ;\n"
           + "\tlv2:extensionData state:interface ;\n"
           + "\tpg:mainInput <#input> ;\n\tpg:mainOutput <#output> ;\n"
           + "\tui:ui <" + uri + ":UI> ;\n"
           + "\tlv2:port " + ports.joinIntoString (" , ") + " .\n";
}

juce::String Lv2Turtle::ui() const
{
    // Instantiation returns null without the parent window or instance access, and idle() is what
    // brings port changes to the editor, so these three are required. Resizing is optional, as the
    // UI checks for it before use.
    return juce::String (prefixes)
           + "<" + uri + ":UI>\n"
           + "\ta ui:X11UI ;\n"
           + "\tlv2:requiredFeature ui:parent , ui:idleInterface , <http://lv2plug.in/ns/ext/instance-access> ;\n"
           + "\tlv2:optionalFeature ui:resize , ui:noUserResize ;\n"
           + "\tlv2:extensionData ui:idleInterface .\n";
}

bool Lv2Turtle::writeTo (const juce::File& bundle) const
{
    // Stops at the first step that fails and returns false; files written before that stay in the
    // bundle. An existing directory is accepted, and existing files are replaced.
    return bundle.createDirectory().wasOk()
           && bundle.getChildFile ("manifest.ttl").replaceWithText (manifest())
           && bundle.getChildFile ("dsp.ttl").replaceWithText (dsp())
           && bundle.getChildFile ("ui.ttl").replaceWithText (ui());
}
