/*
 * Hands block numbers from thread to thread, first in, first out, under one mutex.
 */
#include "BlockQueue.h"

void BlockQueue::push (int block)
{
    bool wake;

    {
        const std::lock_guard<std::mutex> guard (lock);
        blocks.push_back (block);
        wake = blocks.size() >= wakeAt;
    }

    if (wake)
        changed.notify_one();
}

std::optional<int> BlockQueue::pop()
{
    std::unique_lock<std::mutex> guard (lock);

    // A queue with anything in it is served at once; `wakeAt` counts only for a sleeper, and
    // close() releases the last few blocks below it.
    if (blocks.empty())
        changed.wait (guard, [this] { return closed || blocks.size() >= wakeAt; });

    if (blocks.empty())
        return std::nullopt;

    const auto block = blocks.front();
    blocks.pop_front();
    return block;
}

void BlockQueue::close()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        closed = true;
    }

    changed.notify_all();
}
