#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

// Qtractor 0.9.31's session file (.qtr), in the form Qtractor itself saves it: one
// audio track on the Master bus holding one LV2 plug-in, the plug-in's control
// ports as <param> elements and its LV2 state as a <config> element. That element is
// a packed preset: the Turtle text of the state (ports and stored values), zlib
// compressed behind its length in four big-endian bytes, in base64.
class QtractorSession
{
public:
    struct Port
    {
        int index = 0;
        std::string symbol, name;
        float value = 0;
    };

    struct Plugin
    {
        std::string uri, label;
        std::vector<Port> ports;          // the <param> values, and the ports in the state
        std::string stateKey, stateValue; // one value the plug-in stores (a string)
    };

    // The track monitors its input (the Master bus's inputs, connected to nothing), so
    // what is played into Qtractor:Master/in_N goes through the plug-in to out_N.
    static void write (const juce::File& file, const std::string& trackName, const Plugin& plugin);

    // What a saved session holds for the first plug-in on the first track.
    struct SavedPlugin
    {
        bool found = false;
        std::string uri;
        std::map<std::string, float> parameters;  // <param> values, by name
        std::map<std::string, float> statePorts;  // the state's port values, by symbol
        std::map<std::string, std::string> stored; // the state's stored strings, by key
        std::string stateText;                     // the unpacked Turtle text
    };

    static SavedPlugin read (const juce::File& file);

    // The <config> value: the state's Turtle text packed as Qtractor packs it, and back.
    static std::string pack (const std::string& turtle);
    static std::string unpack (const std::string& packed);
};
