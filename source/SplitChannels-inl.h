// Leading precise bands and the float bands behind them, channel by channel.
// Compiled once per SIMD target, included from RestingChain.cpp's per-target pass.
#if defined(VELMORAEQ_SPLIT_CHANNELS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELMORAEQ_SPLIT_CHANNELS_INL_H_
#undef VELMORAEQ_SPLIT_CHANNELS_INL_H_
#else
#define VELMORAEQ_SPLIT_CHANNELS_INL_H_
#endif

#include <hwy/highway.h>

#include "Wavefront-inl.h"

#include <array>

HWY_BEFORE_NAMESPACE();
namespace velmoraeq::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// Channels whose precise bands all come before their float bands: the precise ones
// run in a front of doubles per channel (`Doubles`: a LeadingDoubles, or a
// LonePreciseBand where none has more than one), the float ones in a Wavefront of
// their own (same bits as without precise bands), `lag` steps behind, taking the
// precise bands' output (rounded to float) from the block itself. Neither front waits
// on the other, so no conversion lies on a chain and their steps overlap; the channels
// step together too. A channel without precise bands has no precise front (a double's
// round trip could change a float's bits); without float bands its float front passes
// the samples on unchanged, unless no channel has float bands.
template <typename Doubles, bool withFloats, bool... withDoubles>
struct SplitChannels
{
    static constexpr size_t numChannels = sizeof...(withDoubles);
    static constexpr std::array<bool, numChannels> hasDoubles { withDoubles... };
    static constexpr auto doubleLatency = Doubles::latency;
    static constexpr auto floatLatency = Wavefront::latency;
    // Far enough behind that the precise output it reads has long been stored.
    static constexpr size_t lag = doubleLatency + 4;

    std::array<Doubles, numChannels> doubles;
    std::array<Wavefront, numChannels> floats;
    std::array<float*, numChannels> samples {};

    // Step n of every front near the block's edges, where some lanes lie outside it.
    void edgeStep (size_t n, size_t numSamples) noexcept
    {
        if (n < numSamples + doubleLatency)
        {
            const auto valid = Doubles::validAt (n, numSamples);
            for (size_t c = 0; c < numChannels; ++c)
                if (hasDoubles[c])
                {
                    auto* s = samples[c];
                    doubles[c].template step<false> (n < numSamples ? s[n] : 0.0f, valid);
                    if (n >= doubleLatency)
                        s[n - doubleLatency] = doubles[c].output();
                }
        }

        if constexpr (withFloats)
        {
            if (n < lag || n - lag >= numSamples + floatLatency)
                return;

            const auto m = n - lag;
            const auto valid = Wavefront::validity (m >= floatLatency ? 0 : floatLatency - m,
                                                    std::min ((size_t) 4, numSamples + floatLatency - m));
            for (size_t c = 0; c < numChannels; ++c)
            {
                auto* s = samples[c];
                floats[c].template step<false> (m < numSamples ? s[m] : 0.0f, valid);
                if (m >= floatLatency)
                    s[m - floatLatency] = floats[c].output();
            }
        }
    }

    void run (size_t numSamples) noexcept
    {
        // A local copy, so that the vectors stay in registers.
        auto local = *this;
        const auto end = numSamples + (withFloats ? lag + floatLatency : doubleLatency);
        const auto allDoubles = Doubles::allValid();
        const auto allFloats = Wavefront::validity (0, 4);
        const Wavefront::D d;
        size_t n = 0;

        // Every lane of every front is inside the block from here on.
        for (; n < std::min (withFloats ? lag + floatLatency : doubleLatency, end); ++n)
            local.edgeStep (n, numSamples);

        // As in runTogether, a float front stores its whole pipeline each step; the
        // lanes above lane 0 land on samples it has read already.
        for (; n < numSamples; ++n)
        {
            for (size_t c = 0; c < numChannels; ++c)
                if (hasDoubles[c])
                {
                    local.doubles[c].template step<true> (local.samples[c][n], allDoubles);
                    local.samples[c][n - doubleLatency] = local.doubles[c].output();
                }

            if constexpr (withFloats)
                for (size_t c = 0; c < numChannels; ++c)
                {
                    local.floats[c].template step<true> (local.samples[c][n - lag], allFloats);
                    hn::StoreU (local.floats[c].pipeline, d, local.samples[c] + n - lag - floatLatency);
                }
        }

        for (; n < end; ++n)
            local.edgeStep (n, numSamples);

        for (size_t c = 0; c < numChannels; ++c)
        {
            local.doubles[c].store();
            local.floats[c].store();
        }
    }
};

template <typename Doubles, bool withFloats, bool... withDoubles>
void runSplit (const std::array<Doubles, 2>& doubles, const std::array<Wavefront, 2>& floats, std::array<float*, 2> samples,
               std::array<size_t, sizeof...(withDoubles)> channels, size_t n) noexcept
{
    SplitChannels<Doubles, withFloats, withDoubles...> split;
    for (size_t i = 0; i < channels.size(); ++i)
    {
        split.doubles[i] = doubles[channels[i]];
        split.floats[i] = floats[channels[i]];
        split.samples[i] = samples[channels[i]];
    }
    split.run (n);
}
#endif
} // namespace velmoraeq::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // VELMORAEQ_SPLIT_CHANNELS_INL_H_
