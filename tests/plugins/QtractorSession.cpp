/*
 * Writes a session around one LV2 plug-in and reads such a session back. On the way out, the ports
 * and the stored string become Turtle text, which is packed and put into an XML template together
 * with the port values as parameters, so each port value is in the file twice. On the way in, the
 * XML is walked to the plug-in, its packed state is unpacked, and regular expressions pick the
 * values out of the text. A failed step leaves its part of the result empty.
 */
#include "QtractorSession.h"

#include <cstdio>
#include <regex>

namespace
{
// A Turtle decimal (with a point, so that it is read as a float, not an integer).
std::string decimal (float value)
{
    // Nine significant digits bring every float back exactly: 0.1f is written as 0.100000001.
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", (double) value);
    std::string result = text;

    // 9 prints as "9" and becomes "9.0"; "-7.5" and "1e+10" stay as they are, and the n keeps
    // "inf" and "nan" from getting a suffix.
    if (result.find_first_of (".eEn") == std::string::npos)
        result += ".0";

    return result;
}

// The preset as Qtractor writes it (lilv's serialisation, without prefix lines,
// which Qtractor adds when it reads the text back).
std::string stateTurtle (const QtractorSession::Plugin& plugin)
{
    std::string text = "<urn:qtractor:state>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + plugin.uri + "> ;\n";

    // The ports are one Turtle object list: the first opens with lv2:port, later ones follow a
    // comma, the last closes with a semicolon. Without ports nothing is added and the text stays
    // well formed.
    for (size_t i = 0; i < plugin.ports.size(); ++i)
        text += std::string (i == 0 ? "\tlv2:port " : " , ") + "[\n\t\tlv2:symbol \"" + plugin.ports[i].symbol + "\" ;\n\t\tpset:value "
                + decimal (plugin.ports[i].value) + "\n\t]" + (i + 1 == plugin.ports.size() ? " ;\n" : "");

    // The value goes between the quotes as it stands, so it has to be text without quotes or
    // backslashes, such as base64.
    return text + "\tstate:state [\n\t\t<" + plugin.stateKey + "> \"" + plugin.stateValue + "\"\n\t] .\n";
}

// write() replaces the names between percent signs. %PARAMS% starts its line because each
// parameter line brings its own indentation and line break.
const char* const sessionTemplate = R"(<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="%NAME%">
 <properties>
  <directory>%DIRECTORY%</directory>
  <description></description>
  <sample-rate>48000</sample-rate>
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <state>
  <loop-start>0</loop-start>
  <loop-end>0</loop-end>
  <punch-in>0</punch-in>
  <punch-out>0</punch-out>
 </state>
 <files>
  <audio-list/>
  <midi-list/>
 </files>
 <devices>
  <audio-engine>
   <audio-control>
    <transport-mode>duplex</transport-mode>
    <timebase>1</timebase>
   </audio-control>
   <audio-bus mode="duplex" name="Master">
    <monitor>0</monitor>
    <channels>2</channels>
    <auto-connect>0</auto-connect>
    <input-gain>1</input-gain>
    <input-panning>0</input-panning>
    <input-controllers/>
    <input-plugins/>
    <input-connects/>
    <output-gain>1</output-gain>
    <output-panning>0</output-panning>
    <output-controllers/>
    <output-plugins/>
    <output-connects/>
   </audio-bus>
  </audio-engine>
  <midi-engine>
   <midi-control>
    <mmc-mode>none</mmc-mode>
    <mmc-device>127</mmc-device>
    <spp-mode>none</spp-mode>
    <clock-mode>none</clock-mode>
   </midi-control>
  </midi-engine>
 </devices>
 <tracks>
  <view>
   <pixels-per-beat>32</pixels-per-beat>
   <horizontal-zoom>100</horizontal-zoom>
   <vertical-zoom>100</vertical-zoom>
   <snap-per-beat>4</snap-per-beat>
   <edit-head>0</edit-head>
   <edit-tail>0</edit-tail>
  </view>
  <track type="audio" name="%TRACK%">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <state>
    <mute>0</mute>
    <solo>0</solo>
    <record>0</record>
    <monitor>1</monitor>
    <gain>1</gain>
    <panning>0</panning>
   </state>
   <view>
    <height>96</height>
    <background-color>#ccffff</background-color>
    <foreground-color>#667f7f</foreground-color>
   </view>
   <controllers/>
   <clips/>
   <plugins>
    <plugin type="LV2">
     <filename>%URI%</filename>
     <index>0</index>
     <label>%LABEL%</label>
     <preset></preset>
     <direct-access-param>-1</direct-access-param>
     <activated>1</activated>
     <configs>
      <config type="urn:qtractor:state#type" key="urn:qtractor:state#key">%STATE%</config>
     </configs>
     <params>
%PARAMS%     </params>
     <controllers/>
     <editor-pos>260,200</editor-pos>
     <form-pos>0,0</form-pos>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
)";
} // namespace

