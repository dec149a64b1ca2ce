#pragma once

#include "AppTestFixture.h"
#include "PipeWireSession.h"

// The application tests' fixture on a private PipeWire session instead of jackd.
// This test program talks to PipeWire through its JACK library (main re-runs the
// program with it on the library path); the application gets ALSA's "default"
// through PipeWire (a private ~/.asoundrc) and, with useJackThroughPipeWire, PipeWire's
// JACK as pw-jack would give it.
class PipeWireAppTest : public AppTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    void useJackThroughPipeWire();

    // A 0.1 s burst at -26 dBFS played into the sink the application plays to, and
    // what the sink's monitor carries for the next `seconds`: the burst, and anything
    // the application feeds back.
    StereoSignal burstThroughTheSink (double seconds);

    // The settings for a JACK device through PipeWire: the sink as output and, when
    // given, as input (its monitor: only the probe, which takes it off, feeds the app).
    void writePipeWireJackSettings (bool monitorAsInput, bool muteInput, const juce::String& filterState = {});

    std::unique_ptr<PipeWireSession> session;
};
