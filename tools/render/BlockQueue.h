#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// Block numbers handed from one stage of a render to the next (reading, filtering,
// writing), each stage on its own thread. A closed queue gives out what it still
// holds, then nothing: how a stage that ends, or fails, stops the others.
class BlockQueue
{
public:
    // A stage that finds the queue empty sleeps until `blocksToWakeFor` blocks are there
    // (or the queue is closed): waking for every block cost more than the block's work.
    explicit BlockQueue (size_t blocksToWakeFor = 1) : wakeAt (blocksToWakeFor) {}

    void push (int block);

    // Waits for a block; nothing once the queue is closed and empty.
    std::optional<int> pop();

    void close();

private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> blocks;
    const size_t wakeAt;
    bool closed = false;
};
