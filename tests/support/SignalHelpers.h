#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class VelmoraEqAudioProcessor;

namespace SignalHelpers
{
// Uniform noise in [-amplitude, amplitude) on every channel, different per channel.
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, int seed, float amplitude = 0.5f);

// Sets a parameter through the host-facing parameter, as the editor or a host would.
void setParameter (VelmoraEqAudioProcessor& processor, const char* id, float plainValue);

void process (VelmoraEqAudioProcessor& processor, juce::AudioBuffer<float>& buffer);

// Index of the first sample whose bits differ between the two buffers' first
// `numChannels` channels, or -1 when all match.
int firstBitDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// Largest difference between the buffers relative to b's peak, in dB (-inf when equal).
double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// RMS of the difference between the buffers relative to b's peak, in dB (-inf when equal).
double rmsDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
} // namespace SignalHelpers
