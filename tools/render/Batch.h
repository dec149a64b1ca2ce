#pragma once

#include "CommandLine.h"

// Renders every input of a --output-dir command line: the same settings for each,
// `jobs` files at once, one processor per worker. A file that fails is reported on
// one line with its name and the others go on; a last line sums up. Returns the
// exit status: 0 when every file was rendered, exitSomeFilesFailed otherwise.
// Problems with the whole batch (no output folder, two inputs with one output name)
// throw a Failure before anything is written.
int renderBatch (const Options& options, const juce::MemoryBlock* state);