// The length in front is that of the uncompressed text: 300 bytes of Turtle start with 00 00 01
// 2C.
std::string QtractorSession::pack (const std::string& turtle)
{
    juce::MemoryOutputStream packed;
    packed.writeIntBigEndian ((int) turtle.size());

    {
        // windowBits 0: the zlib format, header and checksum included, as qCompress writes it.
        juce::GZIPCompressorOutputStream zlib (packed, 9, 0);
        // The compressor flushes its last data when it is destroyed, so the block must close
        // before the packed bytes are read.
        zlib.write (turtle.data(), turtle.size());
    }

    return juce::Base64::toBase64 (packed.getData(), packed.getDataSize()).toStdString();
}

// Returns an empty string for invalid base64, for fewer than four bytes, and for text whose size
// differs from the stored length.
std::string QtractorSession::unpack (const std::string& packed)
{
    juce::MemoryOutputStream bytes;

    // Qtractor breaks the text into indented lines.
    if (! juce::Base64::convertFromBase64 (bytes, juce::String (packed).removeCharacters (" \t\r\n")) || bytes.getDataSize() < 4)
        return {};

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto length = (size_t) juce::ByteOrder::bigEndianInt (data);
    // The stream reads the bytes in place without a copy, so they must outlive it.
    juce::MemoryInputStream compressed (data + 4, bytes.getDataSize() - 4, false);
    juce::GZIPDecompressorInputStream zlib (compressed);
    const auto text = zlib.readEntireStreamAsString().toStdString();
    // Data cut short inflates to fewer bytes than announced and is dropped whole, not returned as
    // a partial preset.
    return text.size() == length ? text : std::string();
}

void QtractorSession::write (const juce::File& file, const std::string& trackName, const Plugin& plugin)
{
    juce::String params;

    // The symbol is left out here; it appears only in the packed state.
    for (const auto& port : plugin.ports)
        params << "      <param index=\"" << port.index << "\" name=\"" << port.name << "\">" << juce::String (port.value) << "</param>\n";

    // A file /tmp/eq.qtr gives the session name "eq" and the directory "/tmp". Replacements run
    // one after another over the whole text, so a value must not contain a later placeholder.
    const auto session = juce::String (sessionTemplate)
                             .replace ("%NAME%", file.getFileNameWithoutExtension())
                             .replace ("%DIRECTORY%", file.getParentDirectory().getFullPathName())
                             .replace ("%TRACK%", trackName)
                             .replace ("%URI%", plugin.uri)
                             .replace ("%LABEL%", plugin.label)
                             .replace ("%STATE%", pack (stateTurtle (plugin)))
                             .replace ("%PARAMS%", params);
    file.replaceWithText (session);
}

QtractorSession::SavedPlugin QtractorSession::read (const juce::File& file)
{
    SavedPlugin saved;
    const auto session = juce::XmlDocument::parse (file);
    // Each step passes a null on, so the single check below covers an unreadable file as well as
    // any missing element.
    const auto* tracks = session != nullptr ? session->getChildByName ("tracks") : nullptr;
    const auto* track = tracks != nullptr ? tracks->getChildByName ("track") : nullptr;
    const auto* plugins = track != nullptr ? track->getChildByName ("plugins") : nullptr;
    const auto* plugin = plugins != nullptr ? plugins->getChildByName ("plugin") : nullptr;

    if (plugin == nullptr)
        return saved;

    saved.found = true;
    saved.uri = plugin->getChildElementAllSubText ("filename", {}).toStdString();

    // Keyed by name, where the state's ports are keyed by symbol; of two parameters with one name
    // the later wins.
    if (const auto* params = plugin->getChildByName ("params"))
        for (const auto* param : params->getChildWithTagNameIterator ("param"))
            saved.parameters[param->getStringAttribute ("name").toStdString()] = param->getAllSubText().getFloatValue();

    // Without this entry the state text stays empty and both searches below find nothing.
    if (const auto* configs = plugin->getChildByName ("configs"))
        for (const auto* config : configs->getChildWithTagNameIterator ("config"))
            if (config->getStringAttribute ("key") == "urn:qtractor:state#key")
                saved.stateText = unpack (config->getAllSubText().toStdString());

    // Expects the symbol directly before its value, as stateTurtle() writes them; the white space
    // may include line breaks. Symbol "lowGain" with value 9.0 gives statePorts["lowGain"] = 9.
    static const std::regex port (R"re(lv2:symbol\s+"([^"]+)"\s*;\s*pset:value\s+([-+0-9.eE]+))re");
    for (std::sregex_iterator match (saved.stateText.begin(), saved.stateText.end(), port), end; match != end; ++match)
        saved.statePorts[(*match)[1]] = std::stof ((*match)[2]);

    static const std::regex stored (R"re(<([^>]+)>\s+"([^"]*)")re");
    // Searching from here on keeps the port list out of the stored values. A key is matched only
    // as a full URI in angle brackets followed by a quoted string, and is kept without the
    // brackets.
    if (const auto start = saved.stateText.find ("state:state"); start != std::string::npos)
        for (std::sregex_iterator match (saved.stateText.begin() + (long) start, saved.stateText.end(), stored), end; match != end; ++match)
            saved.stored[(*match)[1]] = (*match)[2];

    return saved;
}
