#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

class ReferenceChain;
class VelmoraEqAudioProcessor;

namespace SignalHelpers
{
// Uniform noise in [-amplitude, amplitude) on every channel, different per channel.
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, int seed, float amplitude = 0.5f);

// Sets a parameter by its plain value (dB, Hz, 0 mid / 1 side) through the host-facing
// parameter, as the editor or a host would. An unknown ID throws std::invalid_argument.
void setParameter (VelmoraEqAudioProcessor& processor, const char* id, float plainValue);

void process (VelmoraEqAudioProcessor& processor, juce::AudioBuffer<float>& buffer);

// Sets every parameter of `to` to the value `from`'s parameter stores.
void copyParameterValues (VelmoraEqAudioProcessor& from, VelmoraEqAudioProcessor& to);

// The state block of a new processor with these plain values set.
juce::MemoryBlock stateBlockFor (const std::vector<std::pair<const char*, float>>& values);

// Prepares the processor and the reference at `sampleRate` (which ends any glide at its
// target), runs the same noise through both and returns the first sample whose bits
// differ, or -1: how a test hears that the bands hold the settings it expects.
int firstDifferenceFromReference (VelmoraEqAudioProcessor& processor, ReferenceChain& reference, double sampleRate = 48000.0);

// Whether every sample of every channel is finite.
bool isFinite (const juce::AudioBuffer<float>& buffer);

// Index of the first sample whose bits differ between the two buffers' first
// `numChannels` channels, or -1 when all match.
int firstBitDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// Largest difference between the buffers relative to b's peak, in dB (-inf when equal).
double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// RMS of the difference between the buffers relative to b's peak, in dB (-inf when equal).
double rmsDifferenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
} // namespace SignalHelpers
