#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

// The LV2 ports, derived from the processor itself so that the data files and the
// plug-in can never disagree: the stereo input and output, then one control port
// per parameter in the host order, then lv2:enabled for the bypass parameter.
class Lv2PortLayout
{
public:
    explicit Lv2PortLayout (juce::AudioProcessor& processor);

    static constexpr std::uint32_t audioInLeft = 0, audioInRight = 1, audioOutLeft = 2, audioOutRight = 3;
    static constexpr std::uint32_t firstParameterPort = 4;

    // The parameters that are control ports, in port order.
    const std::vector<juce::RangedAudioParameter*>& getParameters() const noexcept { return parameters; }

    std::uint32_t getEnabledPort() const noexcept { return firstParameterPort + (std::uint32_t) parameters.size(); }
    std::uint32_t getNumPorts() const noexcept { return getEnabledPort() + 1; }

private:
    std::vector<juce::RangedAudioParameter*> parameters;
};
