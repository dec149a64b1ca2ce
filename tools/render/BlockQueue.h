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
    void push (int block);

    // Waits for a block; nothing once the queue is closed and empty.
    std::optional<int> pop();

    void close();

private:
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> blocks;
    bool closed = false;
};
