#pragma once

#include <cstddef>
#include <vector>

// Two channels of equal length, in the device's float samples.
struct StereoSignal
{
    std::vector<float> left, right;

    StereoSignal() = default;
    explicit StereoSignal (size_t frames) : left (frames, 0.0f), right (frames, 0.0f) {}

    size_t size() const noexcept { return left.size(); }

    // Frames [start, start + count), zero past the end.
    StereoSignal slice (size_t start, size_t count) const;

    // Mid (L + R) / 2 and side (L - R) / 2. Their scale does not matter to a gain,
    // only that input and output are split the same way.
    std::vector<float> mid() const;
    std::vector<float> side() const;
};
