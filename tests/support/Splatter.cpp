/*
 * Plays steady sine tones through a subject while a script changes its parameters, then measures
 * the power that appears away from the tones. run applies a scenario's starting values, prepares
 * the subject, calls the script before each block of the run and passes the recorded output to
 * measure. Two adapters give the processor and the reference chain the same interface, so both get
 * identical input and identical changes.
 */
#include "Splatter.h"

#include "ParameterIds.h"
#include "PluginProcessor.h"
#include "ReferenceChain.h"
#include "SignalHelpers.h"

#include <cmath>
#include <complex>

namespace Splatter
{
namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

// Sets parameters through SignalHelpers, so a misspelt ID in a scenario throws here, while
// ReferenceSubject ignores it.
class ProcessorSubject : public Subject
{
public:
    void setParameter (const char* id, float value) override { SignalHelpers::setParameter (processor, id, value); }
    void prepare() override { processor.prepareToPlay (sampleRate, blockSize); }
    void process (juce::AudioBuffer<float>& block) override
    {
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
    }

private:
    VelmoraEqAudioProcessor processor;
};

class ReferenceSubject : public Subject
{
public:
    void setParameter (const char* id, float value) override { chain.setParameter (id, value); }
    void prepare() override { chain.prepare (sampleRate); }
    void process (juce::AudioBuffer<float>& block) override { chain.process (block); }

private:
    ReferenceChain chain;
};

// Moves in a straight line from block 0 to block numBlocks - 1 and then holds the end value. sweep
// (200, 3000, 47, 94) is 200 + 2800 * 47 / 93, about 1615. numBlocks must be at least 2, as one
// less is the divisor.
float sweep (double from, double to, int block, int numBlocks)
{
    return (float) (from + (to - from) * juce::jmin (1.0, (double) block / (numBlocks - 1)));
}

// 48000 / 512 is 93.75, rounded up.
constexpr int oneSecond = 94; // blocks of 512 frames at 48 kHz
} // namespace

const std::vector<Scenario>& scenarios()
{
    using namespace ParameterIds;

    // Built on the first call and kept, so the returned reference stays valid. Each sweep's set-up
    // value equals its value at block 0, so the run starts without a jump. S1 to S4 play the same
    // tones left and right, which leaves the side signal empty; S5 uses different ones so that
    // both mid and side carry sound.
    static const std::vector<Scenario> all {
        { "S1", "1 kHz at -12 dBFS; mid-low +12 dB swept 200 -> 3000 Hz over 1 s in per-block steps",
          { 1000.0 }, { 1000.0 }, -12.0,
          [] (Subject& s) { s.setParameter (midLowGain, 12.0f); s.setParameter (midLowFreq, 200.0f); },
          [] (Subject& s, int block) { s.setParameter (midLowFreq, sweep (200.0, 3000.0, block, oneSecond)); },
          oneSecond },
        { "S2", "1 kHz at -12 dBFS; mid-low at 1600 Hz swept -12 -> +12 dB over 1 s",
          { 1000.0 }, { 1000.0 }, -12.0,
          [] (Subject& s) { s.setParameter (midLowFreq, 1600.0f); s.setParameter (midLowGain, -12.0f); },
          [] (Subject& s, int block) { s.setParameter (midLowGain, sweep (-12.0, 12.0, block, oneSecond)); },
          oneSecond },
        { "S3", "1 kHz at -12 dBFS; mid-low at 1000 Hz jumps 0 -> +12 dB at one block boundary",
          { 1000.0 }, { 1000.0 }, -12.0,
          [] (Subject& s) { s.setParameter (midLowFreq, 1000.0f); s.setParameter (midLowGain, 0.0f); },
          [] (Subject& s, int block) { if (block == oneSecond / 2) s.setParameter (midLowGain, 12.0f); },
          oneSecond },
        { "S4", "60 Hz and 1 kHz at -18 dBFS; low shelf +12 dB swept 20 -> 200 Hz over 1 s",
          { 60.0, 1000.0 }, { 60.0, 1000.0 }, -18.0,
          [] (Subject& s) { s.setParameter (lowGain, 12.0f); s.setParameter (lowFreq, 20.0f); },
          [] (Subject& s, int block) { s.setParameter (lowFreq, sweep (20.0, 200.0, block, oneSecond)); },
          oneSecond },
        { "S5", "1 kHz left, 1.3 kHz right at -12 dBFS; mid-low +12 dB at 1000 Hz switched mid -> side -> mid",
          { 1000.0 }, { 1300.0 }, -12.0,
          [] (Subject& s) { s.setParameter (midLowFreq, 1000.0f); s.setParameter (midLowGain, 12.0f); s.setParameter (midLowMS, 0.0f); },
          [] (Subject& s, int block)
          {
              // Integer division puts the switches at blocks 31 and 62 of 94, roughly a third and
              // two thirds of a second in.
              if (block == oneSecond / 3) s.setParameter (midLowMS, 1.0f);
              if (block == 2 * oneSecond / 3) s.setParameter (midLowMS, 0.0f);
          },
          oneSecond },
    };

    return all;
}

