#include "Lv2Plugin.h"

#include "Lv2BlockLength.h"

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
LV2_URID mapUri (const LV2_URID_Map* map, const char* uri) { return map != nullptr ? map->map (map->handle, uri) : 0; }

// The key the state has always been stored under, so that sessions saved with
// earlier builds of the plug-in still open.
juce::String stateKeyUri() { return juce::String (JucePlugin_LV2URI) + ":StateString"; }

// A value that differs in any bit counts as a change (NaN included, which no
// comparison would see).
bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

const void* Lv2Plugin::findFeature (const LV2_Feature* const* features, const char* uri) noexcept
{
    if (features != nullptr)
        for (auto* const* f = features; *f != nullptr; ++f)
            if (std::strcmp ((*f)->URI, uri) == 0)
                return (*f)->data;

    return nullptr;
}

std::unique_ptr<Lv2Plugin> Lv2Plugin::create (double sampleRate, const LV2_Feature* const* features)
{
    // Some hosts pass no features at all (lv2apply): the plug-in then runs, with
    // the fallback block length and without a saved state.
    const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
    return std::make_unique<Lv2Plugin> (sampleRate, map, Lv2BlockLength::fromOptions (map, options));
}

Lv2Plugin::Lv2Plugin (double rate, const LV2_URID_Map* map, int maximumBlock)
    : processor (createPluginFilter()),
      layout (*processor),
      sampleRate (rate),
      preparedBlock (maximumBlock),
      stateKey (mapUri (map, stateKeyUri().toRawUTF8())),
      stringType (mapUri (map, LV2_ATOM__String)),
      chunkType (mapUri (map, LV2_ATOM__Chunk)),
      processorAsListener (dynamic_cast<juce::AudioProcessorValueTreeState::Listener*> (processor.get()))
{
    const auto numParameters = layout.getParameters().size();
    parameterPorts.assign (numParameters, nullptr);
    lastPortValues = std::make_unique<std::atomic<float>[]> (numParameters);
    unpublished = std::make_unique<std::atomic<bool>[]> (numParameters);

    for (size_t i = 0; i < numParameters; ++i)
    {
        // Nothing seen yet: the first run() applies every connected port.
        lastPortValues[i].store (std::numeric_limits<float>::quiet_NaN());
        unpublished[i].store (false);
        parameterIds.push_back (layout.getParameters()[i]->getParameterID());
    }

    processor->setPlayConfigDetails (2, 2, sampleRate, preparedBlock);
}

Lv2Plugin::~Lv2Plugin() = default;

void Lv2Plugin::connectPort (std::uint32_t port, void* data) noexcept
{
    switch (port)
    {
        case Lv2PortLayout::audioInLeft:   inputs[0] = static_cast<const float*> (data); return;
        case Lv2PortLayout::audioInRight:  inputs[1] = static_cast<const float*> (data); return;
        case Lv2PortLayout::audioOutLeft:  outputs[0] = static_cast<float*> (data); return;
        case Lv2PortLayout::audioOutRight: outputs[1] = static_cast<float*> (data); return;
        default: break;
    }

    if (port == layout.getEnabledPort())
        enabledPort = static_cast<const float*> (data);
    else if (port >= Lv2PortLayout::firstParameterPort && port < layout.getEnabledPort())
        parameterPorts[port - Lv2PortLayout::firstParameterPort] = static_cast<const float*> (data);
}

void Lv2Plugin::activate()
{
    processor->setRateAndBufferSizeDetails (sampleRate, preparedBlock);
    processor->prepareToPlay (sampleRate, preparedBlock);
}

void Lv2Plugin::deactivate()
{
    processor->releaseResources();
}

void Lv2Plugin::takePortValues() noexcept
{
    if (portsFollowState.exchange (false))
    {
        for (size_t i = 0; i < parameterPorts.size(); ++i)
            if (parameterPorts[i] != nullptr)
                lastPortValues[i].store (*parameterPorts[i], std::memory_order_relaxed);
    }

    for (size_t i = 0; i < parameterPorts.size(); ++i)
    {
        if (parameterPorts[i] == nullptr)
            continue;

        const auto value = *parameterPorts[i];

        // Only a changed port moves its parameter: a change made in the editor stands
        // until the host's port itself changes.
        if (sameBits (value, lastPortValues[i].load (std::memory_order_relaxed)))
            continue;

        lastPortValues[i].store (value, std::memory_order_relaxed);
        applyPortValue (i, value);
    }

    if (enabledPort != nullptr && ! sameBits (*enabledPort, lastEnabled))
    {
        lastEnabled = *enabledPort;

        // The processor fades between its output and the dry input itself.
        if (std::isfinite (lastEnabled))
            processor->getBypassParameter()->setValue (lastEnabled < 0.5f ? 1.0f : 0.0f);
    }
}

