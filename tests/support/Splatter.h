#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <string>
#include <vector>

#include "SplatterMeasure.h"

// Scenarios of parameter changes whose splatter is measured.
namespace Splatter
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Something to run a scenario through: the processor, or the reference chain.
struct Subject
{
    virtual ~Subject() = default;
    virtual void setParameter (const char* id, float plainValue) = 0;
    virtual void prepare() = 0;
    virtual void process (juce::AudioBuffer<float>& block) = 0;
};

struct Scenario
{
    std::string name;
    std::string description;
    std::vector<double> leftTones, rightTones; // Hz, each at `toneLevelDb`
    double toneLevelDb;
    std::function<void (Subject&)> setUp;                // before prepare
    std::function<void (Subject&, int block)> atBlock;   // at each block of the run
    int runBlocks;
};

// S1 to S5: tones at 48 kHz in 512-frame blocks, parameters changed at block boundaries.
const std::vector<Scenario>& scenarios();

// Plays the scenario's run and a 0.3 s tail through the subject and returns the splatter in dB.
double run (const Scenario& scenario, Subject& subject);

// Subjects for the processor and for the reference chain (a new design at each
// block, filter history carried over when a band changes channel).
std::unique_ptr<Subject> makeProcessorSubject();
std::unique_ptr<Subject> makeReferenceSubject();
} // namespace Splatter
