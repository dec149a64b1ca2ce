#pragma once

#include <functional>

class AudioInput;
class AudioOutput;
class VelmoraEqAudioProcessor;

// Renders a whole input through `processor` into `output` with reading, filtering and
// writing on three threads, so that two cores overlap the file's decoding and
// encoding with the equaliser. Blocks go through in order; the result is the same
// as one thread's, to the bit. An error in any stage stops the others and is thrown
// here. `framesDone` gets the frames filtered so far after each block.
void renderInStages (VelmoraEqAudioProcessor& processor, AudioInput& input, AudioOutput& output, int blockSize,
                     const std::function<void (long long framesDone)>& framesDone);