double run (const Scenario& scenario, Subject& subject)
{
    // Comes before prepare so that the subject starts out at these values instead of changing to
    // them while the tones play.
    scenario.setUp (subject);
    subject.prepare();

    // The tones play for a quarter second before the run, unrecorded, so that the
    // filters' response to their onset has died away.
    const auto leadInBlocks = (int) std::ceil (0.25 * sampleRate / blockSize);
    // Keeps recording after the last change, so that what rings on is measured too. 0.3 s is
    // 28.125 blocks, rounded up to 29; with a run of 94 that makes 123 blocks, or 62976 frames.
    const auto tailBlocks = (int) std::ceil (0.3 * sampleRate / blockSize);
    const auto numBlocks = scenario.runBlocks + tailBlocks;
    // The level applies to each tone: -12 dB gives an amplitude of about 0.251. With two tones in
    // a channel their sum can reach twice the amplitude.
    const auto amplitude = std::pow (10.0, scenario.toneLevelDb / 20.0);
    juce::AudioBuffer<float> recording (2, numBlocks * blockSize);

    // Mid/side filtering can carry a tone from one channel into the other, so both channels are
    // measured against all tones. A tone listed twice changes nothing.
    std::vector<double> allTones = scenario.leftTones;
    allTones.insert (allTones.end(), scenario.rightTones.begin(), scenario.rightTones.end());

    // Negative blocks are the lead-in: 24 of them, starting at -0.256 s.
    for (int block = -leadInBlocks; block < numBlocks; ++block)
    {
        // Called before the block is processed, so a change takes effect at its boundary. During
        // the tail the last values stay in force.
        if (block >= 0 && block < scenario.runBlocks)
            scenario.atBlock (subject, block);

        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int i = 0; i < blockSize; ++i)
        {
            // Time comes from the absolute sample index, so the sines run on without a break
            // across blocks and from the lead-in into the run; a phase jump would itself count as
            // splatter.
            const auto t = (double) (block * blockSize + i) / sampleRate;
            double left = 0.0, right = 0.0;
            for (auto f : scenario.leftTones)
                left += amplitude * std::sin (2.0 * pi * f * t);
            for (auto f : scenario.rightTones)
                right += amplitude * std::sin (2.0 * pi * f * t);
            buffer.setSample (0, i, (float) left);
            buffer.setSample (1, i, (float) right);
        }

        subject.process (buffer);

        if (block >= 0)
            for (int ch = 0; ch < 2; ++ch)
            recording.copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
    }

    return measure (recording, allTones);
}

std::unique_ptr<Subject> makeProcessorSubject() { return std::make_unique<ProcessorSubject>(); }
std::unique_ptr<Subject> makeReferenceSubject() { return std::make_unique<ReferenceSubject>(); }
} // namespace Splatter
