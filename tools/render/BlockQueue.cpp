#include "BlockQueue.h"

void BlockQueue::push (int block)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        blocks.push_back (block);
    }

    changed.notify_one();
}

std::optional<int> BlockQueue::pop()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return closed || ! blocks.empty(); });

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
