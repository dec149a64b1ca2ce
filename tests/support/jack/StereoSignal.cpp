/*
 * Cuts pieces out of a stereo signal and derives its mid and side channels, each as a new buffer.
 */
#include "StereoSignal.h"

StereoSignal StereoSignal::slice (size_t start, size_t count) const
{
    StereoSignal result (count);

    // The result keeps count frames even when the source ends sooner.
    for (size_t i = 0; i < count && start + i < size(); ++i)
    {
        result.left[i] = left[start + i];
        result.right[i] = right[start + i];
    }

    return result;
}

std::vector<float> StereoSignal::mid() const
{
    std::vector<float> m (size());

    for (size_t i = 0; i < size(); ++i)
        m[i] = 0.5f * (left[i] + right[i]);

    return m;
}

std::vector<float> StereoSignal::side() const
{
    std::vector<float> s (size());

    // With the factor of a half, mid plus side gives left and mid minus side gives right.
    for (size_t i = 0; i < size(); ++i)
        s[i] = 0.5f * (left[i] - right[i]);

    return s;
}
