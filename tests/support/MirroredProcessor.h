#pragma once

#include "PluginProcessor.h"
#include "ReferenceChain.h"

// A processor that hands every parameter change to a reference chain as well, so
// both see the same calls in the same order (state loads included). One thread only.
struct MirroredProcessor : VelmoraEqAudioProcessor
{
    void parameterChanged (const juce::String& id, float value) override
    {
        reference.setParameter (id, value);
        VelmoraEqAudioProcessor::parameterChanged (id, value);
    }

    void prepareBoth (double sampleRate, int samplesPerBlock)
    {
        prepareToPlay (sampleRate, samplesPerBlock);
        reference.prepare (sampleRate);
    }

    ReferenceChain reference;
};