void Lv2Plugin::processChunk (int start, int numSamples) noexcept
{
    float* channels[2] = { outputs[0] + start, outputs[1] + start };

    for (int ch = 0; ch < 2; ++ch)
        if (inputs[ch] + start != channels[ch]) // a host may run the plug-in in place
            std::memmove (channels[ch], inputs[ch] + start, (size_t) numSamples * sizeof (float));

    // A buffer of its own refers to the host's: a new one would free its (empty) heap block.
    chunk.setDataToReferTo (channels, 2, numSamples);
    processor->processBlock (chunk, noMidi);
}

void Lv2Plugin::run (std::uint32_t numSamples) noexcept
{
    if (inputs[0] == nullptr || inputs[1] == nullptr || outputs[0] == nullptr || outputs[1] == nullptr)
        return;

    takePortValues();

    // A block longer than the one prepared goes through in pieces.
    for (std::uint32_t done = 0; done < numSamples;)
    {
        const auto chunk = std::min<std::uint32_t> (numSamples - done, (std::uint32_t) preparedBlock);
        processChunk ((int) done, (int) chunk);
        done += chunk;
    }
}

void Lv2Plugin::publishPortChanges()
{
    const auto& parameters = layout.getParameters();

    for (size_t i = 0; i < parameters.size(); ++i)
        if (unpublished[i].exchange (false, std::memory_order_acquire))
            parameters[i]->sendValueChangedMessageToListeners (parameters[i]->getValue());
}

void Lv2Plugin::applyPortValue (size_t index, float value) noexcept
{
    auto* parameter = layout.getParameters()[index];

    // The parameter keeps its value when sent a non-finite one and limits the rest to
    // its range, as it does for every host. A value it already holds changes nothing,
    // as with the other formats: a band is only redesigned for a real change.
    const auto before = parameter->getValue();
    parameter->setValue (std::isfinite (value) ? parameter->convertTo0to1 (value) : value);

    if (sameBits (parameter->getValue(), before))
        return;

    // The parameter's listeners are told later, off the audio thread (their
    // notification takes a lock); the processor itself is told now, as its listener
    // it only marks the band, which the next block picks up.
    if (processorAsListener != nullptr)
        processorAsListener->parameterChanged (parameterIds[index], parameter->convertFrom0to1 (parameter->getValue()));

    unpublished[index].store (true, std::memory_order_release);
}

void Lv2Plugin::takePendingPortValues() noexcept
{
    // Just after a restore the state is what plays, whatever the ports still hold.
    if (portsFollowState.load())
        return;

    // A port the host moved since the last run() is what the user set: a save in
    // between must hold it. run() applies it again later, which changes nothing.
    for (size_t i = 0; i < parameterPorts.size(); ++i)
        if (parameterPorts[i] != nullptr)
            if (const auto value = *parameterPorts[i]; ! sameBits (value, lastPortValues[i].load (std::memory_order_relaxed)))
                applyPortValue (i, value);
}

LV2_State_Status Lv2Plugin::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    takePendingPortValues();
    publishPortChanges();

    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    // The same block as the application's state files, in the text form the
    // plug-in has always stored.
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto text = block.toBase64Encoding();

    return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const auto* data = retrieve (handle, stateKey, &size, &type, &flags);

    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    juce::MemoryBlock block;

    if (type == stringType)
    {
        // The stored size counts the terminating zero.
        const auto* text = static_cast<const char*> (data);
        block.fromBase64Encoding (juce::String::fromUTF8 (text, (int) strnlen (text, size)));
    }
    else if (type == chunkType)
    {
        block.append (data, size);
    }
    else
    {
        return LV2_STATE_ERR_BAD_TYPE;
    }

    processor->setStateInformation (block.getData(), (int) block.getSize());
    portsFollowState = true;
    return LV2_STATE_SUCCESS;
}
